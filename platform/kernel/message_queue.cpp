/*
 * Thread message queues and their registry by thread id.
 */
#include "platform/kernel/message_queue.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/state_lock.h"
#include "platform/kernel/synchapi.h"

namespace platform::kernel {

namespace {

/* Guarded by the process StateLock; never destroyed, as threads end until the process
 * does. */
std::unordered_map<DWORD, MessageQueue *> &registry()
{
    static auto *queues = new std::unordered_map<DWORD, MessageQueue *>();
    return *queues;
}

/* The words of ended queues, for the queues of new threads. A poster bumps its queue's word
 * after it has let go of the locks, when the thread may have ended: the word is never freed,
 * and a late bump of a word that serves another queue by then only wakes that thread for
 * nothing. */
struct QueueWords {
    std::mutex mutex;
    std::vector<WaitWord *> free;
};

QueueWords &queueWords()
{
    static auto *words = new QueueWords();
    return *words;
}

WaitWord *takeQueueWord()
{
    QueueWords &words = queueWords();
    std::lock_guard lock(words.mutex);
    if (words.free.empty())
        return new WaitWord {};
    WaitWord *word = words.free.back();
    words.free.pop_back();
    return word;
}

void giveBackQueueWord(WaitWord *word)
{
    QueueWords &words = queueWords();
    std::lock_guard lock(words.mutex);
    words.free.push_back(word);
}

bool takes(const MSG &message, UINT filterMin, UINT filterMax)
{
    if (message.message == WM_QUIT || (filterMin == 0 && filterMax == 0))
        return true;
    return message.message >= filterMin && message.message <= filterMax;
}

} // namespace

MessageQueue::MessageQueue(DWORD tid) : tid_(tid), word_(takeQueueWord())
{
}

MessageQueue::~MessageQueue()
{
    giveBackQueueWord(word_);
}

std::unique_ptr<MessageQueue> MessageQueue::create(DWORD tid)
{
    auto queue = std::make_unique<MessageQueue>(tid);
    StateLock lock(false);
    registry()[tid] = queue.get();
    return queue;
}

MessageQueue *MessageQueue::find(DWORD tid)
{
    const auto it = registry().find(tid);
    return it == registry().end() ? nullptr : it->second;
}

void MessageQueue::unregister()
{
    const auto it = registry().find(tid_);
    if (it != registry().end() && it->second == this)
        registry().erase(it);
}

void MessageQueue::postQuit(int exitCode)
{
    quitPending_ = true;
    quitCode_ = exitCode;
    newInput_ = true;
}

bool MessageQueue::hasMessage(UINT filterMin, UINT filterMax) const
{
    return quitPending_ || std::any_of(messages_.begin(), messages_.end(), [&](const MSG &m) {
               return takes(m, filterMin, filterMax);
           });
}

bool MessageQueue::take(MSG &message, UINT filterMin, UINT filterMax, bool remove)
{
    newInput_ = false;
    const auto it = std::find_if(messages_.begin(), messages_.end(),
                                 [&](const MSG &m) { return takes(m, filterMin, filterMax); });
    if (it != messages_.end()) {
        message = *it;
        if (remove)
            messages_.erase(it);
        return true;
    }
    if (!quitPending_)
        return false;
    message = MSG {nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, GetTickCount(), {0, 0}};
    if (remove)
        quitPending_ = false;
    return true;
}

} // namespace platform::kernel
