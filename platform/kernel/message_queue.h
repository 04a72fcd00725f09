/*
 * MessageQueue: the posted messages of one thread, and the registry that finds a thread's
 * queue by thread id.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/message_queue.h is internal to libplatform"
#endif

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/kernel/winuser.h"

namespace platform::kernel {

struct WaitWord;

/* Role: one thread's queue. Owned by its thread's ThreadState; the registry refers to it
 * while that thread lives. Thread-safe under StateLock: every member but create() is called
 * with a process StateLock held. */
class MessageQueue
{
public:
    /* Makes the queue of thread tid and enters it into the registry. */
    static std::unique_ptr<MessageQueue> create(DWORD tid);
    /* The queue of thread tid, or nullptr. */
    static MessageQueue *find(DWORD tid);

    explicit MessageQueue(DWORD tid);
    ~MessageQueue();
    MessageQueue(const MessageQueue &) = delete;
    MessageQueue &operator=(const MessageQueue &) = delete;

    /* The word that every post bumps, which the thread's waits for input sleep on. */
    WaitWord &word() const { return *word_; }

    /* Leaves the registry: the thread ends. */
    void unregister();

    /* Queues the message as new input. */
    void post(const MSG &message)
    {
        messages_.push_back(message);
        newInput_ = true;
    }
    size_t size() const { return messages_.size(); }
    /* Removes the messages the predicate picks; answers them in their order. */
    template<typename Predicate> std::vector<MSG> removeIf(Predicate picks)
    {
        std::vector<MSG> removed;
        for (auto it = messages_.begin(); it != messages_.end();) {
            if (picks(*it)) {
                removed.push_back(*it);
                it = messages_.erase(it);
            } else {
                ++it;
            }
        }
        return removed;
    }
    /* Removes the first message the predicate picks. */
    template<typename Predicate> std::optional<MSG> removeFirst(Predicate picks)
    {
        const auto it = std::find_if(messages_.begin(), messages_.end(), picks);
        if (it == messages_.end())
            return std::nullopt;
        const MSG removed = *it;
        messages_.erase(it);
        return removed;
    }
    void postQuit(int exitCode);

    /* A message the filter takes (both bounds 0: any; WM_QUIT always) or a pending quit. */
    bool hasMessage(UINT filterMin, UINT filterMax) const;
    /* Input posted since the thread last looked at its queue. */
    bool hasNewInput() const { return newInput_; }
    /* The thread looks at its queue: copies the first message the filter takes into
     * message, removing it when remove is set. Whatever it finds, what is queued is no
     * longer new input. */
    bool take(MSG &message, UINT filterMin, UINT filterMax, bool remove);

    /* Whether posted calls are refused: the thread's apartment ended. */
    bool refusesCalls() const { return refusesCalls_; }
    void setRefusesCalls(bool refuses) { refusesCalls_ = refuses; }

private:
    const DWORD tid_;
    WaitWord *const word_;
    std::deque<MSG> messages_;
    bool newInput_ = false;
    bool quitPending_ = false;
    int quitCode_ = 0;
    bool refusesCalls_ = false;
};

} // namespace platform::kernel
