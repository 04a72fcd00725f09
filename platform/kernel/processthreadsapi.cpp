/*
 * Threads and processes of the Windows API over ThreadState and ProcessState; the start
 * of programs is in create_process.cpp.
 */
#include "platform/kernel/processthreadsapi.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/process_object.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/thread_state.h"

using platform::kernel::LocalThread;
using platform::kernel::ObjectType;
using platform::kernel::ProcessObject;
using platform::kernel::ProcessState;
using platform::kernel::ThreadObject;

namespace {

/* Handed from CreateThread to its thread, on the creator's stack until the thread runs. */
struct StartBlock {
    LPTHREAD_START_ROUTINE routine = nullptr;
    LPVOID parameter = nullptr;
    std::shared_ptr<LocalThread> object;
    // The handshake between the two threads. The creator waits until running is set, because the
    // block lives on its stack and is gone once CreateThread returns.
    std::mutex mutex;
    std::condition_variable started;
    bool running = false;
    DWORD tid = 0;
};

/* An exception leaving the routine ends the process, as an unhandled one does on Windows. */
void *threadMain(void *argument) noexcept
{
    StartBlock &block = *static_cast<StartBlock *>(argument);
    // Copied out before signalling, because the block may be destroyed once the creator wakes.
    const LPTHREAD_START_ROUTINE routine = block.routine;
    const LPVOID parameter = block.parameter;
    platform::kernel::ThreadState &thread = platform::kernel::currentThreadState();
    // Ties the handle's object to this thread before the creator can hand out the handle.
    thread.adopt(block.object);
    {
        std::lock_guard<std::mutex> guard(block.mutex);
        block.tid = thread.id();
        block.running = true;
        block.started.notify_one();
    }
    // The routine's result is handed to end(). Because this function is noexcept, an escaping
    // exception calls std::terminate.
    thread.end(routine(parameter));
    return nullptr;
}

template<typename T> BOOL answerExitCode(HANDLE handle, ObjectType type, LPDWORD exitCode)
{
    // The handle is checked first, so a bad handle fails before a null exitCode is looked at.
    const auto object = platform::kernel::referenceHandleAs<T>(handle, type);
    if (!object)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->exitCode();
    return TRUE;
}

} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    // Tested before the general flag check, so CREATE_SUSPENDED gets ERROR_NOT_SUPPORTED even
    // alongside other flags. Any other flag but STACK_SIZE_PARAM_IS_A_RESERVATION gets
    // ERROR_INVALID_PARAMETER: 0x10 fails, while 0x10000 passes.
    if (dwCreationFlags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!lpStartAddress
        || (dwCreationFlags & ~static_cast<DWORD>(STACK_SIZE_PARAM_IS_A_RESERVATION))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    StartBlock block;
    block.routine = lpStartAddress;
    block.parameter = lpParameter;
    block.object = std::make_shared<LocalThread>();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Zero keeps the default stack size. A smaller nonzero size is raised to PTHREAD_STACK_MIN,
    // which pthread_attr_setstacksize would otherwise reject.
    if (dwStackSize != 0)
        pthread_attr_setstacksize(&attributes, std::max<size_t>(dwStackSize, PTHREAD_STACK_MIN));
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, threadMain, &block);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        SetLastError(platform::kernel::win32FromErrno(error, "pthread_create"));
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(block.mutex);
        // After this wait the thread id is known and the thread no longer touches the block. The
        // routine may already have returned by the time the handle is inserted.
        block.started.wait(lock, [&] { return block.running; });
    }
    if (lpThreadId)
        *lpThreadId = block.tid;
    return platform::kernel::insertHandle(std::move(block.object));
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    return answerExitCode<ThreadObject>(hThread, ObjectType::Thread, lpExitCode);
}

DWORD GetCurrentThreadId()
{
    return platform::kernel::currentThreadState().id();
}

HANDLE GetCurrentThread()
{
    // A constant made without insertHandle, so every call answers the same value.
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

namespace {

bool childEnded(ProcessState &state)
{
    // Takes the StateLock that ended() requires.
    platform::kernel::StateLock lock(false);
    return state.ended();
}

} // namespace

// The desired access and the inherit flag are ignored.
HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId)
{
    const pid_t pid = static_cast<pid_t>(dwProcessId);
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platform::kernel::ProcessWatcher *watcher = platform::kernel::ProcessWatcher::instance();
    if (!watcher)
        return nullptr;
    // A child is looked up first, so the handle shares the state that holds the child's reaped
    // status.
    std::shared_ptr<ProcessState> state = watcher->findChild(pid);
    /* A child that ended was reaped, so a process found under its pid now is another one. */
    if (state && childEnded(*state))
        if (platform::UniqueFd reused(platform::kernel::openPidfd(pid)); reused) {
            state = std::make_shared<ProcessState>(pid, std::move(reused), false);
            watcher->follow(state);
        }
    if (!state) {
        platform::UniqueFd pidfd(platform::kernel::openPidfd(pid));
        if (!pidfd) {
            // ESRCH means no process has that pid.
            SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER
                                        : platform::kernel::win32FromErrno(errno, "pidfd_open"));
            return nullptr;
        }
        state = std::make_shared<ProcessState>(pid, std::move(pidfd), false);
        watcher->follow(state);
    }
    return platform::kernel::insertHandle(std::make_shared<ProcessObject>(std::move(state)));
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    return answerExitCode<ProcessObject>(hProcess, ObjectType::Process, lpExitCode);
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    const auto process
        = platform::kernel::referenceHandleAs<ProcessObject>(hProcess, ObjectType::Process);
    if (!process)
        return FALSE;
    // A nonzero answer from terminate() is the Windows error to report.
    if (const DWORD error = process->state()->terminate(uExitCode)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
