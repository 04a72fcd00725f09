/*
 * The registry functions: argument rules and buffer rules of Windows on top of the key
 * store. Each call binds its handle, runs one transaction and copies results to the
 * caller's buffers only after the transaction ended.
 *
 * Decisions where Windows leaves room:
 * - Arguments are checked before the handle, so a bad argument answers
 *   ERROR_INVALID_PARAMETER even with a bad handle.
 * - RegSetValueExW with NULL data and a non-zero size answers ERROR_NOACCESS, as Windows.
 * - RegCreateKeyExW accepts REG_OPTION_VOLATILE and REG_OPTION_BACKUP_RESTORE (both without
 *   effect); other options (links) answer ERROR_INVALID_PARAMETER.
 * - RegDeleteTreeW on HKEY_USERS itself would delete the user hives and is refused.
 */
#include "platform/registry/winreg.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/registry/database.h"
#include "platform/registry/key_handles.h"
#include "platform/registry/key_names.h"
#include "platform/registry/key_ref.h"
#include "platform/registry/key_store.h"
#include "platform/registry/value_data.h"

PLATFORM_LOG_CATEGORY(Registry, "Platform.Registry")

namespace {

using platform::registry::Database;
using platform::registry::KeyPath;
using platform::registry::KeyRef;
using platform::registry::KeyStore;
using Access = Database::Access;

/* A handle ready for a transaction: its database, and either the predefined key it is or
 * the reference of the key it opened. */
struct Bound {
    std::shared_ptr<Database> db;
    HKEY predefined;
    KeyRef key;
};

std::optional<Bound> bindHandle(HKEY hKey)
{
    using namespace platform::registry;
    if (isPredefined(hKey))
        return Bound {currentDatabase(), hKey, {}};
    if (std::optional<OpenKey> open = KeyHandles::instance().find(hKey))
        return Bound {std::move(open->db), nullptr, std::move(open->key)};
    return std::nullopt;
}

/* Runs fn(store, key) in one transaction on the key bound; a deleted key answers
 * ERROR_KEY_DELETED without calling fn. */
template<typename Fn> LSTATUS withKey(const Bound &bound, Access access, Fn &&fn)
{
    return bound.db->transact(access, [&]() -> LSTATUS {
        KeyStore store(*bound.db);
        if (bound.predefined)
            return fn(store, *platform::registry::predefinedKey(bound.predefined, store));
        if (!store.existsAny(bound.key.ids))
            return ERROR_KEY_DELETED;
        return fn(store, bound.key);
    });
}

template<typename Fn> LSTATUS onKey(HKEY hKey, Access access, Fn &&fn)
{
    const std::optional<Bound> bound = bindHandle(hKey);
    if (!bound)
        return ERROR_INVALID_HANDLE;
    return withKey(*bound, access, std::forward<Fn>(fn));
}

/* Runs an exported function's body; nothing thrown leaves the library. */
template<typename Fn> LSTATUS guarded(const char *function, Fn &&fn) noexcept
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    } catch (const std::exception &error) {
        PLOG(Registry, Error) << function << ": " << error.what();
    } catch (...) {
        PLOG(Registry, Error) << function << ": unknown exception";
    }
    return ERROR_GEN_FAILURE;
}

std::u16string_view valueName(LPCWSTR name)
{
    return name ? std::u16string_view(name) : std::u16string_view();
}

