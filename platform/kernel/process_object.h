/*
 * Processes as kernel objects: ProcessState follows one process through a pidfd;
 * ProcessObject and ProcessMainThread are the handles' objects over it; ProcessWatcher is
 * the thread that notices ends.
 *
 * Decisions: one watcher thread per process, started with the first process handle, polls
 * the pidfds of every followed process plus an eventfd that tells it the set changed. On
 * an end it collects a child's status with waitid(P_PIDFD) (so only our own children are
 * reaped, and each as soon as it ends) and wakes the waiters. A child stays followed until
 * reaped even when no handle is left; any other process only while a handle names it.
 * Waits and exit-code queries also look at the pidfd themselves, so an end is seen at once
 * and not only once the watcher ran.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/process_object.h is internal to libplatform"
#endif

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/thread_state.h"

namespace platform::kernel {

/* Role: one process followed by this one. Shared by the handles on it and the watcher.
 * Thread-safe: the end and exit code are read and written under a process StateLock. */
class ProcessState
{
public:
    /* pidfd may be invalid for this very process, which never sees its own end. */
    ProcessState(pid_t pid, UniqueFd pidfd, bool child);

    pid_t pid() const { return pid_; }
    bool child() const { return child_; }
    int pidfd() const { return pidfd_.get(); }

    /* Under StateLock: whether the process ended, collecting a child's status. */
    bool ended();
    /* STILL_ACTIVE, or the exit code. Takes the lock itself. */
    DWORD exitCode();
    /* Ends the process (this very process: at once, with the code). Answers 0 or the
     * Windows error. Takes the lock itself. */
    DWORD terminate(UINT exitCode);

private:
    const pid_t pid_;
    const UniqueFd pidfd_;
    const bool child_;
    bool ended_ = false;
    DWORD exitCode_ = 0;
    std::optional<UINT> terminateCode_;
};

/* Role: what a process handle names. Shared by its handles. Thread-safe. */
class ProcessObject final : public KernelObject
{
public:
    explicit ProcessObject(std::shared_ptr<ProcessState> state);
    ~ProcessObject() override;

    const std::shared_ptr<ProcessState> &state() const { return state_; }
    DWORD exitCode() { return state_->exitCode(); }

    bool waitable() const override { return true; }
    bool isSignaled(WaitContext &) override { return state_->ended(); }

private:
    const std::shared_ptr<ProcessState> state_;
};

/* Role: the main thread of a child, waitable as the child. Shared by its handles. */
class ProcessMainThread final : public ThreadObject
{
public:
    explicit ProcessMainThread(std::shared_ptr<ProcessState> state) : state_(std::move(state)) { }

    bool isSignaled(WaitContext &) override { return state_->ended(); }
    DWORD exitCode() override { return state_->exitCode(); }

private:
    const std::shared_ptr<ProcessState> state_;
};

/* Role: the thread that notices the ends of followed processes. One per process, never
 * destroyed. Thread-safe. */
class ProcessWatcher
{
public:
    /* Starts the watcher at first use; nullptr with the last error set when it cannot. */
    static ProcessWatcher *instance();

    void follow(std::shared_ptr<ProcessState> state);
    /* The last handle on a process that is not our child went. */
    void forget(const ProcessState *state);
    /* A child of ours that has not been reaped yet, or nullptr. */
    std::shared_ptr<ProcessState> findChild(pid_t pid);

private:
    explicit ProcessWatcher(UniqueFd wakeFd) : wakeFd_(std::move(wakeFd)) { }
    void run();
    void wake();

    std::mutex mutex_;
    std::vector<std::shared_ptr<ProcessState>> followed_; /* guarded by mutex_ */
    const UniqueFd wakeFd_;
};

/* pidfd_open(pid, 0), called directly: the C library's header lacks C++ linkage. */
int openPidfd(pid_t pid);

/* The object of GetCurrentProcess(). */
std::shared_ptr<ProcessObject> currentProcessObject();

} // namespace platform::kernel
