/*
 * Thread objects and the per-thread record. Decision: a thread CreateThread did not start
 * ends with exit code 0 as far as its handle tells (Linux keeps no exit code for it).
 */
#include "platform/kernel/thread_state.h"

#include <algorithm>
#include <unistd.h>

#include "platform/kernel/message_queue.h"
#include "platform/kernel/posted_call.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/sync_object.h"

namespace platform::kernel {

DWORD LocalThread::exitCode()
{
    // Read under the same lock that end takes, so a reader sees ended_ and exitCode_ together.
    StateLock lock(false);
    return ended_ ? exitCode_ : STILL_ACTIVE;
}

void LocalThread::end(DWORD exitCode)
{
    StateLock lock(false);
    ended_ = true;
    exitCode_ = exitCode;
    // Both fields change under the lock before the change is reported, so a waiter that sees the
    // thread signaled also sees its exit code.
    lock.changed(false);
}

// gettid gives the Linux thread id, which on the main thread equals the process id.
ThreadState::ThreadState() : id_(static_cast<DWORD>(gettid()))
{
}

ThreadState::~ThreadState()
{
    // Ends a thread CreateThread did not start, with exit code 0, when its thread_local state
    // goes. If end already ran, the ended_ guard makes this call do nothing.
    end(0);
}

std::shared_ptr<LocalThread> ThreadState::object()
{
    // Made lazily, so a thread nobody asks about never gets an object.
    if (!object_)
        object_ = std::make_shared<LocalThread>();
    return object_;
}

void ThreadState::adopt(std::shared_ptr<LocalThread> object)
{
    object_ = std::move(object);
}

void ThreadState::mutexTaken(std::shared_ptr<SyncObject> mutex)
{
    ownedMutexes_.push_back(std::move(mutex));
}

void ThreadState::mutexReleased(const SyncObject &mutex)
{
    // Matched by identity rather than by pointer, and only the first match is removed. A mutex not
    // in the list is ignored.
    const auto it
        = std::find_if(ownedMutexes_.begin(), ownedMutexes_.end(),
                       [&](const auto &owned) { return owned->identity() == mutex.identity(); });
    if (it != ownedMutexes_.end())
        ownedMutexes_.erase(it);
}

MessageQueue &ThreadState::queue()
{
    if (!queue_)
        queue_ = MessageQueue::create(id_);
    return *queue_;
}

void ThreadState::end(DWORD exitCode)
{
    // Guards against the second call, from the destructor, after an explicit end.
    if (ended_)
        return;
    ended_ = true;
    /* Released when this function returns, after every lock below. */
    const std::vector<std::shared_ptr<SyncObject>> owned = std::move(ownedMutexes_);
    const std::unique_ptr<MessageQueue> queue = std::move(queue_);
    // Mutexes are abandoned before the thread object is signaled, so a waiter woken by the
    // thread's end finds them already abandoned.
    for (const std::shared_ptr<SyncObject> &mutex : owned)
        mutex->abandonBy(id_);
    std::vector<PostedCall *> abandoned;
    if (queue) {
        StateLock lock(false);
        // Unregistering and taking the calls under one lock means no new post can find the queue
        // after its calls are taken.
        queue->unregister();
        abandoned = takeQueuedCalls(*queue);
    }
    // The calls are abandoned only after the lock is released.
    for (PostedCall *call : abandoned)
        call->abandon();
    // The thread object is signaled last.
    if (object_)
        object_->end(exitCode);
}

ThreadState &currentThreadState()
{
    thread_local ThreadState state;
    return state;
}

} // namespace platform::kernel
