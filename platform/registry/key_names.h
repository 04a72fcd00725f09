/*
 * Key and value names: the folded form they are compared and sorted by, and the splitting of
 * key paths. Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/registry/key_names.h is internal to libplatform"
#endif

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::registry {

constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

/* The folded form of a name: ASCII letters upper-cased, as UTF-16 big-endian bytes, so that
 * comparing the bytes compares code units in Windows' order ("_" after "Z", before "a"). */
std::string foldName(std::u16string_view name);

/* A relative key path split at '\'; status is ERROR_SUCCESS or the error the path answers. */
struct KeyPath {
    LSTATUS status;
    std::vector<std::u16string> parts;
};
KeyPath parseKeyPath(LPCWSTR path);

} // namespace platform::registry