/* Opens (or creates) path below hKey as a new handle. */
LSTATUS openHandle(HKEY hKey, LPCWSTR subKey, bool create, PHKEY result, LPDWORD disposition)
{
    const KeyPath path = platform::registry::parseKeyPath(subKey);
    if (path.status != ERROR_SUCCESS)
        return path.status;
    const std::optional<Bound> bound = bindHandle(hKey);
    if (!bound)
        return ERROR_INVALID_HANDLE;
    KeyRef opened;
    bool created = false;
    const LSTATUS status = withKey(*bound, create ? Access::Write : Access::Read,
                                   [&](KeyStore &store, const KeyRef &base) -> LSTATUS {
                                       using namespace platform::registry;
                                       if (create) {
                                           opened = createSubkey(store, base, path.parts, created);
                                           return ERROR_SUCCESS;
                                       }
                                       opened = openSubkey(store, base, path.parts);
                                       return found(opened) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
                                   });
    if (status != ERROR_SUCCESS)
        return status;
    *result = platform::registry::KeyHandles::instance().add({bound->db, std::move(opened)});
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

/* RegCreateKeyW and RegOpenKeyW: as their Ex forms, but an empty subkey gives back hKey
 * itself. */
LSTATUS openOlderForm(HKEY hKey, LPCWSTR lpSubKey, bool create, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    if (!lpSubKey || !*lpSubKey) {
        if (!platform::registry::isPredefined(hKey)
            && !platform::registry::KeyHandles::instance().find(hKey))
            return ERROR_INVALID_HANDLE;
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    *phkResult = nullptr;
    return openHandle(hKey, lpSubKey, create, phkResult, nullptr);
}

/* Copies data into a caller's buffer of *size bytes, or answers the size needed. */
LSTATUS copyData(const std::vector<BYTE> &data, LPBYTE buffer, LPDWORD size)
{
    if (!size)
        return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(data.size());
    if (buffer) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed != 0)
            std::memcpy(buffer, data.data(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

/* Copies a name with its NUL into a buffer of *chars characters; *chars becomes its length. */
LSTATUS copyName(const std::u16string &name, LPWSTR buffer, LPDWORD chars)
{
    if (name.size() + 1 > *chars)
        return ERROR_MORE_DATA;
    name.copy(buffer, name.size());
    buffer[name.size()] = u'\0';
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

/* Keys have no class here: an empty one, when asked for. */
LSTATUS emptyClass(LPWSTR buffer, LPDWORD chars)
{
    if (!chars)
        return ERROR_SUCCESS;
    if (buffer) {
        if (*chars == 0)
            return ERROR_MORE_DATA;
        buffer[0] = u'\0';
    }
    *chars = 0;
    return ERROR_SUCCESS;
}

void putFileTime(FILETIME *time, int64_t value)
{
    if (!time)
        return;
    time->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
    time->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
}

LSTATUS deleteKey(HKEY hKey, LPCWSTR subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    const KeyPath path = platform::registry::parseKeyPath(subKey);
    if (path.status != ERROR_SUCCESS)
        return path.status;
    return onKey(hKey, Access::Write, [&](KeyStore &store, const KeyRef &base) -> LSTATUS {
        using namespace platform::registry;
        const KeyRef target = openSubkey(store, base, path.parts);
        if (!found(target))
            return ERROR_FILE_NOT_FOUND;
        if (target.merged && target.path.empty())
            return ERROR_ACCESS_DENIED;
        const std::vector<int64_t> copies = existingCopies(store, target);
        for (int64_t copy : copies)
            if (store.isProtected(copy) || store.hasSubkeys(copy))
                return ERROR_ACCESS_DENIED;
        for (int64_t copy : copies)
            store.deleteTree(copy);
        return ERROR_SUCCESS;
    });
}

} // namespace

extern "C" {

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM,
                        const SECURITY_ATTRIBUTES *, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    return guarded(__func__, [&]() -> LSTATUS {
        if (!phkResult || !lpSubKey)
            return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        if ((dwOptions & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE)) != 0)
            return ERROR_INVALID_PARAMETER;
        return openHandle(hKey, lpSubKey, true, phkResult, lpdwDisposition);
    });
}

LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    return guarded(__func__, [&] { return openOlderForm(hKey, lpSubKey, true, phkResult); });
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    return guarded(__func__, [&]() -> LSTATUS {
        if (!phkResult)
            return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        return openHandle(hKey, lpSubKey, false, phkResult, nullptr);
    });
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    return guarded(__func__, [&] { return openOlderForm(hKey, lpSubKey, false, phkResult); });
}

LSTATUS RegCloseKey(HKEY hKey)
{
    return guarded(__func__, [&]() -> LSTATUS {
        if (platform::registry::isPredefined(hKey)
            || platform::registry::KeyHandles::instance().remove(hKey))
            return ERROR_SUCCESS;
        return ERROR_INVALID_HANDLE;
    });
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData)
{
    return guarded(__func__, [&]() -> LSTATUS {
        if (lpReserved || (lpData && !lpcbData))
            return ERROR_INVALID_PARAMETER;
        std::optional<platform::registry::ValueData> value;
        const LSTATUS status
            = onKey(hKey, Access::Read, [&](KeyStore &store, const KeyRef &key) -> LSTATUS {
                  value = store.value(key.ids, valueName(lpValueName));
                  return value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
              });
        if (status != ERROR_SUCCESS)
            return status;
        if (lpType)
            *lpType = value->type;
        return copyData(value->data, lpData, lpcbData);
    });
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE *lpData,
                       DWORD cbData)
{
    return guarded(__func__, [&]() -> LSTATUS {
        if (!lpData && cbData != 0)
            return ERROR_NOACCESS;
        const std::u16string_view name = valueName(lpValueName);
        if (name.size() > platform::registry::kMaxValueNameLength)
            return ERROR_INVALID_PARAMETER;
        return onKey(hKey, Access::Write, [&](KeyStore &store, const KeyRef &key) -> LSTATUS {
            store.setValue(platform::registry::writeCopy(store, key), name, dwType, lpData, cbData);
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     PVOID pvData, LPDWORD pcbData)
{
    return guarded(__func__, [&]() -> LSTATUS {
        const DWORD allowed = dwFlags & RRF_RT_ANY;
        const DWORD capacity = pcbData ? *pcbData : 0;
        const bool expand = (dwFlags & RRF_NOEXPAND) == 0;
        if (allowed == 0 || (dwFlags & RRF_WOW64_MASK) == RRF_WOW64_MASK || (pvData && !pcbData)
            || (allowed != RRF_RT_ANY && (allowed & RRF_RT_REG_EXPAND_SZ) && expand))
            return ERROR_INVALID_PARAMETER;
        const KeyPath path = platform::registry::parseKeyPath(lpSubKey);
        std::optional<platform::registry::ValueData> value;
        LSTATUS status = path.status;
        if (status == ERROR_SUCCESS)
            status = onKey(hkey, Access::Read, [&](KeyStore &store, const KeyRef &base) -> LSTATUS {
                const KeyRef key = platform::registry::openSubkey(store, base, path.parts);
                if (platform::registry::found(key))
                    value = store.value(key.ids, valueName(lpValue));
                return value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
            });
        if (status == ERROR_SUCCESS) {
            value = platform::registry::shapedForGet(std::move(*value), expand);
            status = platform::registry::checkRestriction(dwFlags, *value);
        }
        if (status == ERROR_SUCCESS) {
            if (pdwType)
                *pdwType = value->type;
            status = copyData(value->data, static_cast<LPBYTE>(pvData), pcbData);
        }
        if (status != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) && pvData)
            std::memset(pvData, 0, capacity);
        return status;
    });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    return guarded(__func__, [&]() -> LSTATUS {
        return onKey(hKey, Access::Write, [&](KeyStore &store, const KeyRef &key) -> LSTATUS {
            bool deleted = false;
            for (int64_t copy : platform::registry::existingCopies(store, key))
                deleted = store.deleteValue(copy, valueName(lpValueName)) || deleted;
            return deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    return guarded(__func__, [&]() -> LSTATUS { return deleteKey(hKey, lpSubKey); });
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM, DWORD)
{
    return guarded(__func__, [&]() -> LSTATUS { return deleteKey(hKey, lpSubKey); });
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    return guarded(__func__, [&]() -> LSTATUS {
        const KeyPath path = platform::registry::parseKeyPath(lpSubKey);
        if (path.status != ERROR_SUCCESS)
            return path.status;
        return onKey(hKey, Access::Write, [&](KeyStore &store, const KeyRef &base) -> LSTATUS {
            using namespace platform::registry;
            const KeyRef target = openSubkey(store, base, path.parts);
            if (!found(target))
                return ERROR_FILE_NOT_FOUND;
            const std::vector<int64_t> copies = existingCopies(store, target);
            const bool keepKey = path.parts.empty();
            for (int64_t copy : copies)
                if (keepKey ? copy == kUsersRoot : store.isProtected(copy))
                    return ERROR_ACCESS_DENIED;
            for (int64_t copy : copies) {
                if (keepKey)
                    store.clear(copy);
                else
                    store.deleteTree(copy);
            }
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                      LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                      FILETIME *lpftLastWriteTime)
{
    return guarded(__func__, [&]() -> LSTATUS {
        if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass))
            return ERROR_INVALID_PARAMETER;
        std::optional<platform::registry::SubkeyEntry> entry;
        LSTATUS status
            = onKey(hKey, Access::Read, [&](KeyStore &store, const KeyRef &key) -> LSTATUS {
                  entry = store.subkeyAt(key.ids, dwIndex);
                  return entry ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
              });
        if (status == ERROR_SUCCESS)
            status = copyName(entry->name, lpName, lpcchName);
        if (status == ERROR_SUCCESS)
            status = emptyClass(lpClass, lpcchClass);
        if (status == ERROR_SUCCESS)
            putFileTime(lpftLastWriteTime, entry->written);
        return status;
    });
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    return guarded(__func__, [&]() -> LSTATUS {
        if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
            return ERROR_INVALID_PARAMETER;
        std::optional<platform::registry::NamedValue> value;
        LSTATUS status
            = onKey(hKey, Access::Read, [&](KeyStore &store, const KeyRef &key) -> LSTATUS {
                  value = store.valueAt(key.ids, dwIndex);
                  return value ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
              });
        if (status == ERROR_SUCCESS)
            status = copyName(value->name, lpValueName, lpcchValueName);
        if (status != ERROR_SUCCESS)
            return status;
        if (lpType)
            *lpType = value->type;
        return copyData(value->data, lpData, lpcbData);
    });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, FILETIME *lpftLastWriteTime)
{
    return guarded(__func__, [&]() -> LSTATUS {
        if (lpReserved || (lpClass && !lpcchClass))
            return ERROR_INVALID_PARAMETER;
        platform::registry::KeyInfo info {};
        const LSTATUS status
            = onKey(hKey, Access::Read, [&](KeyStore &store, const KeyRef &key) -> LSTATUS {
                  info = store.info(key.ids);
                  return ERROR_SUCCESS;
              });
        if (status != ERROR_SUCCESS)
            return status;
        for (auto [out, value] : {std::pair {lpcSubKeys, info.subkeys},
                                  {lpcbMaxSubKeyLen, info.maxSubkeyName},
                                  {lpcbMaxClassLen, 0u},
                                  {lpcValues, info.values},
                                  {lpcbMaxValueNameLen, info.maxValueName},
                                  {lpcbMaxValueLen, info.maxValueData},
                                  {lpcbSecurityDescriptor, 0u}})
            if (out)
                *out = value;
        putFileTime(lpftLastWriteTime, info.written);
        return emptyClass(lpClass, lpcchClass);
    });
}

LSTATUS RegFlushKey(HKEY hKey)
{
    return guarded(__func__, [&]() -> LSTATUS {
        return onKey(hKey, Access::Read,
                     [](KeyStore &, const KeyRef &) -> LSTATUS { return ERROR_SUCCESS; });
    });
}

} /* extern "C" */
