/*
 * Keeps the process-wide reading mark as a flag and the PID that set it, both behind a single
 * mutex.
 */
#include "scanhal/scanner/HALReadingMark.h"

#include <mutex>

namespace {

std::mutex g_markLock;
bool g_bReading = false; /* guarded by g_markLock */
LONG g_lReadingPID = 0; /* guarded by g_markLock */

} // namespace

namespace HALReadingMark {

void Set(LONG lPID)
{
    std::lock_guard<std::mutex> lock(g_markLock);
    g_bReading = true;
    // A later Set replaces the owner, so only the most recent setter can clear the mark.
    g_lReadingPID = lPID;
}

void ClearFor(LONG lPID)
{
    std::lock_guard<std::mutex> lock(g_markLock);
    // A different PID leaves the mark set.
    if (g_lReadingPID == lPID)
        g_bReading = false;
}

bool IsSet()
{
    std::lock_guard<std::mutex> lock(g_markLock);
    return g_bReading;
}

} // namespace HALReadingMark
