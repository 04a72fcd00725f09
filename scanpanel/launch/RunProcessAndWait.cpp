/*
 * RunProcessAndWait over the platform's processes.
 */
#include "scanpanel/launch/RunProcessAndWait.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>

#include "platform/base/lasterror.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/spawn_process.h"
#include "platform/kernel/synchapi.h"

namespace scanpanel {

namespace {

// The longest single wait before events are pumped again.
constexpr DWORD kSliceMs = 50;

// For example, /w/Common Files/x/scancal.exe gives scancal.exe; a path with no '/' is returned
// whole.
std::u16string fileNamePart(const std::u16string &path)
{
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/* WAIT_OBJECT_0 once the process ended, WAIT_TIMEOUT at the limit, or the wait's failure. */
DWORD waitPumpingEvents(HANDLE process, int timeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is unused when timeoutSeconds is kNoTimeLimit; then the loop ends only when the
    // wait returns something other than WAIT_TIMEOUT.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        DWORD slice = kSliceMs;
        if (timeoutSeconds != kNoTimeLimit) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return WAIT_TIMEOUT;
            // The last slice is cut to the time left: with 20 ms left it waits 20 ms, not 50.
            slice = std::min(slice, static_cast<DWORD>(left.count()));
        }
        const DWORD waited = WaitForSingleObject(process, slice);
        if (waited != WAIT_TIMEOUT)
            return waited;
        // Runs the GUI's queued events between slices, so timers and clicks are handled while the
        // child runs.
        QCoreApplication::processEvents();
    }
}

} // namespace

std::optional<std::u16string> programFolder(const std::u16string &program)
{
    const size_t slash = program.rfind(u'/');
    // A '/' only at the start, as in /scancal.exe, would leave an empty folder, so it counts like
    // a missing one.
    if (slash == 0 || slash == std::u16string::npos)
        return std::nullopt;
    return program.substr(0, slash);
}

DWORD RunProcessAndWait(const std::u16string &program, const std::u16string &workingFolder,
                        const std::vector<std::u16string> &arguments, int timeoutSeconds,
                        platform::UniqueKernelHandle *stillRunning)
{
    std::vector<std::u16string> argv {fileNamePart(program)};
    for (const std::u16string &argument : arguments)
        if (!argument.empty())
            argv.push_back(argument);
    PROCESS_INFORMATION info {};
    // On failure nothing was started, and the system's last error becomes the result.
    if (!platform::kernel::createProcess(program, argv, workingFolder.c_str(), info))
        return GetLastError();
    platform::UniqueKernelHandle process(info.hProcess);
    // Both handles are closed when they go out of scope, unless the process handle is handed over.
    const platform::UniqueKernelHandle thread(info.hThread);

    DWORD result = waitPumpingEvents(process.get(), timeoutSeconds);
    DWORD exitCode = 0;
    // When GetExitCodeProcess succeeds, its code replaces the wait result. A process still running
    // reports STILL_ACTIVE, which is how a timeout shows to the caller.
    if (GetExitCodeProcess(process.get(), &exitCode))
        result = exitCode;
    if (result == STILL_ACTIVE && stillRunning)
        *stillRunning = std::move(process);
    return result;
}

} // namespace scanpanel
