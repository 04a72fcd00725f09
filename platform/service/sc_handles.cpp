/*
 * The process's table of service handles.
 */
#include "platform/service/sc_handles.h"

#include <map>
#include <mutex>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"

namespace platform::service {

namespace {

// Holds the handle values and their objects; both fields are touched only under the mutex.
struct Table {
    std::mutex mutex;
    // Handles step by 4 from this base, so the first one is 0x5C004 and no value repeats while the
    // process runs.
    uintptr_t next = 0x5C000; /* guarded by mutex */
    std::map<uintptr_t, ScObject> objects; /* guarded by mutex */
};

Table &table()
{
    static Table instance;
    return instance;
}

} // namespace

void *insertScObject(ScObject object)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    // The counter advances before the insert, so a value is taken even when the object is then
    // removed.
    t.next += 4;
    t.objects.emplace(t.next, std::move(object));
    return reinterpret_cast<void *>(t.next);
}

std::optional<ScObject> findScObject(const void *handle, ScKind kind)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    const auto found = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == t.objects.end() || found->second.kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    // A copy is returned, so the caller can use it after the lock is released, even if the handle
    // is removed meanwhile.
    return found->second;
}

bool removeScObject(const void *handle, ScKind kind)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    const auto found = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    // A handle of another kind is left in place, just as an unknown one is.
    if (found == t.objects.end() || found->second.kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    t.objects.erase(found);
    return true;
}

} // namespace platform::service
