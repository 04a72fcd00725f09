/*
 * What the reg commands share: key names as typed on the command line, and reading a key's
 * subkeys and values through the registry functions.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/winreg.h"

namespace regtool {

/* A key named in full: a predefined root (short or long name, any case) and a path. */
struct KeyName {
    HKEY root;
    std::u16string rootName; /* always the long name, e.g. HKEY_LOCAL_MACHINE */
    std::u16string path; /* below the root, without leading or trailing '\' */

    std::u16string full() const { return path.empty() ? rootName : rootName + u'\\' + path; }
    KeyName child(const std::u16string &name) const;
};

std::optional<KeyName> parseKeyName(std::u16string_view text);

struct Value {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

/* The subkey names and the values of an opened key, in the registry's order. */
LSTATUS listSubkeys(HKEY key, std::vector<std::u16string> &names);
LSTATUS listValues(HKEY key, std::vector<Value> &values);

/* Text as UTF-16LE bytes (no NUL added), and such bytes as text (an odd last byte is
 * dropped). */
std::vector<BYTE> wideBytes(std::u16string_view text);
std::u16string wideText(const BYTE *data, size_t size);

/* The message reg prints for a registry error. */
std::string errorText(LSTATUS status);

} // namespace regtool
