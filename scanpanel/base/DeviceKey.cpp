/*
 * The device's identity from its key below the image class key, and the model folder that
 * holds HWProps.ini.
 */
#include <QCoreApplication>
#include <functional>
#include <optional>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "interfaces/hal/ZBRImageClassKey.h"

#include "foundation/util/MakerFolders.h"

#include "scanpanel/base/CKPScannerQTModuleBase.h"

namespace {

platform::UniqueHkey openForReading(HKEY parent, const std::u16string &path)
{
    HKEY key = nullptr;
    // Opens read-only; on any error an empty handle is returned, which callers test as false.
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return platform::UniqueHkey();
    return platform::UniqueHkey(key);
}

/* The text of a value read into a 1024-byte buffer, up to its first zero. */
std::optional<std::u16string> readText(HKEY key, const WCHAR *name)
{
    constexpr DWORD kBufferBytes = 1024;
    // The buffer holds one more unit than the 1024 bytes passed as size, so a value that fills all
    // of them still ends in a zero for c_str. A longer value makes the query fail.
    std::u16string buffer(kBufferBytes / sizeof(WCHAR) + 1, u'\0');
    DWORD size = kBufferBytes;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()),
                         &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    // The text stops at the first zero unit, so a multi-string value yields only its first string.
    return std::u16string(buffer.c_str());
}

/* Walks the image class key's subkeys in enumeration order until visit answers true; ends
 * at the first subkey that cannot be opened (skip: passes it over). */
void forEachDeviceKey(bool skipUnopened,
                      const std::function<bool(const std::u16string &, HKEY)> &visit)
{
    platform::UniqueHkey classKey = openForReading(HKEY_LOCAL_MACHINE, ZBR_IMAGE_CLASS_KEY);
    if (!classKey)
        return;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256] {};
        // 256 characters, terminator included, is the longest name a registry key can have.
        DWORD length = 256;
        // Any failure, including running out of subkeys, ends the walk.
        if (RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr)
            != ERROR_SUCCESS)
            return;
        platform::UniqueHkey device = openForReading(classKey.get(), name);
        if (!device) {
            if (skipUnopened)
                continue;
            return;
        }
        if (visit(name, device.get()))
            return;
    }
}

} // namespace

void CKPScannerQTModuleBase::setGuid(QString &guid)
{
    // The CLSID must be stored first because FindDeviceKey matches against it; the three value
    // reads need the key it finds, and the model folder comes from the HAL model.
    m_strHALClsid = guid.toStdU16String();
    m_strDeviceKey = FindDeviceKey();
    m_strFriendlyName = GetDeviceKeyValue(u"FriendlyName");
    m_strModel = GetDeviceKeyValue(u"HAL_MODEL");
    m_strImageProcessing = GetDeviceKeyValue(u"IMAGE_PROCESSING");
    // A friendly name of Scanner X gives the title Scanner X followed by the translated word
    // Properties.
    m_strSheetTitle = QString::fromStdU16String(m_strFriendlyName) + " "
        + QCoreApplication::translate("KPScannerQTModuleConfigPanel", "Properties");
    m_strModelFolder.clear();
    GetProgramFilesX86Folder(m_strModel, m_strModelFolder);
}

std::u16string CKPScannerQTModuleBase::FindDeviceKey()
{
    std::u16string path;
    forEachDeviceKey(false, [&](const std::u16string &name, HKEY device) {
        // A device with no readable HAL_CLSID gives nullopt, which compares unequal, so it is
        // passed over.
        if (readText(device, u"HAL_CLSID") != m_strHALClsid)
            return false;
        // The path is relative to HKEY_LOCAL_MACHINE, which is the root GetDeviceKeyValue opens it
        // from.
        path = std::u16string(ZBR_IMAGE_CLASS_KEY) + u"\\" + name;
        return true;
    });
    return path;
}

std::u16string CKPScannerQTModuleBase::GetDeviceKeyValue(const std::u16string &name)
{
    // With no device key found, every value reads as empty.
    if (m_strDeviceKey.empty())
        return {};
    platform::UniqueHkey key = openForReading(HKEY_LOCAL_MACHINE, m_strDeviceKey);
    return key ? readText(key.get(), name.c_str()).value_or(std::u16string()) : std::u16string();
}

bool CKPScannerQTModuleBase::IsCombinedDevice()
{
    bool combined = false;
    forEachDeviceKey(true, [&](const std::u16string &, HKEY device) {
        // The walk stops at the first subkey that has this CLSID and a non-empty CombineWith.
        // Unlike FindDeviceKey, it skips subkeys it cannot open.
        combined = readText(device, u"HAL_CLSID") == m_strHALClsid
            && !readText(device, u"CombineWith").value_or(std::u16string()).empty();
        return combined;
    });
    return combined;
}
