/*
 * Reading back what a registration wrote: whether a key exists and a key's string values.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

namespace inproc_test {

inline bool KeyExists(HKEY hRoot, const std::u16string &strSubKey)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(hRoot, strSubKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

/* A string value; nullptr names the default value. */
inline std::optional<std::u16string> StringValue(HKEY hRoot, const std::u16string &strSubKey,
                                                 const WCHAR *strName = nullptr)
{
    std::vector<WCHAR> buffer(1024);
    DWORD cb = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
    if (RegGetValueW(hRoot, strSubKey.c_str(), strName, RRF_RT_REG_SZ, nullptr, buffer.data(), &cb)
        != ERROR_SUCCESS)
        return std::nullopt;
    return std::u16string(buffer.data());
}

} // namespace inproc_test
