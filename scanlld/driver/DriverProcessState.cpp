/*
 * The process-wide data of the driver objects: open count and LCD string data.
 */
#include "scanlld/driver/DriverProcessState.h"

#include <mutex>
#include <utility>

namespace {

// Guards no data of its own: it only serialises the callers of HoldOpenInstances, who call the
// count functions below while holding it.
std::mutex g_openInstancesHold;
std::mutex g_stateLock; /* guards everything below */
ULONG g_ulOpenInstances = 0;
bool g_bLcdLoaded = false;
std::vector<BYTE> g_LcdStringTable;
DWORD g_dwLcdInfoValue = 0;

} // namespace

std::unique_lock<std::mutex> HoldOpenInstances()
{
    // The lock is moved out to the caller, so the mutex stays held until the returned object is
    // unlocked or destroyed.
    return std::unique_lock(g_openInstancesHold);
}

ULONG AddOpenInstance()
{
    std::lock_guard lock(g_stateLock);
    return ++g_ulOpenInstances;
}

ULONG RemoveOpenInstance()
{
    std::lock_guard lock(g_stateLock);
    // An unmatched remove at 0 answers 0 instead of wrapping to the largest ULONG.
    if (g_ulOpenInstances > 0)
        --g_ulOpenInstances;
    return g_ulOpenInstances;
}

ULONG OpenInstanceCount()
{
    std::lock_guard lock(g_stateLock);
    return g_ulOpenInstances;
}

bool HasLcdStringData()
{
    std::lock_guard lock(g_stateLock);
    return g_bLcdLoaded;
}

void SetLcdStringData(std::vector<BYTE> table, DWORD dwInfoValue)
{
    std::lock_guard lock(g_stateLock);
    g_LcdStringTable = std::move(table);
    g_dwLcdInfoValue = dwInfoValue;
    g_bLcdLoaded = true;
}

void FreeLcdStringData()
{
    std::lock_guard lock(g_stateLock);
    g_LcdStringTable.clear();
    // clear keeps the capacity; shrink_to_fit asks the vector to release the table's memory as
    // well.
    g_LcdStringTable.shrink_to_fit();
    g_dwLcdInfoValue = 0;
    g_bLcdLoaded = false;
}
