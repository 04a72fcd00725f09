/*
 * Small helpers for the registry tests: keys owned by UniqueHkey, values as byte vectors.
 */
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"

namespace registry_test {

using Bytes = std::vector<BYTE>;

// Each UTF-16 unit becomes two bytes, low byte first, with no terminator added; for example u"ab"
// gives {0x61, 0, 0x62, 0}.
inline Bytes bytesOf(std::u16string_view text)
{
    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

/* Text with its NUL, as a string value is normally stored. */
inline Bytes stringValue(std::u16string_view text)
{
    // The two zero bytes appended below are one UTF-16 NUL, so u"ab" gives six bytes in all.
    Bytes bytes = bytesOf(text);
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// Little-endian, the byte order REG_DWORD data uses: 0x12345678 gives {0x78, 0x56, 0x34, 0x12}.
inline Bytes dwordValue(DWORD value)
{
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

// Creates the key or opens it with full access. A failing status is recorded as a non-fatal test
// failure, and the returned owner wraps whatever handle the call left.
inline platform::UniqueHkey createKey(HKEY root, const char16_t *path)
{
    HKEY key = nullptr;
    const LSTATUS status
        = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS);
    return platform::UniqueHkey(key);
}

// Opens for reading only. The expected argument lets a test check a failing open, such as
// ERROR_FILE_NOT_FOUND, through the same helper.
inline platform::UniqueHkey openKey(HKEY root, const char16_t *path,
                                    LSTATUS expected = ERROR_SUCCESS)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(root, path, 0, KEY_READ, &key), expected);
    return platform::UniqueHkey(key);
}

inline LSTATUS setValue(HKEY key, const char16_t *name, DWORD type, const Bytes &data)
{
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// One read-back: the status of the last query, the reported type, and the bytes that query
// actually returned.
struct Stored {
    LSTATUS status;
    DWORD type;
    Bytes data;
};

/* A value read back with RegQueryValueExW, sized by a first size query. */
inline Stored queryValue(HKEY key, const char16_t *name)
{
    Stored stored {ERROR_SUCCESS, REG_NONE, {}};
    DWORD size = 0;
    stored.status = RegQueryValueExW(key, name, nullptr, &stored.type, nullptr, &size);
    // When the value is missing, the first status is returned and data stays empty.
    if (stored.status != ERROR_SUCCESS)
        return stored;
    // The buffer is one byte beyond the reported size. After the second call, data is cut to the
    // count that call wrote, so a 4-byte value ends with data.size() equal to 4.
    stored.data.resize(size + 1);
    DWORD capacity = static_cast<DWORD>(stored.data.size());
    stored.status
        = RegQueryValueExW(key, name, nullptr, &stored.type, stored.data.data(), &capacity);
    stored.data.resize(capacity);
    return stored;
}

/* The names of the subkeys, in enumeration order. */
inline std::vector<std::u16string> subkeyNames(HKEY key)
{
    std::vector<std::u16string> names;
    WCHAR name[256];
    for (DWORD index = 0;; ++index) {
        // The count is reset each round because the call replaces it with the length of the name
        // it wrote, without the NUL.
        DWORD chars = 256;
        const LSTATUS status
            = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        // Any status other than success ends the list, and only ERROR_NO_MORE_ITEMS passes the
        // check. So a subkey name longer than 255 characters shows up as a test failure.
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, chars);
    }
}

/* The names of the values, in enumeration order. */
inline std::vector<std::u16string> valueNames(HKEY key)
{
    std::vector<std::u16string> names;
    // 16384 units hold the longest value name, 16383 characters, plus its NUL.
    std::u16string name(16384, u'\0');
    for (DWORD index = 0;; ++index) {
        DWORD chars = static_cast<DWORD>(name.size());
        const LSTATUS status
            = RegEnumValueW(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name.data(), chars);
    }
}

} // namespace registry_test
