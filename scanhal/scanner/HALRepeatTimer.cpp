/*
 * The repeat timer's rule.
 */
#include "scanhal/scanner/HALRepeatTimer.h"

namespace {

constexpr ULONGLONG kMinute = 60000;

} // namespace

bool HALRepeatTimer::Due(ULONGLONG nowMs, DWORD dwMinutesA, DWORD dwMinutesB,
                         const std::function<bool()> &signalled)
{
    if (dwMinutesB == 0 || dwMinutesA < dwMinutesB)
        return false;
    std::lock_guard lock(m_lock);
    // Because of short-circuiting, signalled() runs only after the first call. The first call
    // starts the timer and returns true. A consumed signal later restarts both times and returns
    // false.
    if (!m_bStarted || signalled()) {
        const bool bFirst = !m_bStarted;
        m_bStarted = true;
        m_ullStart = m_ullLast = nowMs;
        return bFirst;
    }
    // For example, a=5 and b=2 give a 60000 ms period and a window of 30000+180000 ms. With a=4
    // and b=2, the period is 60000 ms and the window is 150000 ms.
    const ULONGLONG period = dwMinutesA % dwMinutesB != 0 ? (dwMinutesA % dwMinutesB) * kMinute
                                                          : dwMinutesB * kMinute / 2;
    const ULONGLONG window = period / 2 + (dwMinutesA - dwMinutesB) * kMinute;
    if (nowMs - m_ullLast > period && nowMs - m_ullStart < window) {
        m_ullLast = nowMs;
        return true;
    }
    return false;
}

HALRepeatTimer &ProcessRepeatTimer()
{
    static HALRepeatTimer timer;
    return timer;
}
