/*
 * registry_writer <index> <count>: one of several processes writing the registry at once.
 * Each round it adds a value to a key all writers share, creates a key of its own with a
 * value, and overwrites one value all writers share. Any failed call ends it with exit 1
 * and the call's result on stderr.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/text/utf.h"

namespace {

bool check(const char *what, LSTATUS status)
{
    if (status != ERROR_SUCCESS)
        std::fprintf(stderr, "registry_writer: %s failed with %d\n", what,
                     static_cast<int>(status));
    return status == ERROR_SUCCESS;
}

bool setDword(HKEY key, const std::u16string &name, DWORD value)
{
    return check("RegSetValueExW",
                 RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE *>(&value), sizeof value));
}

platform::UniqueHkey create(const std::u16string &path)
{
    HKEY key = nullptr;
    check("RegCreateKeyExW",
          RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr));
    return platform::UniqueHkey(key);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const int index = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const std::u16string writer = platform::toUtf16(std::to_string(index));
    for (int round = 0; round < count; ++round) {
        const std::u16string item = platform::toUtf16(std::to_string(round));
        const platform::UniqueHkey shared = create(u"SOFTWARE\\Stress\\Shared");
        const platform::UniqueHkey own
            = create(u"SOFTWARE\\Stress\\Writer" + writer + u"\\Item" + item);
        if (!shared || !own
            || !setDword(shared.get(), u"w" + writer + u"_" + item, static_cast<DWORD>(round))
            || !setDword(own.get(), u"Round", static_cast<DWORD>(round))
            || !setDword(shared.get(), u"Last", static_cast<DWORD>(index)))
            return 1;
    }
    return 0;
}
