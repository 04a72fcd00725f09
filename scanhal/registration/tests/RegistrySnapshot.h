/*
 * Every key and value under a root as one sorted map, so two moments of the registry can be
 * compared whole.
 */
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/unique_hkey.h"

namespace hal_test {

struct SnapshotValue {
    DWORD type;
    std::vector<BYTE> bytes;
    bool operator==(const SnapshotValue &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const SnapshotValue &value)
{
    return out << "type " << value.type << ", " << value.bytes.size() << " bytes";
}

/* Keys map to an empty value list entry "<key>\" so that empty keys count too. */
using RegistrySnapshot = std::map<std::string, SnapshotValue>;

inline void SnapshotKey(HKEY key, const std::string &path, RegistrySnapshot &snapshot)
{
    snapshot[path + "\\"] = {};
    WCHAR name[16384];
    for (DWORD i = 0;; ++i) {
        DWORD chars = 16384;
        DWORD type = 0;
        BYTE data[4096];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        snapshot[path + "\\:" + std::string(name, name + chars)]
            = {type, std::vector<BYTE>(data, data + size)};
    }
    for (DWORD i = 0;; ++i) {
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr)
            != ERROR_SUCCESS)
            break;
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS)
            continue;
        platform::UniqueHkey owned(child);
        SnapshotKey(child, path + "\\" + std::string(name, name + chars), snapshot);
    }
}

/* HKEY_LOCAL_MACHINE and HKEY_USERS, where every other root lives. */
inline RegistrySnapshot SnapshotRegistry()
{
    RegistrySnapshot snapshot;
    SnapshotKey(HKEY_LOCAL_MACHINE, "HKLM", snapshot);
    SnapshotKey(HKEY_USERS, "HKU", snapshot);
    return snapshot;
}

} // namespace hal_test
