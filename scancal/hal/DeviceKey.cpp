/*
 * The device key look-up of the calibration tool.
 */
#include "scancal/hal/DeviceKey.h"

#include <array>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "interfaces/hal/ZBRImageClassKey.h"

#include "foundation/util/MakerFolders.h"

namespace scancal {

namespace {

// Longest registry string read, in characters.
constexpr DWORD kMaxValueChars = 512;

/* A REG_SZ value of at most kMaxValueChars characters. */
std::optional<std::u16string> readString(HKEY key, const WCHAR *name)
{
    // The extra zeroed element lies outside the size given to the query, so the text stays
    // terminated even when the value fills all kMaxValueChars characters.
    std::array<WCHAR, kMaxValueChars + 1> buffer {};
    DWORD type = 0;
    DWORD size = kMaxValueChars * sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &size)
            != ERROR_SUCCESS
        || type != REG_SZ)
        return std::nullopt;
    return std::u16string(buffer.data());
}

/* Fills the values in their order; false at the first that cannot be read. */
bool readValues(HKEY key, DeviceKeyValues &values)
{
    // Read in this order; the first value that cannot be read stops the loop and leaves every
    // later field empty.
    const std::pair<const WCHAR *, std::u16string *> order[] = {
        {u"HAL_CLSID", &values.halClsid}, {u"INPROC_CLSID", &values.inprocClsid},
        {u"HAL_MODEL", &values.halModel}, {u"FriendlyName", &values.friendlyName},
        {u"Vendor", &values.vendor},      {u"CONFIG_UI", &values.configUi},
    };
    for (const auto &[name, target] : order) {
        const std::optional<std::u16string> text = readString(key, name);
        if (!text)
            return false;
        *target = *text;
    }
    return true;
}

} // namespace

std::optional<DeviceKeyValues> FindDeviceKey(const std::u16string &symbolicName)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZBR_IMAGE_CLASS_KEY, 0, KEY_READ, &opened)
        != ERROR_SUCCESS)
        return std::nullopt;
    const platform::UniqueHkey classKey(opened);
    // Subkeys are walked by index until RegEnumKeyExW fails, which ends the search with nullopt; a
    // subkey that cannot be opened is skipped.
    for (DWORD index = 0;; ++index) {
        std::array<WCHAR, 256> subkey {};
        // The length is in characters and, on return, holds the name's length.
        DWORD length = static_cast<DWORD>(subkey.size());
        if (RegEnumKeyExW(classKey.get(), index, subkey.data(), &length, nullptr, nullptr, nullptr,
                          nullptr)
            != ERROR_SUCCESS)
            return std::nullopt;
        HKEY device = nullptr;
        if (RegOpenKeyExW(classKey.get(), subkey.data(), 0, KEY_READ, &device) != ERROR_SUCCESS)
            continue;
        const platform::UniqueHkey deviceKey(device);
        // A subkey without a readable SymbolicName gives nullopt, which never equals the name
        // searched for.
        if (readString(deviceKey.get(), u"SymbolicName") != symbolicName)
            continue;
        DeviceKeyValues values;
        // The first matching subkey wins; fields that readValues could not fill stay empty, and
        // Initialize then fails on an empty CLSID.
        readValues(deviceKey.get(), values);
        return values;
    }
}

std::u16string ShortDeviceName(const std::u16string &friendlyName)
{
    const size_t hash = friendlyName.find(u'#');
    // With no '#', or one in the first two characters, the whole name is kept.
    if (hash == std::u16string::npos || hash < 2)
        return friendlyName;
    // Also drops the character just before the '#': "Scanner #2" has '#' at index 8 and gives
    // "Scanner".
    return friendlyName.substr(0, hash - 1);
}

std::u16string PluginPath(const std::u16string &configUi, const std::u16string &halModel)
{
    // A value containing a slash or backslash is taken as the full path.
    if (configUi.find_first_of(u"\\/") != std::u16string::npos)
        return configUi;
    std::u16string folder;
    // An empty path is returned when the folder cannot be found, and LoadPlugin rejects it.
    if (!GetProgramFilesX86Folder(halModel, folder))
        return {};
    // Joined with no separator, so the folder text must already end in one.
    return folder + configUi;
}

} // namespace scancal
