/*
 * Service check and service texts.
 */
#include "foundation/util/ServiceUtil.h"

#include <array>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "foundation/util/CoInstallerLog.h"
#include "foundation/util/StringUtil.h"

namespace {

constexpr std::array<const WCHAR *, 8> kStateFormats = {
    nullptr,
    u"SERVICE_STOPPED %08X",
    u"SERVICE_START_PENDING %08X",
    u"SERVICE_STOP_PENDING %08X",
    u"SERVICE_RUNNING %08X",
    u"SERVICE_CONTINUE_PENDING %08X",
    u"SERVICE_PAUSE_PENDING %08X",
    u"SERVICE_PAUSED %08X",
};

constexpr std::array<const WCHAR *, 5> kStartTypeFormats = {
    u"SERVICE_BOOT_START %08X",   u"SERVICE_SYSTEM_START %08X", u"SERVICE_AUTO_START %08X",
    u"SERVICE_DEMAND_START %08X", u"SERVICE_DISABLED %08X",
};

template<size_t N>
std::u16string valueText(const std::array<const WCHAR *, N> &formats, DWORD value)
{
    const WCHAR *format = value < N ? formats[value] : nullptr;
    return FormatString(format ? format : u"Undefine %08X", value);
}

} /* namespace */

bool IsServiceInstalled(const std::u16string &serviceName)
{
    const std::u16string keyName = u"SYSTEM\\CurrentControlSet\\services\\" + serviceName;
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &opened);
    const platform::UniqueHkey key(status == ERROR_SUCCESS ? opened : nullptr);
    if (key)
        return true;
    PrintCoInstallerLog(u"The service %s is not installed", serviceName.c_str());
    return false;
}

std::u16string ServiceStateText(DWORD state)
{
    return valueText(kStateFormats, state);
}

std::u16string ServiceStartTypeText(DWORD startType)
{
    return valueText(kStartTypeFormats, startType);
}
