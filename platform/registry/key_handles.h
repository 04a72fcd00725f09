/*
 * The process's table of opened registry keys, and the database of the current world.
 * Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/registry/key_handles.h is internal to libplatform"
#endif

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/base/wintypes.h"
#include "platform/registry/database.h"
#include "platform/registry/key_ref.h"

namespace platform::registry {

/* An opened key: the database of the world it was opened in, and what it refers to. */
struct OpenKey {
    std::shared_ptr<Database> db;
    KeyRef key;
};

/*
 * Opened keys by handle value. Values are never reused within a process, so a closed handle
 * stays invalid. One per process, never destroyed, so that keys closed by static
 * destructors still find it. Thread-safe: one mutex guards the table.
 */
class KeyHandles
{
public:
    static KeyHandles &instance();

    HKEY add(OpenKey key);
    std::optional<OpenKey> find(HKEY key) const;
    /* False when the handle was not open. */
    bool remove(HKEY key);

private:
    KeyHandles() = default;

    mutable std::mutex mutex_;
    std::unordered_map<uintptr_t, OpenKey> keys_;
    uintptr_t next_ = 0x1000;
};

/* The database of the world SCANSTACK_ROOT names now; a new one when the world moved. */
std::shared_ptr<Database> currentDatabase();

} // namespace platform::registry
