/*
 * The repeat timer of the scanner object: the process-wide start and last-answer times and
 * the rule that says when a repeat is due, apart from the clock and the named event.
 *
 * Decisions: times are milliseconds of a monotonic clock, so half of a one-minute period is
 * 30 s rather than the 0 whole minutes it would round to.
 *
 * Thread-safe: one lock guards the times.
 */
#pragma once

#include <functional>
#include <mutex>

#include "platform/base/wintypes.h"

class HALRepeatTimer
{
public:
    /* Whether a repeat is due at nowMs for the minutes a and b (a >= b > 0, else false).
     * signalled() consumes the event's signal; it is asked only once the timer has started. */
    bool Due(ULONGLONG nowMs, DWORD dwMinutesA, DWORD dwMinutesB,
             const std::function<bool()> &signalled);

private:
    std::mutex m_lock; /* guards the three members below */
    bool m_bStarted = false;
    ULONGLONG m_ullStart = 0;
    ULONGLONG m_ullLast = 0;
};

/* The timer of the process, shared by all its scanner objects. */
HALRepeatTimer &ProcessRepeatTimer();
