/*
 * A bounded spin before a sleep: a thread that expects its peer in another process to answer
 * within microseconds looks at a word in shared memory instead of sleeping in the kernel,
 * which on a busy exchange costs more than the wait itself (a sleep, a wake-up, two context
 * switches). The spin is bounded, so a peer that takes longer costs one budget and then the
 * usual sleep; on a machine with one core it never spins, as the peer could not run meanwhile.
 *
 * Thread-safe; header-only, for the platform and the simulator alike.
 */
#pragma once

#include <chrono>
#include <thread>

namespace platform {

/* How long a waiter spins before it sleeps: about a round trip of the peer's, so that the
 * exchanges of a transfer never sleep, and short against any wait that really waits. */
constexpr std::chrono::microseconds kSpinBudget {50};

/* Spins until ready() answers true or the budget passes; true when ready. */
template<typename Ready> bool spinUntil(Ready ready, std::chrono::nanoseconds budget = kSpinBudget)
{
    static const bool worthIt = std::thread::hardware_concurrency() > 1;
    if (!worthIt)
        return false;
    const auto until = std::chrono::steady_clock::now() + budget;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

} // namespace platform
