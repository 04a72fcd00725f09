/*
 * Threads as kernel objects, and what the kernel keeps per thread.
 *
 * ThreadState is a thread_local record made at a thread's first kernel call: its id, its
 * thread object, the mutexes it owns and its message queue. When the thread ends (its
 * CreateThread routine returns, or any other thread exits and its thread_local objects go)
 * its mutexes become abandoned, its queue goes (the calls posted to it abandoned), and then
 * its thread object is signaled.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/thread_state.h is internal to libplatform"
#endif

#include <memory>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/kernel/kernel_object.h"

namespace platform::kernel {

class MessageQueue;
class SyncObject;

/* Role: what a thread handle names; a thread of this process or the main thread of a
 * child process. Shared by its handles. Thread-safe. */
class ThreadObject : public KernelObject
{
public:
    ThreadObject() : KernelObject(ObjectType::Thread) { }

    bool waitable() const override { return true; }
    /* STILL_ACTIVE while the thread runs. */
    virtual DWORD exitCode() = 0;
};

/* Role: a thread of this process. Shared by its handles and by the thread itself while it
 * runs. Thread-safe: the end is recorded under StateLock. */
class LocalThread final : public ThreadObject
{
public:
    bool isSignaled(WaitContext &) override { return ended_; }
    DWORD exitCode() override;

    /* The thread ended with the code: wakes its waiters. */
    void end(DWORD exitCode);

private:
    bool ended_ = false;
    DWORD exitCode_ = 0;
};

/* Role: the kernel's record of the calling thread. Owned by the thread (thread_local);
 * thread-bound: only its own thread calls it. */
class ThreadState
{
public:
    ThreadState();
    ~ThreadState();
    ThreadState(const ThreadState &) = delete;
    ThreadState &operator=(const ThreadState &) = delete;

    DWORD id() const { return id_; }

    /* The thread's object, made at first use for threads CreateThread did not start. */
    std::shared_ptr<LocalThread> object();
    /* A thread started by CreateThread takes the object its creator handed out. */
    void adopt(std::shared_ptr<LocalThread> object);

    /* Called under a StateLock when the thread took a mutex it did not own. */
    void mutexTaken(std::shared_ptr<SyncObject> mutex);
    /* Called after the thread released a mutex for good (no lock held). */
    void mutexReleased(const SyncObject &mutex);

    /* The thread's message queue, made at the first message call. */
    MessageQueue &queue();

    /* The thread ends: abandons its mutexes, drops its queue, signals its object. Runs
     * once; no lock may be held. */
    void end(DWORD exitCode);

private:
    const DWORD id_;
    bool ended_ = false;
    std::shared_ptr<LocalThread> object_;
    std::vector<std::shared_ptr<SyncObject>> ownedMutexes_;
    std::unique_ptr<MessageQueue> queue_;
};

ThreadState &currentThreadState();

} // namespace platform::kernel
