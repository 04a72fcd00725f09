#include "peers/devicekeys/InstalledDevices.h"

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

namespace devicekeys {

namespace {

/* A class id as registry text; empty when the value is missing or longer than one. */
std::u16string classValue(HKEY classKey, const std::u16string &subkey, const WCHAR *name)
{
    WCHAR text[64] {};
    DWORD size = sizeof text - sizeof(WCHAR);
    if (RegGetValueW(classKey, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size)
        != ERROR_SUCCESS)
        return {};
    return text;
}

std::optional<InstalledDevice> readDevice(HKEY classKey, const std::u16string &subkey, Needs needs)
{
    InstalledDevice device {subkey, classValue(classKey, subkey, u"HAL_CLSID"),
                            classValue(classKey, subkey, u"INPROC_CLSID")};
    if (device.halClass.empty() || (needs == Needs::BothClasses && device.inprocClass.empty()))
        return std::nullopt;
    return device;
}

} // namespace

std::optional<InstalledDevice> findInstalledDevice(const std::u16string &subkey, Needs needs)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZBR_IMAGE_CLASS_KEY, 0, KEY_READ, &opened)
        != ERROR_SUCCESS)
        return std::nullopt;
    const platform::UniqueHkey classKey(opened);
    if (!subkey.empty())
        return readDevice(classKey.get(), subkey, needs);
    std::optional<InstalledDevice> found;
    WCHAR name[256];
    for (DWORD index = 0; !found; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr)
            != ERROR_SUCCESS)
            break;
        found = readDevice(classKey.get(), std::u16string(name, length), needs);
    }
    return found;
}

} // namespace devicekeys
