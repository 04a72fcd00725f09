/*
 * The sink holder and the level map. Both are created on first use and never destroyed, so
 * objects that log while the process ends (static destructors, late threads) still find them.
 */
#include "foundation/logging/CLogInterface.h"

#include <map>
#include <utility>

namespace {

struct LevelMap {
    std::mutex lock;
    std::map<std::u16string, DWORD> words; /* node-based: a word never moves */
    std::vector<std::u16string> names; /* in the order of first registration */
};

LevelMap &levelMap()
{
    static LevelMap *const map = new LevelMap;
    return *map;
}

} // namespace

DWORD *CLogInterface::GetLevel(std::u16string featureName)
{
    return LevelMapFind(featureName);
}

void CLogInterfacePtr::Set(std::shared_ptr<CLogInterface> sink)
{
    std::shared_ptr<CLogInterface> previous;
    {
        std::lock_guard lock(m_lock);
        previous = std::exchange(m_pLogInterface, std::move(sink));
        m_pPeek.store(m_pLogInterface.get(), std::memory_order_release);
    }
    /* A replaced sink may be destroyed here, outside the lock. */
}

std::shared_ptr<CLogInterface> CLogInterfacePtr::Clear()
{
    std::lock_guard lock(m_lock);
    m_pPeek.store(nullptr, std::memory_order_release);
    return std::exchange(m_pLogInterface, nullptr);
}

std::shared_ptr<CLogInterface> CLogInterfacePtr::Get() const
{
    std::lock_guard lock(m_lock);
    return m_pLogInterface;
}

CLogInterfacePtr *GetLogInterfacePtr()
{
    static CLogInterfacePtr *const holder = new CLogInterfacePtr;
    return holder;
}

DWORD *LevelMapFind(const std::u16string &name)
{
    LevelMap &map = levelMap();
    std::lock_guard lock(map.lock);
    auto [it, inserted] = map.words.try_emplace(name, 0);
    if (inserted)
        map.names.push_back(name);
    return &it->second;
}

std::vector<std::u16string> LevelMapNames()
{
    LevelMap &map = levelMap();
    std::lock_guard lock(map.lock);
    return map.names;
}

std::mutex &LevelMapLock()
{
    return levelMap().lock;
}
