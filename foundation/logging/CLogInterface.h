/*
 * The log sink interface, the process's sink holder and the level map.
 *
 * Decisions:
 * - The level-map lock and the map are created on first use and never destroyed, so they exist
 *   whenever a word is asked for, also before the first sink and after the last one (no count
 *   of live sinks is kept for them).
 * - Level words are read by loggers without a lock while the diagnostics configuration
 *   rewrites them; both sides go through LevelWordLoad / LevelWordStore (relaxed atomic access
 *   to the plain 32-bit word).
 * - The holder owns the sink through a shared_ptr. A log call or a tracer takes its own
 *   reference for as long as it uses the sink, so removing a sink never frees it under a
 *   call in flight: the last reference destroys it.
 *
 * How a sink is installed and removed (the diagnostics sink, a host, a test):
 *     auto sink = std::make_shared<MySink>();
 *     GetLogInterfacePtr()->Set(sink);          // loggers see it from their next call on
 *     ...
 *     GetLogInterfacePtr()->Clear();            // no new call gets it
 * After Clear() a call that already took the sink may still call Log() on it, and a tracer
 * made before may write its exit lines to it, until they drop their references. So a sink
 * stops its own work (threads, emitters) in its stop operation, keeps Log() callable after
 * that (dropping entries is fine), and its destructor only frees what is left. Never destroy
 * a sink by other means than dropping the last shared_ptr.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

#include "interfaces/diag/LogEntryClass.h"

/*
 * The abstract log sink. Log() is called on any thread, concurrently; the texts are valid only
 * during the call.
 */
class CLogInterface
{
public:
    CLogInterface() = default;
    CLogInterface(const CLogInterface &) = delete;
    CLogInterface &operator=(const CLogInterface &) = delete;
    virtual ~CLogInterface() = default;

    virtual void Log(LogEntryClass level, DWORD processId, DWORD threadId, const WCHAR *timestamp,
                     const WCHAR *featureName, const WCHAR *text)
        = 0;

    /* The address of the feature's level word; the base answers LevelMapFind(featureName). */
    virtual DWORD *GetLevel(std::u16string featureName);
};

/*
 * The holder of the process's current sink (empty while no sink runs). Loggers keep a pointer
 * to a holder, never to the sink, so a sink set or cleared later is seen by every object.
 * Thread-safe: any thread may set, clear and get.
 */
class CLogInterfacePtr
{
public:
    CLogInterfacePtr() = default;
    CLogInterfacePtr(const CLogInterfacePtr &) = delete;
    CLogInterfacePtr &operator=(const CLogInterfacePtr &) = delete;

    /* Installs the sink, replacing the current one (an empty pointer clears). */
    void Set(std::shared_ptr<CLogInterface> sink);
    /* Removes the sink and answers it; calls in flight keep their own references. */
    std::shared_ptr<CLogInterface> Clear();
    /* A reference to the current sink, or empty. */
    std::shared_ptr<CLogInterface> Get() const;
    /* The current sink without a reference: only good for testing whether a sink runs. */
    CLogInterface *Peek() const { return m_pPeek.load(std::memory_order_acquire); }

private:
    mutable std::mutex m_lock; /* guards m_pLogInterface */
    std::shared_ptr<CLogInterface> m_pLogInterface;
    std::atomic<CLogInterface *> m_pPeek {nullptr}; /* m_pLogInterface.get(), read without lock */
};

/* The process's holder (one per copy of the foundation). */
CLogInterfacePtr *GetLogInterfacePtr();

/* The level word of the name (exact, case-sensitive match); a new name gets a word of 0 and is
 * appended to the name list. The address stays valid and the same for the process's life. */
DWORD *LevelMapFind(const std::u16string &name);
/* The registered names in the order of their first registration. */
std::vector<std::u16string> LevelMapNames();
/* The lock guarding the map and the name list. A caller may hold it to update several words
 * consistently, but must not call LevelMapFind or LevelMapNames while holding it. */
std::mutex &LevelMapLock();

/* Reads or rewrites a level word in place; safe against concurrent readers and writers. */
inline DWORD LevelWordLoad(const DWORD *word)
{
    return std::atomic_ref<DWORD>(*const_cast<DWORD *>(word)).load(std::memory_order_relaxed);
}

inline void LevelWordStore(DWORD *word, DWORD level)
{
    std::atomic_ref<DWORD>(*word).store(level, std::memory_order_relaxed);
}
