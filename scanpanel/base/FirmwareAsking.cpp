/*
 * The firmware updater's per-user choice whether it may ask about new firmware, kept under
 * the updater's own key in HKCU.
 *
 * Decision: NotAsking is read as an integer whatever form the updater stored it in (a DWORD,
 * a QWORD, text or binary), as the updater's own settings reader does; reading only a DWORD
 * would ignore a "2" stored as text and ask again. That reader takes binary data as UTF-16
 * text of all its bytes, a zero unit included.
 */
#include <QString>
#include <cstring>
#include <vector>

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

/* The value as an integer: 0 when missing or not a number. */
long long readNotAsking(const std::u16string &key)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), u"NotAsking", RRF_RT_ANY, &type, nullptr,
                     &size)
            != ERROR_SUCCESS
        || size == 0)
        return 0;
    std::vector<BYTE> data(size);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), u"NotAsking", RRF_RT_ANY, &type, data.data(),
                     &size)
        != ERROR_SUCCESS)
        return 0;
    if (type == REG_DWORD && size >= sizeof(DWORD)) {
        DWORD value = 0;
        std::memcpy(&value, data.data(), sizeof(value));
        return value;
    }
    if (type == REG_QWORD && size >= sizeof(unsigned long long)) {
        unsigned long long value = 0;
        std::memcpy(&value, data.data(), sizeof(value));
        return static_cast<long long>(value);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_BINARY)
        return 0;
    std::u16string text(size / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
    if (type != REG_BINARY)
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return QString::fromUtf16(text.data(), static_cast<int>(text.size())).trimmed().toLongLong();
}

} // namespace

bool CKPScannerQTModuleBase::GetFirmwareUpdateAsking()
{
    return readNotAsking(updaterKey(m_strFriendlyName)) != kNotAsking;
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
