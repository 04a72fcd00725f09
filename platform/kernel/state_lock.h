/*
 * The locks over waitable state, and the wait built on them.
 *
 * Generation words carry every wake-up: each thread has one in process memory for its
 * waits on objects of this process, and the world segment has one for waits that include
 * named objects. A waiter reads its word, checks its objects under the locks, and sleeps on
 * the word only when they are not signaled; a bump between its read and its sleep makes the
 * sleep return at once, so no wake-up is lost. A waiter on objects of this process lists
 * itself, with what it waits on, while it sleeps; a change of one object bumps the words of
 * the listed waiters on that object alone, so a busy event wakes nobody else. A wait that
 * includes named objects sleeps on the world word; while one is in progress, changes of this
 * process's own objects bump the world word too.
 *
 * Lock order: the world lock (a robust mutex in the segment) before the process lock,
 * never the other way. Nothing else is locked while a StateLock is held, and no kernel
 * object is released under it.
 *
 * Thread-safe.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/state_lock.h is internal to libplatform"
#endif

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::kernel {

class KernelObject;
class SharedSegment;

/* A generation word and the count of threads asleep on it (so that a bump with no sleeper
 * makes no system call). Lives in process memory or in the world segment. */
struct WaitWord {
    std::atomic<uint32_t> generation;
    std::atomic<uint32_t> sleepers;
};

/* Holds the process lock, and first the world lock when asked. The wake-ups for the
 * changes marked run after both locks are released. Not movable; one thread. */
class StateLock
{
public:
    /* world: also lock the world segment (it must be attached: named objects exist). */
    explicit StateLock(bool world);
    ~StateLock();
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

    /* Marks a change that can satisfy waiters: of world state, or of process state (every
     * waiter in this process looks again). */
    void changed(bool worldState);
    /* Marks a change of what has that identity (an object's identity(), or the source of a
     * waiter's input): of world state, or of process state (the waiters in this process on
     * it look again). */
    void changed(bool worldState, const void *identity);

    /* The attached segment when this lock holds the world lock, else nullptr. */
    SharedSegment *segment() const { return segment_; }

private:
    void wakeLater(WaitWord *word);

    SharedSegment *segment_;
    bool localChanged_ = false;
    bool worldChanged_ = false;
    /* The words of the waiters in this process to bump once the locks are released. */
    std::array<WaitWord *, 4> wakeWords_ {};
    size_t wakeCount_ = 0;
    std::vector<WaitWord *> moreWakeWords_;
};

/* What a wait takes as input besides objects (its thread's message queue). */
struct InputReady {
    /* Run with the locks held: true when the wait is satisfied by the input. */
    std::function<bool()> ready;
    /* The identity that changes of the input mark. */
    const void *source;
};

/* Waits until one object (waitAll: every object at once) is signaled, or input is ready,
 * or the time-out (milliseconds, INFINITE) passes. Answers WAIT_OBJECT_0 + i,
 * WAIT_ABANDONED_0 + i, WAIT_OBJECT_0 + objects.size() for input, or WAIT_TIMEOUT. Every
 * object must be waitable. With waitAll and input, the input is required as well. */
DWORD waitForObjects(std::span<const std::shared_ptr<KernelObject>> objects, bool waitAll,
                     DWORD milliseconds, const InputReady *input);

/* waitForObjects over handles: WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that
 * names nothing waitable, with ERROR_INVALID_PARAMETER for a NULL array or, with waitAll,
 * an object named twice. The caller checks the count. */
DWORD waitForHandles(DWORD count, const HANDLE *handles, bool waitAll, DWORD milliseconds,
                     const InputReady *input);

} // namespace platform::kernel
