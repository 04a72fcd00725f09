/*
 * The firmware updater's per-user choice whether it may ask about new firmware, kept under
 * the updater's own key in HKCU.
 */
#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "foundation/trace/FuncTrace.h"

#include "scanpanel/base/CKPScannerQTModuleBase.h"

namespace {

/* 2: the updater must not ask. */
constexpr DWORD kNotAsking = 2;

/* The updater's name for the device: the friendly name without its " #n" instance suffix. */
std::u16string updaterDeviceName(const std::u16string &friendlyName)
{
    const size_t hash = friendlyName.find(u'#');
    if (hash == std::u16string::npos || hash < 2)
        return friendlyName;
    return friendlyName.substr(0, hash - 1);
}

std::u16string updaterKey(const std::u16string &friendlyName)
{
    return u"Software\\Pelmora\\FWUpdater\\" + updaterDeviceName(friendlyName);
}

} // namespace

bool CKPScannerQTModuleBase::GetFirmwareUpdateAsking()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, updaterKey(m_strFriendlyName).c_str(), u"NotAsking",
                     RRF_RT_REG_DWORD, &type, &value, &size)
        != ERROR_SUCCESS)
        value = 0;
    return value != kNotAsking;
}

void CKPScannerQTModuleBase::setNotAsking(int value)
{
    FUNC_TRACE(u"zbrfwupdater::setNotAsking");
    FUNC_TRACE_PRINT(u"Value: %d", value);
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, updaterKey(m_strFriendlyName).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &created, nullptr)
        != ERROR_SUCCESS)
        return;
    const platform::UniqueHkey key(created);
    const DWORD notAsking = static_cast<DWORD>(value);
    RegSetValueExW(key.get(), u"NotAsking", 0, REG_DWORD,
                   reinterpret_cast<const BYTE *>(&notAsking), sizeof(notAsking));
}
