/*
 * Followed processes, their handles' objects and the watcher thread (see
 * process_object.h).
 */
#include "platform/kernel/process_object.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/state_lock.h"

PLATFORM_LOG_CATEGORY(Kernel, "Platform.Kernel")

namespace platform::kernel {

namespace {

// Polls with a zero timeout, so it never blocks. A pidfd turns readable once its process ends;
// POLLHUP and POLLERR count as an end too.
bool pidfdReadable(int pidfd)
{
    pollfd entry {pidfd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR));
}

} // namespace

ProcessState::ProcessState(pid_t pid, UniqueFd pidfd, bool child)
    : pid_(pid), pidfd_(std::move(pidfd)), child_(child)
{
}

// Once ended_ is set it stays set and the exit code is fixed; a state without a pidfd (this very
// process) always answers false. The code starts as the TerminateProcess code or 0, which is all a
// process that is not our child ever gets.
bool ProcessState::ended()
{
    if (ended_ || !pidfd_ || !pidfdReadable(pidfd_.get()))
        return ended_;
    ended_ = true;
    exitCode_ = terminateCode_.value_or(0);
    if (!child_)
        return true;
    siginfo_t info {};
    // WNOHANG returns at once. A nonzero result or a zero si_pid after the pidfd reported an end
    // means the status was collected elsewhere.
    const int reaped = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()),
                              &info, WEXITED | WNOHANG);
    if (reaped != 0 || info.si_pid == 0)
        return true; /* someone else reaped it: the status is gone */
    // Example: exit(3) gives 3; SIGSEGV (11) gives 139; terminate(5) followed by the SIGKILL it
    // sent keeps 5. A SIGKILL that this process did not send gives 137.
    if (info.si_code == CLD_EXITED)
        exitCode_ = static_cast<DWORD>(info.si_status);
    else if (!terminateCode_ || info.si_status != SIGKILL)
        exitCode_ = 128 + static_cast<DWORD>(info.si_status);
    return true;
}

DWORD ProcessState::exitCode()
{
    StateLock lock(false);
    return ended() ? exitCode_ : STILL_ACTIVE;
}

DWORD ProcessState::terminate(UINT exitCode)
{
    // This very process leaves at once through _exit, so no destructors or atexit handlers run.
    if (pid_ == getpid())
        _exit(static_cast<int>(exitCode));
    StateLock lock(false);
    if (ended())
        return ERROR_ACCESS_DENIED;
    // ESRCH means the process is gone although ended() had not seen it yet, so it gets the same
    // answer as an ended one.
    if (syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) != 0)
        return errno == ESRCH ? ERROR_ACCESS_DENIED : win32FromErrno(errno, "pidfd_send_signal");
    // Stored while the lock is still held, so no ended() call, which needs that lock, can record
    // the end before the code is set.
    terminateCode_ = exitCode;
    return 0;
}

ProcessObject::ProcessObject(std::shared_ptr<ProcessState> state)
    : KernelObject(ObjectType::Process), state_(std::move(state))
{
}

ProcessObject::~ProcessObject()
{
    // Only a non-child with a pidfd is dropped here; a child stays followed until it is reaped,
    // and the current process's object was never followed.
    if (!state_->child() && state_->pidfd() >= 0) {
        if (ProcessWatcher *watcher = ProcessWatcher::instance())
            watcher->forget(state_.get());
    }
}

// The function-local static is built once. If eventfd fails, the cached nullptr makes every later
// call fail with the same error. The thread is detached and never joined.
ProcessWatcher *ProcessWatcher::instance()
{
    /* Never destroyed: its thread runs until the process ends. */
    static ProcessWatcher *watcher = []() -> ProcessWatcher * {
        UniqueFd wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wakeFd) {
            PLOG(Kernel, Error) << "no eventfd for the process watcher: " << errno;
            return nullptr;
        }
        auto *created = new ProcessWatcher(std::move(wakeFd));
        std::thread(&ProcessWatcher::run, created).detach();
        return created;
    }();
    if (!watcher)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return watcher;
}

void ProcessWatcher::follow(std::shared_ptr<ProcessState> state)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        followed_.push_back(std::move(state));
    }
    // Woken after the mutex is released, so the watcher rebuilds its poll set with the new pidfd.
    wake();
}

void ProcessWatcher::forget(const ProcessState *state)
{
    std::shared_ptr<ProcessState> dropped;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = std::find_if(followed_.begin(), followed_.end(),
                                     [&](const auto &followed) { return followed.get() == state; });
        if (it == followed_.end())
            return;
        // Moved out so the state, if this was its last owner, is destroyed after the mutex is
        // released.
        dropped = std::move(*it);
        followed_.erase(it);
    }
    wake();
}

std::shared_ptr<ProcessState> ProcessWatcher::findChild(pid_t pid)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = std::find_if(followed_.begin(), followed_.end(), [&](const auto &followed) {
        // Only children match, so a non-child followed under the same pid is skipped.
        return followed->child() && followed->pid() == pid;
    });
    return it == followed_.end() ? nullptr : *it;
}

void ProcessWatcher::wake()
{
    const uint64_t one = 1;
    // Each write adds 1 to the eventfd counter, so several wakes before a read merge into one. The
    // descriptor is nonblocking, so a full counter fails without blocking.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_.get(), &one, sizeof(one));
}

// Each round copies followed_ and polls without the mutex, so follow and forget never wait on
// poll. The copy keeps every polled state, and so its pidfd, open even if it is forgotten
// meanwhile. Entry 0 is the eventfd; entry i + 1 is watched[i].
void ProcessWatcher::run()
{
    for (;;) {
        std::vector<std::shared_ptr<ProcessState>> watched;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            watched = followed_;
        }
        std::vector<pollfd> entries {pollfd {wakeFd_.get(), POLLIN, 0}};
        for (const std::shared_ptr<ProcessState> &state : watched)
            entries.push_back(pollfd {state->pidfd(), POLLIN, 0});
        // A failed poll, such as one interrupted by a signal, is retried with a fresh set.
        if (poll(entries.data(), entries.size(), -1) < 0)
            continue;
        if (entries[0].revents) {
            uint64_t count;
            // Drains the counter so the eventfd does not stay readable.
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_.get(), &count, sizeof(count));
        }
        std::vector<const ProcessState *> ended;
        {
            StateLock lock(false);
            for (size_t i = 0; i < watched.size(); ++i)
                if (entries[i + 1].revents && watched[i]->ended())
                    ended.push_back(watched[i].get());
            // Reported only when something ended, so waiters are woken once per batch of ends.
            if (!ended.empty())
                lock.changed(false);
        }
        if (ended.empty())
            continue;
        std::lock_guard<std::mutex> guard(mutex_);
        // Ended states leave the set: each child is reaped by now, and a non-child stays reachable
        // through its handles. A later forget() then finds nothing to drop.
        std::erase_if(followed_, [&](const auto &followed) {
            return std::find(ended.begin(), ended.end(), followed.get()) != ended.end();
        });
    }
}

int openPidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

std::shared_ptr<ProcessObject> currentProcessObject()
{
    // Allocated once and never freed, so it outlives static destruction. It has no pidfd and is no
    // child, so it never reads as ended and its exit code stays STILL_ACTIVE.
    static const auto *self = new std::shared_ptr<ProcessObject>(std::make_shared<ProcessObject>(
        std::make_shared<ProcessState>(getpid(), UniqueFd(), false)));
    return *self;
}

} // namespace platform::kernel
