/*
 * The locks over waitable state, and the wait built on them.
 *
 * Two generation words carry every wake-up: one in process memory for objects of this
 * process, one in the world segment for named objects. A change that can satisfy a waiter
 * bumps the word of its state and wakes its sleepers. A waiter reads the word, checks its
 * objects under the locks, and sleeps on the word only when they are not signaled; a bump
 * between its read and its sleep makes the sleep return at once, so no wake-up is lost.
 * A wait that includes named objects sleeps on the world word, beside the own words of its
 * objects of this process and its input's word when each has one; while a wait on the world
 * word alone is in progress, changes of this process's own objects bump the world word too.
 * A wait on objects of this process that each have a word of their own
 * (KernelObject::ownWord), and for no input, sleeps on those words, which every change of
 * their object bumps besides the process word: threads parked on their own events are not
 * woken by each change of the others.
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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/base/wintypes.h"

namespace platform::kernel {

class IoDriver;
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

    /* Marks a change that can satisfy waiters: of world state or of process state. */
    void changed(bool worldState);
    /* Marks a change of the process object whose own word this is (one object a lock). */
    void changed(WaitWord &own);

    /* The attached segment when this lock holds the world lock, else nullptr. */
    SharedSegment *segment() const { return segment_; }

private:
    SharedSegment *segment_;
    bool localChanged_ = false;
    bool worldChanged_ = false;
    WaitWord *ownChanged_ = nullptr;
};

/* The caller's input (its message queue): a check run with the locks held that answers true
 * when the wait is satisfied by the input rather than by an object, and the word that every
 * change which can make the input ready bumps (StateLock::changed(word)). */
struct InputReady {
    std::function<bool()> ready;
    WaitWord *word;
};

/* Waits until one object (waitAll: every object at once) is signaled, or input is ready,
 * or the time-out (milliseconds, INFINITE) passes. Answers WAIT_OBJECT_0 + i,
 * WAIT_ABANDONED_0 + i, WAIT_OBJECT_0 + objects.size() for input, or WAIT_TIMEOUT. Every
 * object must be waitable. With waitAll and input, the input is required as well. */
DWORD waitForObjects(std::span<const std::shared_ptr<KernelObject>> objects, bool waitAll,
                     DWORD milliseconds, const InputReady *input);

/* Marks a change of a word of this process that belongs to no object: wakes the threads in
 * waitUntil() on it. Call it with no lock held. */
void announce(WaitWord &word);

/* Waits until ready() answers true, looking again each time the word is announced; with a
 * driver, running it meanwhile (io_driver.h). ready() runs with no lock of this module
 * held. */
void waitUntil(WaitWord &word, const std::shared_ptr<IoDriver> &driver,
               const std::function<bool()> &ready);

/* waitForObjects over handles: WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that
 * names nothing waitable, with ERROR_INVALID_PARAMETER for a NULL array or, with waitAll,
 * an object named twice. The caller checks the count. */
DWORD waitForHandles(DWORD count, const HANDLE *handles, bool waitAll, DWORD milliseconds,
                     const InputReady *input);

} // namespace platform::kernel
