/*
 * Service check, stop and service texts.
 */
#include "foundation/util/ServiceUtil.h"

#include <array>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/unique_handle.h"
#include "platform/base/winerror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/service/unique_sc_handle.h"
#include "platform/service/winsvc.h"

#include "foundation/util/CoInstallerLog.h"
#include "foundation/util/Privileges.h"
#include "foundation/util/StringUtil.h"
#include "foundation/util/WaitWithMessageLoop.h"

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

constexpr DWORD kStopTimeoutMs = 15000;
constexpr DWORD kStopPollMs = 1000;

using platform::UniqueScHandle;

bool pendingOrRunning(DWORD state)
{
    return state >= SERVICE_START_PENDING && state <= SERVICE_PAUSE_PENDING;
}

void logStartType(SC_HANDLE service, const std::u16string &serviceName)
{
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    auto *config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    if (needed >= sizeof(QUERY_SERVICE_CONFIGW)
        && QueryServiceConfigW(service, config, needed, &needed))
        PrintCoInstallerLog(u"StopService QueryServiceConfig %s ServiceType: %s",
                            serviceName.c_str(), ServiceStartTypeText(config->dwStartType).c_str());
}

template<size_t N>
std::u16string valueText(const std::array<const WCHAR *, N> &formats, DWORD value)
{
    const WCHAR *format = value < N ? formats[value] : nullptr;
    return FormatString(format ? format : u"Undefine %08X", value);
}

} // namespace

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

bool StopService(const std::u16string &serviceName)
{
    PrintCoInstallerLog(u"Attempt to stop service %s", serviceName.c_str());
    if (!IsServiceInstalled(serviceName))
        return false;
    const UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        PrintCoInstallerLog(u"Failed to open service manager with error %08X", GetLastError());
        return false;
    }
    const UniqueScHandle service(
        OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
    if (!service) {
        PrintCoInstallerLog(u"Failed to open Service %s with error %08X", serviceName.c_str(),
                            GetLastError());
        return false;
    }
    logStartType(service.get(), serviceName);

    SERVICE_STATUS stopStatus;
    ControlService(service.get(), SERVICE_CONTROL_STOP, &stopStatus);
    const DWORD start = GetTickCount();
    DWORD lastState = 0;
    bool forced = false;
    SERVICE_STATUS_PROCESS status;
    DWORD needed = 0;
    while (QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                reinterpret_cast<LPBYTE>(&status), sizeof(status), &needed)) {
        lastState = status.dwCurrentState;
        const DWORD elapsed = GetTickCount() - start;
        PrintCoInstallerLog(
            u"StopService-QueryServiceStatusEx: %s state: %s (dwCurrent-dwStart):%i dwTimeOut:%i",
            serviceName.c_str(), ServiceStateText(lastState).c_str(), static_cast<int>(elapsed),
            static_cast<int>(kStopTimeoutMs));
        if (elapsed >= kStopTimeoutMs) {
            PrintCoInstallerLog(u"StopService %s  TimeOut", serviceName.c_str());
            KillTheProcess(status.dwProcessId);
            forced = true;
            break;
        }
        if (!pendingOrRunning(lastState))
            break;
        const platform::UniqueKernelHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        WaitWithMessageLoop(never.get(), kStopPollMs);
    }
    PrintCoInstallerLog(u"StopService-QueryServiceStatusEx: %s state: %s", serviceName.c_str(),
                        ServiceStateText(lastState).c_str());
    return !forced && lastState == SERVICE_STOPPED;
}

std::u16string ServiceStateText(DWORD state)
{
    return valueText(kStateFormats, state);
}

std::u16string ServiceStartTypeText(DWORD startType)
{
    return valueText(kStartTypeFormats, startType);
}
