/*
 * The registration of a module's compiled-in resources. Only the code that
 * scanstack_add_resources() generates uses it: one ResourceTable object per generated file,
 * living in the module whose resources it lists, registers the table when the module is
 * mapped and withdraws it when the module goes. The module is found from the table's own
 * address, so each module registers under its own handle.
 */
#pragma once

#include <cstddef>

#include "platform/base/wintypes.h"

namespace platform::module {

/* A type or a name: a string (text not NULL) or a number. */
struct ResourceKey {
    const char16_t *text;
    WORD id;
};

struct ResourceEntry {
    ResourceKey type;
    ResourceKey name;
    const unsigned char *begin;
    const unsigned char *end;
};

PLATFORM_API void registerResources(const ResourceEntry *entries, size_t count);
PLATFORM_API void unregisterResources(const ResourceEntry *entries);

/* Owns the registration of one static table of the module it is compiled into; made and
 * destroyed by the module's static initialisation and finalisation. */
class ResourceTable
{
public:
    template<size_t N> explicit ResourceTable(const ResourceEntry (&entries)[N]) : entries_(entries)
    {
        registerResources(entries, N);
    }
    ~ResourceTable() { unregisterResources(entries_); }
    ResourceTable(const ResourceTable &) = delete;
    ResourceTable &operator=(const ResourceTable &) = delete;

private:
    const ResourceEntry *entries_;
};

} // namespace platform::module
