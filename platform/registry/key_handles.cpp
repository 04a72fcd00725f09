/*
 * Handle values count up in steps of 4 from 0x1000, far below the predefined keys'
 * 0xFFFFFFFF8000000x. The current world's database is kept while the world stays; handles
 * keep their own world's database alive after a move.
 */
#include "platform/registry/key_handles.h"

#include "platform/registry/key_store.h"
#include "platform/world/world.h"

namespace platform::registry {

KeyHandles &KeyHandles::instance()
{
    static KeyHandles *const handles = new KeyHandles;
    return *handles;
}

HKEY KeyHandles::add(OpenKey key)
{
    std::lock_guard lock(mutex_);
    const uintptr_t value = next_;
    next_ += 4;
    keys_.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

std::optional<OpenKey> KeyHandles::find(HKEY key) const
{
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(reinterpret_cast<uintptr_t>(key));
    if (found == keys_.end())
        return std::nullopt;
    return found->second;
}

bool KeyHandles::remove(HKEY key)
{
    std::lock_guard lock(mutex_);
    return keys_.erase(reinterpret_cast<uintptr_t>(key)) != 0;
}

std::shared_ptr<Database> currentDatabase()
{
    struct Current {
        std::mutex mutex;
        std::shared_ptr<Database> db;
    };
    static Current *const current = new Current;

    std::filesystem::path file = world::root() / "registry.db";
    std::lock_guard lock(current->mutex);
    if (!current->db || current->db->file() != file)
        current->db = std::make_shared<Database>(std::move(file), &KeyStore::prepare);
    return current->db;
}

} // namespace platform::registry
