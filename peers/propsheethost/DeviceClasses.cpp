/*
 * The device key look-up over the registry.
 */
#include "peers/propsheethost/DeviceClasses.h"

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"

namespace propsheethost {

namespace {

const std::u16string kImageClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

std::u16string readText(const std::u16string &key, const char16_t *name)
{
    WCHAR text[512] {};
    // The size is in bytes. A value longer than the buffer makes the read fail, and that gives an
    // empty string just as a missing value does.
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size)
        != ERROR_SUCCESS)
        return {};
    return text;
}

std::optional<DeviceClasses> readClasses(const std::u16string &subkey)
{
    const std::u16string key = kImageClassKey + u"\\" + subkey;
    DeviceClasses classes {subkey, readText(key, u"INPROC_CLSID"), readText(key, u"HAL_CLSID")};
    // An empty value counts as missing, so a key qualifies only when both classes have text.
    if (classes.inprocClsid.empty() || classes.halClsid.empty())
        return std::nullopt;
    return classes;
}

} // namespace

std::optional<DeviceClasses> findDeviceClasses(const std::u16string &subkey)
{
    // A named subkey is read on its own; when it lacks a class, no search follows.
    if (!subkey.empty())
        return readClasses(subkey);
    HKEY imageClass = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClassKey.c_str(), 0, KEY_READ, &imageClass)
        != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<DeviceClasses> found;
    WCHAR name[256];
    // The loop ends at the first subkey with both classes, or at the first enumeration error,
    // which includes running out of subkeys.
    for (DWORD index = 0; !found; ++index) {
        // RegEnumKeyExW overwrites the length with the name's length, so it is reset each round.
        DWORD length = 256;
        if (RegEnumKeyExW(imageClass, index, name, &length, nullptr, nullptr, nullptr, nullptr)
            != ERROR_SUCCESS)
            break;
        found = readClasses(std::u16string(name, length));
    }
    RegCloseKey(imageClass);
    return found;
}

} // namespace propsheethost
