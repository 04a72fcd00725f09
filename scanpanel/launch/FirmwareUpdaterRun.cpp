/*
 * The firmware updater runs of this process.
 */
#include "scanpanel/launch/FirmwareUpdaterRun.h"

#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

#include "scanpanel/launch/RunProcessAndWait.h"

namespace scanpanel {

namespace {

// waiting covers a run in progress, whose wait pumps events, so a click during it can ask
// firmwareUpdaterRunning. leftRunning keeps the handle of an updater that passed its time limit.
struct UpdaterState {
    bool waiting = false;
    platform::UniqueKernelHandle leftRunning;
    int timeLimitSeconds = kFirmwareUpdaterTimeLimitSeconds;
};

/* Never destroyed: an updater left running outlives the page, and the handle table may be gone
 * at exit. */
UpdaterState &state()
{
    static UpdaterState *updater = new UpdaterState;
    return *updater;
}

} // namespace

bool firmwareUpdaterRunning(DWORD *endedWith)
{
    UpdaterState &updater = state();
    if (updater.waiting)
        return true;
    if (!updater.leftRunning)
        return false;
    // A zero-millisecond wait only polls; anything but a signalled handle counts as still running.
    if (WaitForSingleObject(updater.leftRunning.get(), 0) != WAIT_OBJECT_0)
        return true;
    DWORD exitCode = 0;
    GetExitCodeProcess(updater.leftRunning.get(), &exitCode);
    // Dropping the handle is what lets the next updater start.
    updater.leftRunning.reset();
    if (endedWith)
        *endedWith = exitCode;
    return false;
}

DWORD runFirmwareUpdater(const std::u16string &program, const std::u16string &workingFolder,
                         const std::vector<std::u16string> &arguments)
{
    UpdaterState &updater = state();
    // Set before the wait and cleared after it, so events handled during the wait see an updater
    // running.
    updater.waiting = true;
    const DWORD result = RunProcessAndWait(program, workingFolder, arguments,
                                           updater.timeLimitSeconds, &updater.leftRunning);
    updater.waiting = false;
    return result;
}

void setFirmwareUpdaterTimeLimit(int seconds)
{
    state().timeLimitSeconds = seconds;
}

} // namespace scanpanel
