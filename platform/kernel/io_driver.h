/*
 * Completion on the waiting thread: a transport without a thread of its own hands its waits
 * an I/O driver, which a waiting thread runs while its wait is not yet satisfied.
 *
 * A transfer started with an event attaches its driver to the event (weakly: the driver goes
 * with its connection). A wait whose objects carry drivers polls the drivers' descriptors and
 * the thread's own wake descriptor instead of sleeping on a futex, services the drivers that
 * are ready and looks again. The wait registers its wake descriptor on the words it would
 * sleep on, and every bump of such a word (StateLock's changes, announce()) writes it, so
 * the wait's other objects and its message input still wake it at once.
 *
 * A driver with a doorbell (a word its peer raises in shared memory for every message it
 * sends) lets the wait spin on it a little before it sleeps (platform/base/spin_wait.h): an
 * answer that comes within the budget is read without a sleep. A bump of the wait's words
 * ends the spin as it ends the sleep. A driver whose peer writes into shared memory is told
 * before the sleep (prepareSleep), so that its peer wakes the descriptor for what it writes.
 *
 * Decisions: a thread does not write its own wake descriptor (it is awake, and looks again
 * after servicing); the registry costs one atomic load per bump while no thread polls.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/kernel/io_driver.h is internal to libplatform"
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::kernel {

struct WaitWord;

/* Role: the I/O side of one connection, run by whichever thread waits for it. Shared by its
 * connection and the waits in progress. Thread-safe: any thread may call it at any time,
 * after the connection has closed included. */
class IoDriver
{
public:
    virtual ~IoDriver() = default;

    /* The descriptor to poll, or -1 once nothing more can come (closed or lost). */
    virtual int pollFd() const = 0;
    /* The poll events wanted now: POLLIN, plus POLLOUT while output is queued. */
    virtual short pollEvents() const = 0;
    /* Sends and reads what is ready without waiting for new input, and completes what has
     * arrived. A thread that finds another servicing the same driver waits for it first. */
    virtual void service() = 0;
    /* Called before the wait sleeps on the descriptor: false when a message is known to wait
     * (the wait does not sleep). After true, endSleep() follows the sleep. */
    virtual bool prepareSleep() { return true; }
    virtual void endSleep() { }
    /* Whether a spin on the driver's doorbell may pay now: it has one, and what it waits for
     * should come within a spin. */
    virtual bool worthSpinning() const { return false; }
    /* Whether the doorbell has rung since the driver last read: a message is known to wait,
     * without a system call. */
    virtual bool doorbellRang() const { return false; }
};

/* Attaches the driver to the event behind the handle, so that waits on the event run it; a
 * handle that names no event is left alone. */
void attachIoDriver(HANDLE event, const std::weak_ptr<IoDriver> &driver);

/* Role: the polling of one wait, for its duration: registers the calling thread's wake
 * descriptor on the words and leaves them in its destructor. One thread. */
class DriverPoll
{
public:
    DriverPoll(std::vector<std::shared_ptr<IoDriver>> drivers, std::span<WaitWord *const> words);
    ~DriverPoll();
    DriverPoll(const DriverPoll &) = delete;
    DriverPoll &operator=(const DriverPoll &) = delete;

    /* Sleeps until a driver's descriptor is ready, a word is bumped or the slice passes;
     * spins on the drivers' doorbells first. */
    void sleep(const std::optional<std::chrono::steady_clock::duration> &slice);
    void serviceAll();

private:
    bool spin(const std::optional<std::chrono::steady_clock::duration> &slice);
    void pollAll(const std::optional<std::chrono::steady_clock::duration> &slice);

    const std::vector<std::shared_ptr<IoDriver>> drivers_;
    std::vector<const WaitWord *> words_;
    int wake_;
    std::atomic<bool> woken_ {false}; /* a word was bumped; set before the wake descriptor */
};

/* Wakes the threads polling on the word, the caller excepted; called by every bump of a
 * word of this process. */
void wakePollers(const WaitWord &word);

} // namespace platform::kernel
