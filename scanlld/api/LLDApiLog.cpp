/*
 * The API log channel over one never-destroyed logging block.
 */
#include "scanlld/api/LLDApiLog.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

// An atomic pointer, so the fast path in GetApiLogBlock can read it without taking the lock.
std::atomic<LogBlock *> g_pApiLogBlock {nullptr};
std::mutex g_apiLogLock;

} // namespace

// Double-checked creation: the acquire load sees a fully built block, the check under the lock
// stops two threads from both creating one, and the release store publishes it.
LogBlock &GetApiLogBlock()
{
    if (LogBlock *block = g_pApiLogBlock.load(std::memory_order_acquire))
        return *block;
    std::lock_guard guard(g_apiLogLock);
    if (!g_pApiLogBlock.load(std::memory_order_relaxed))
        g_pApiLogBlock.store(new LogBlock(u"PQMT LLD API"), std::memory_order_release);
    return *g_pApiLogBlock.load(std::memory_order_relaxed);
}

void FreeApiLog()
{
    std::lock_guard guard(g_apiLogLock);
    // The pointer is cleared under the lock, so a later GetApiLogBlock creates a fresh block
    // instead of using a deleted one.
    delete g_pApiLogBlock.exchange(nullptr);
}

CLogInterface *GetApiLogObject()
{
    return GetApiLogBlock().logObject();
}

DWORD GetApiFeatureFlag()
{
    return GetApiLogBlock().featureFlag();
}

DWORD GetApiDataFlag()
{
    return GetApiLogBlock().dataFlag();
}

void ApiLogFmtError(const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    GetApiLogBlock().logFormatted(LOG_ENTRY_ERROR, LogBlock::Channel::Feature, u"_LogFmtError",
                                  format, args);
    va_end(args);
}

void ResetApiLog()
{
    // The block is bound to the current sink, so a sink started after the first use receives the
    // lines.
    GetApiLogBlock().setLogObject(GetLogInterfacePtr());
}
