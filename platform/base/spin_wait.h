/*
 * A bounded spin before a sleep: a thread that expects its peer in another process to answer
 * within microseconds looks at a word in shared memory instead of sleeping in the kernel,
 * which on a busy exchange costs more than the wait itself (a sleep, a wake-up, two context
 * switches). The spin is bounded, so a peer that takes longer costs one budget and then the
 * usual sleep; with one core to run on it never spins, as the peer could not run meanwhile.
 *
 * A spin pays only while the peer runs: on a machine with more work than cores it mostly
 * misses and takes the peer's CPU. SpinPredictor keeps a waiter from spinning once its spins
 * keep missing, and lets it try again now and then.
 *
 * Header-only, for the platform and the simulator alike.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <sched.h>

namespace platform {

/* How long a waiter spins before it sleeps: about a round trip of the peer's, so that the
 * exchanges of a transfer never sleep, and short against any wait that really waits. */
constexpr std::chrono::microseconds kSpinBudget {50};

/* How long a spin looks without giving its core away. A yield is a system call, which costs
 * about as much as a look at the peer's word takes to see an answer: yielding from the first
 * round on delayed the answers a spin is there for. */
constexpr std::chrono::microseconds kYieldAfter {15};

/* Whether the process may run on more than one core: the cores it is allowed (taskset,
 * cpusets, a container's share), not those the machine has. Looked at once, by the first
 * spin. */
inline bool spinsCanPay()
{
    static const bool several = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        return sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 1;
    }();
    return several;
}

/* Spins until ready() answers true or the budget passes; true when ready. Thread-safe. */
template<typename Ready> bool spinUntil(Ready ready, std::chrono::nanoseconds budget = kSpinBudget)
{
    if (!spinsCanPay())
        return false;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + budget;
    const auto yieldFrom = start + kYieldAfter;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        const auto now = std::chrono::steady_clock::now();
        /* A thread that waits to run on this core goes first: the peer itself, perhaps. */
        if (now >= yieldFrom)
            sched_yield();
        if (now >= until)
            return ready();
    }
}

/* Role: whether one waiter's spins pay. A hit raises its score (from zero at least), a miss
 * lowers it by two; after a miss that leaves it below zero the waiter sleeps at once for as
 * many waits as the score is below zero, then spins again. So misses in a row space the spins
 * out further and further, down to one spin in 33 waits. Not thread-safe: one waiter's
 * own. */
class SpinPredictor
{
public:
    /* Spins as spinUntil() does while spins pay; true when ready() answered true. */
    template<typename Ready> bool spin(Ready ready, std::chrono::nanoseconds budget = kSpinBudget)
    {
        if (pause_ > 0) {
            --pause_;
            return false;
        }
        const bool hit = spinUntil(ready, budget);
        if (hit) {
            score_ = std::min(std::max(score_, 0) + 1, kHigh);
        } else {
            score_ = std::max(score_ - 2, kLow);
            pause_ = std::max(-score_, 0);
        }
        return hit;
    }

private:
    static constexpr int kHigh = 8;
    static constexpr int kLow = -32;

    int score_ = 0;
    int pause_ = 0; /* waits left that sleep at once */
};

} // namespace platform
