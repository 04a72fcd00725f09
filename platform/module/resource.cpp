/*
 * The per-module resource tables. The registry is never destroyed: modules withdraw their
 * tables from their own static destructors, which at process exit may run after ours.
 */
#include "platform/module/resource.h"

#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/module/loaded_modules.h"
#include "platform/module/resource_registry.h"
#include "platform/text/ascii_case.h"

PLATFORM_LOG_CATEGORY(Resource, "Platform.Resource")

using platform::module::ResourceEntry;
using platform::module::ResourceKey;
using namespace platform::module::detail;

namespace {

struct Table {
    const ResourceEntry *entries;
    size_t count;
};

struct Registry {
    std::mutex lock;
    std::map<HMODULE, std::vector<Table>> tables;
};

Registry &registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

bool matches(const ResourceKey &key, LPCWSTR wanted)
{
    if (IS_INTRESOURCE(wanted))
        return !key.text && key.id == (reinterpret_cast<ULONG_PTR>(wanted) & 0xFFFF);
    return key.text && platform::equalsNoCase<char16_t>(key.text, wanted);
}

/* The registered entry behind an HRSRC; the caller holds the registry lock. */
const ResourceEntry *entryLocked(const Registry &r, HRSRC handle)
{
    const auto *wanted = reinterpret_cast<const ResourceEntry *>(handle);
    for (const auto &[module, tables] : r.tables)
        for (const Table &table : tables)
            for (size_t i = 0; i < table.count; ++i)
                if (&table.entries[i] == wanted)
                    return wanted;
    return nullptr;
}

std::optional<ResourceEntry> entryOf(HRSRC handle)
{
    Registry &r = registry();
    std::lock_guard lock(r.lock);
    if (const ResourceEntry *entry = entryLocked(r, handle))
        return *entry;
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
}

} // namespace

namespace platform::module {

void registerResources(const ResourceEntry *entries, size_t count)
{
    const HMODULE module = moduleContaining(entries);
    if (!module) {
        PLOG(Resource, Error) << "resource table at " << entries << " lies in no module";
        return;
    }
    Registry &r = registry();
    std::lock_guard lock(r.lock);
    r.tables[module].push_back(Table {entries, count});
}

void unregisterResources(const ResourceEntry *entries)
{
    Registry &r = registry();
    std::lock_guard lock(r.lock);
    for (auto module = r.tables.begin(); module != r.tables.end(); ++module) {
        std::vector<Table> &tables = module->second;
        if (std::erase_if(tables,
                          [entries](const Table &table) { return table.entries == entries; })) {
            if (tables.empty())
                r.tables.erase(module);
            return;
        }
    }
}

} // namespace platform::module

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    if (!lpName || !lpType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HMODULE module = hModule ? hModule : executableModule();
    {
        Registry &r = registry();
        std::lock_guard lock(r.lock);
        const auto found = r.tables.find(module);
        if (found != r.tables.end()) {
            bool typeSeen = false;
            for (const Table &table : found->second) {
                for (size_t i = 0; i < table.count; ++i) {
                    const ResourceEntry &entry = table.entries[i];
                    if (!matches(entry.type, lpType))
                        continue;
                    typeSeen = true;
                    if (matches(entry.name, lpName))
                        return reinterpret_cast<HRSRC>(const_cast<ResourceEntry *>(&entry));
                }
            }
            SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
            return nullptr;
        }
    }
    SetLastError(findModule(module) ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo)
{
    const std::optional<ResourceEntry> entry = entryOf(hResInfo);
    return entry ? const_cast<unsigned char *>(entry->begin) : nullptr;
}

LPVOID LockResource(HGLOBAL hResData)
{
    return hResData;
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo)
{
    const std::optional<ResourceEntry> entry = entryOf(hResInfo);
    return entry ? static_cast<DWORD>(entry->end - entry->begin) : 0;
}

BOOL FreeResource(HGLOBAL)
{
    return FALSE;
}
