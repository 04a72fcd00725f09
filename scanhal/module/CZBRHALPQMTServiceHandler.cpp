/*
 * The service control handler of the HAL: its registration, the controls, and the device,
 * power and session events that it hands to the scanner objects.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/device/setupapi.h"
#include "platform/kernel/consoleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/module/library.h"
#include "platform/service/service_events.h"
#include "platform/text/ascii_case.h"
#include "platform/text/wcs.h"

#include "foundation/trace/FuncTrace.h"

#include "scanhal/module/CZBRHALPQMTServiceModule.h"
#include "scanhal/module/HALDeviceKey.h"
#include "scanhal/scanner/ZBRHALEvents.h"
#include "scanhal/serial/FindUsbSerialNumber.h"
#include "scanhal/serial/UsbDeviceIds.h"

namespace {

constexpr DWORD kAcceptedControls = 0xE7;

using RegisterServiceCtrlHandlerExProc
    = SERVICE_STATUS_HANDLE (*)(LPCWSTR, LPHANDLER_FUNCTION_EX, LPVOID);
using RegisterDeviceNotificationProc = HDEVNOTIFY (*)(HANDLE, LPVOID, DWORD);
using UnregisterDeviceNotificationProc = BOOL (*)(HDEVNOTIFY);

// Looks the symbol up only in a module that is already loaded; it never loads the library. Null
// when the module is absent or lacks the symbol, and every caller treats null as a failed
// registration.
template<typename Proc> Proc Bind(const char16_t *library, const char *name)
{
    const HMODULE module = GetModuleHandleW(library);
    return module ? reinterpret_cast<Proc>(GetProcAddress(module, name)) : nullptr;
}

// lpContext is the module pointer that RegisterHandlers passes at registration. All four
// arguments, the context included, go on to the module's HandlerEx unchanged.
DWORD HandlerExEntry(DWORD dwOpcode, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext)
{
    return static_cast<CZBRHALPQMTServiceModule *>(lpContext)->HandlerEx(dwOpcode, dwEventType,
                                                                         lpEventData, lpContext);
}

/* The module whose console handler is registered: one per process. Its lock is held for
 * each event, so a module that unregisters waits for the event in progress before it goes. */
std::mutex g_csConsoleModule;
// Null while no module is registered. Set before SetConsoleCtrlHandler and cleared after its
// removal, both under g_csConsoleModule.
CZBRHALPQMTServiceModule *g_pConsoleModule = nullptr;

// Returning FALSE when no module is set lets the console's next handler take the event.
BOOL WINAPI ConsoleHandlerEntry(DWORD dwCtrlType)
{
    std::lock_guard lock(g_csConsoleModule);
    return g_pConsoleModule ? g_pConsoleModule->ConsoleHandlerRoutine(dwCtrlType) : FALSE;
}

// text is logged for each matched event. notify decides whether the scanner objects also hear of
// it.
struct SessionEvent {
    DWORD eventType;
    bool notify;
    const char16_t *text;
};

// A session event type missing from the table is neither logged nor forwarded. Type 3 only logs
// "WTS_REMOTE_CONNECT"; type 5 forwards and then logs.
constexpr SessionEvent kSessionEvents[] = {
    {1, true, u"WTS_CONSOLE_CONNECT"}, {2, true, u"WTS_CONSOLE_DISCONNECT"},
    {3, false, u"WTS_REMOTE_CONNECT"}, {4, false, u"WTS_REMOTE_DISCONNECT"},
    {5, true, u"WTS_SESSION_LOGON"},   {6, true, u"WTS_SESSION_LOGOFF"},
    {7, true, u"WTS_SESSION_LOCK"},    {8, true, u"WTS_SESSION_UNLOCK"},
};

// Matches only the exact spellings "USB" and "usb", so a name holding "Usb" alone does not count.
bool ContainsUsb(const std::u16string &name)
{
    return name.find(u"USB") != std::u16string::npos || name.find(u"usb") != std::u16string::npos;
}

} // namespace

// Binds at every call, so a null return can mean user32 is not loaded as well as a refused
// registration.
HDEVNOTIFY CZBRHALPQMTServiceModule::RegisterDeviceNotification(HANDLE hRecipient,
                                                                LPVOID NotificationFilter,
                                                                DWORD Flags)
{
    FUNC_TRACE(u"CZBRHALServiceModuleT::RegisterDeviceNotification");
    FUNC_TRACE_PRINT(u"HANDLE hRecipient = 0x%08X, LPVOID NotificationFilter = 0x%08X, "
                     u"DWORD Flags = 0x%08X",
                     static_cast<DWORD>(reinterpret_cast<uintptr_t>(hRecipient)),
                     static_cast<DWORD>(reinterpret_cast<uintptr_t>(NotificationFilter)), Flags);
    const auto proc
        = Bind<RegisterDeviceNotificationProc>(u"user32.dll", "RegisterDeviceNotificationW");
    return proc ? proc(hRecipient, NotificationFilter, Flags) : nullptr;
}

BOOL CZBRHALPQMTServiceModule::UnregisterDeviceNotification(HDEVNOTIFY Handle)
{
    FUNC_TRACE(u"CZBRHALServiceModuleT::UnregisterDeviceNotification");
    FUNC_TRACE_PRINT(u"HDEVNOTIFY Handle = 0x%08X",
                     static_cast<DWORD>(reinterpret_cast<uintptr_t>(Handle)));
    const auto proc
        = Bind<UnregisterDeviceNotificationProc>(u"user32.dll", "UnregisterDeviceNotification");
    return proc ? proc(Handle) : 0;
}

// The service handler comes first because its status handle is the recipient of the device
// notifications. Returns 1 only when the service handler, the console handler and the image-class
// notification all register. Otherwise it logs which one failed and returns 0.
int CZBRHALPQMTServiceModule::RegisterHandlers()
{
    FUNC_TRACE(u"CZBRHALServiceModuleT::RegisterHandlers");
    m_hDevNotify = nullptr;
    m_status.dwControlsAccepted = kAcceptedControls;

    const auto registerHandler
        = Bind<RegisterServiceCtrlHandlerExProc>(u"ADVAPI32.DLL", "RegisterServiceCtrlHandlerExW");
    m_hServiceStatus = registerHandler
        ? registerHandler(m_instance.serviceName.c_str(), HandlerExEntry, this)
        : nullptr;
    if (!m_hServiceStatus) {
        LogEvent(u"HandlerEx is not installed");
        return 0;
    }

    // A second call keeps the console handler already in place. The global is set before the
    // handler is installed, so an event that arrives at once finds the module.
    if (!m_bConsoleHandler) {
        {
            std::lock_guard lock(g_csConsoleModule);
            g_pConsoleModule = this;
        }
        m_bConsoleHandler = SetConsoleCtrlHandler(ConsoleHandlerEntry, TRUE);
    }
    // Clearing the global after a failed install makes ConsoleHandlerEntry answer FALSE.
    if (!m_bConsoleHandler) {
        {
            std::lock_guard lock(g_csConsoleModule);
            g_pConsoleModule = nullptr;
        }
        LogEvent(u"ConsoleCtrlHandler is not installed");
        return 0;
    }

    DEV_BROADCAST_DEVICEINTERFACE_W filter {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_IMAGE;
    m_hDevNotify
        = RegisterDeviceNotification(m_hServiceStatus, &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
    if (!m_hDevNotify) {
        LogEvent(u"DeviceNotificationHandler is not installed");
        return 0;
    }
    return 1;
}

// Removes the handler before it clears the global under the lock, so an event already in progress
// ends before the module can go. Does nothing if no handler was installed.
void CZBRHALPQMTServiceModule::UnregisterConsoleHandler()
{
    if (!m_bConsoleHandler)
        return;
    SetConsoleCtrlHandler(ConsoleHandlerEntry, FALSE);
    {
        std::lock_guard lock(g_csConsoleModule);
        g_pConsoleModule = nullptr;
    }
    m_bConsoleHandler = false;
}

// Logs every control type but claims only the logoff event. Any other type returns FALSE and
// passes on to the console's next handler.
BOOL CZBRHALPQMTServiceModule::ConsoleHandlerRoutine(DWORD dwCtrlType)
{
    FUNC_TRACE(u"CZBRHALServiceModuleT::ConsoleHandlerRoutine");
    FUNC_TRACE_PRINT(u"DWORD dwCtrlType = 0x%08X", dwCtrlType);
    LogEvent(u"ConsoleHandlerRoutine dwCtrlType:%08X", dwCtrlType);
    if (dwCtrlType != CTRL_LOGOFF_EVENT)
        return FALSE;
    LogEvent(u"CTRL_LOGOFF_EVENT");
    return TRUE;
}

// Returns empty for null data, another record type, another interface class, or a size below the
// header. Example: dbcc_size of header plus 20 bytes gives 10 UTF-16 units, which are then cut at
// the first NUL.
std::u16string CZBRHALPQMTServiceModule::DeviceEventName(const void *lpEventData)
{
    constexpr size_t kHeader = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (!lpEventData)
        return {};
    const auto *record = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lpEventData);
    if (record->dbcc_size < kHeader || record->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE
        || record->dbcc_classguid != GUID_DEVINTERFACE_IMAGE)
        return {};
    const size_t units = (record->dbcc_size - kHeader) / sizeof(WCHAR);
    std::u16string name(record->dbcc_name, units);
    return name.substr(0, name.find(u'\0'));
}

// A symbolic name counts only if it contains "USB" or "usb". The device instance id is compared
// case-insensitively, and an empty id never matches.
bool CZBRHALPQMTServiceModule::IsOurDevice(const std::u16string &strDeviceName) const
{
    if (strDeviceName.empty())
        return false;
    if (ContainsUsb(strDeviceName)
        && _wcsicmp(strDeviceName.c_str(), m_instance.symbolicName.c_str()) == 0)
        return true;
    return !m_instance.deviceInstanceId.empty()
        && _wcsicmp(m_instance.deviceInstanceId.c_str(), strDeviceName.c_str()) == 0;
}

// Every event is forwarded, even one for another device or one with no readable name. Only our own
// device changes the online state. On arrival the serial number is refreshed before the device is
// signalled online.
void CZBRHALPQMTServiceModule::OnDeviceEvent(DWORD dwEventType, const void *lpEventData)
{
    const std::u16string name = DeviceEventName(lpEventData);
    const bool ours = IsOurDevice(name);
    ForwardDeviceEvent(dwEventType, name, m_instance.clsid);
    if (!ours)
        return;
    switch (dwEventType) {
    case DBT_DEVICEARRIVAL:
        RefreshSerialNumber();
        SignalOnlineEvent(true);
        NotifyWhileReportingProgress(ZBRHAL_EVENT_DEVICE_ARRIVAL);
        break;
    case DBT_DEVICEQUERYREMOVEFAILED:
    case DBT_DEVICEREMOVECOMPLETE:
        SignalOnlineEvent(false);
        NotifyWhileReportingProgress(dwEventType);
        break;
    default:
        break;
    }
}

// One sixth of the control answer limit, but never below 1 ms. Example: 30000 ms gives 5000 ms,
// while a limit of 5 gives 0 and so 1.
DWORD CZBRHALPQMTServiceModule::ProgressPeriodMs()
{
    return std::max<DWORD>(platform::service::controlAnswerLimitMs() / 6, 1);
}

void CZBRHALPQMTServiceModule::NotifyWhileReportingProgress(DWORD dwEventType)
{
    /* The objects' work on an event may wait long (a button thread's start or end, a
     * client's lock wait): past a first while, the control is reported pending with a new
     * checkpoint now and then, as a Windows service does for long work, so that it is not
     * given up. */
    const DWORD dwPendingState = dwEventType == ZBRHAL_EVENT_SERVICE_STOP
        ? SERVICE_STOP_PENDING
        : SERVICE_CONTINUE_PENDING;
    std::mutex csDone;
    std::condition_variable done;
    bool bDone = false;
    // Each wait that times out before bDone reports one more checkpoint. The wait's predicate
    // stops the loop once bDone is set, even if the notify comes first.
    std::thread reporter([&] {
        std::unique_lock lock(csDone);
        while (!done.wait_for(lock, std::chrono::milliseconds(ProgressPeriodMs()),
                              [&] { return bDone; }))
            ReportProgress(dwPendingState);
    });
    NotifyAllLLDs(dwEventType);
    {
        // bDone is set under csDone so the reporter cannot miss it between its check and its wait.
        // The join must come before return because the thread refers to these locals.
        std::lock_guard lock(csDone);
        bDone = true;
    }
    done.notify_one();
    reporter.join();
    // Only the continue-pending case ends with EndContinueProgress. A stop stays pending for
    // HandlerEx to carry on.
    if (dwPendingState == SERVICE_CONTINUE_PENDING)
        EndContinueProgress();
}

void CZBRHALPQMTServiceModule::OnSessionChange(DWORD dwEventType)
{
    for (const SessionEvent &event : kSessionEvents) {
        if (event.eventType != dwEventType)
            continue;
        if (event.notify)
            NotifyWhileReportingProgress(dwEventType);
        LogEvent(event.text);
    }
}

DWORD CZBRHALPQMTServiceModule::HandlerEx(DWORD dwOpcode, DWORD dwEventType, LPVOID lpEventData,
                                          LPVOID lpContext)
{
    DWORD rc = NO_ERROR;
    FUNC_TRACE(u"CZBRHALServiceModuleT::HandlerEx");
    FUNC_TRACE_RETURN(SetReturnDWORD, &rc,
                      u"DWORD dwOpcode = 0x%08X,  DWORD dwEventType = 0x%08X, LPVOID lpEventData "
                      u"= 0x%08X, LPVOID lpContext = 0x%08X",
                      dwOpcode, dwEventType,
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>(lpEventData)),
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>(lpContext)));
    FUNC_TRACE_OUTPUT_PARAMS(u"rc = 0x%08X", &rc, FUNC_TRACE_PARAM_DWORD);
    switch (dwOpcode) {
    // The objects are told first, with stop-pending progress reported, and only then is the status
    // set to stop pending. After that the loop thread gets WM_QUIT and the stop event is set.
    case SERVICE_CONTROL_STOP:
        NotifyWhileReportingProgress(ZBRHAL_EVENT_SERVICE_STOP);
        SetServiceStatus(SERVICE_STOP_PENDING);
        PostThreadMessageW(m_dwLoopThreadId, WM_QUIT, 0, 0);
        SetEvent(m_hStopLoopEvent.get());
        break;
    // Pause and continue are answered NO_ERROR but change nothing.
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
        break;
    case SERVICE_CONTROL_INTERROGATE:
        ReportServiceStatus();
        break;
    // A shutdown only sets the stop event; the scanner objects are not notified.
    case SERVICE_CONTROL_SHUTDOWN:
        SetEvent(m_hStopLoopEvent.get());
        break;
    case SERVICE_CONTROL_PARAMCHANGE:
    case SERVICE_CONTROL_NETBINDADD:
    case SERVICE_CONTROL_NETBINDREMOVE:
    case SERVICE_CONTROL_NETBINDENABLE:
    case SERVICE_CONTROL_NETBINDDISABLE:
        rc = ERROR_CALL_NOT_IMPLEMENTED;
        break;
    case SERVICE_CONTROL_DEVICEEVENT:
        OnDeviceEvent(dwEventType, lpEventData);
        break;
    case SERVICE_CONTROL_POWEREVENT:
        // Only suspend and the two resumes are forwarded, as 0x4000 plus the event type. Other
        // power events are ignored.
        if (dwEventType == PBT_APMSUSPEND || dwEventType == PBT_APMRESUMECRITICAL
            || dwEventType == PBT_APMRESUMEAUTOMATIC)
            NotifyWhileReportingProgress(0x4000 + dwEventType);
        break;
    case SERVICE_CONTROL_SESSIONCHANGE:
        OnSessionChange(dwEventType);
        break;
    // An unknown opcode is logged as well as refused, while the parameter and binding controls
    // above are refused silently.
    default:
        LogEvent(u"Bad service request");
        rc = ERROR_CALL_NOT_IMPLEMENTED;
        break;
    }
    return rc;
}

// Does nothing when no USB ids are read for the symbolic name.
void CZBRHALPQMTServiceModule::RefreshSerialNumber()
{
    const UsbDeviceIds ids = ReadUsbDeviceIds(m_instance.symbolicName);
    if (!ids.bFound)
        return;
    const std::u16string &key = m_instance.deviceKeyPath;
    std::u16string serial;
    // The serial lookup uses the key from its first '{' on. A key without '{' leaves serial empty.
    const size_t driverKey = key.find(u'{');
    if (driverKey != std::u16string::npos)
        serial = FindUsbSerialNumber(static_cast<USHORT>(ids.ulVendorId),
                                     static_cast<USHORT>(ids.ulProductId), key.substr(driverKey));

    std::u16string stored;
    if (FAILED(ReadDeviceKeyString(key, u"SerialNumber", stored)))
        stored.clear();
    // The serial is written, in lower case, only when it differs from the stored one ignoring
    // case.
    if (!serial.empty() && _wcsicmp(serial.c_str(), stored.c_str()) != 0)
        WriteDeviceKeyString(key, u"SerialNumber", platform::lowerAscii(serial).c_str());

    DWORD remote = 0;
    // A missing Remote value reads as 2, so one of the writes below always sets it. Example: a
    // serial found with Remote absent writes 0; no serial with Remote 0 writes 1.
    if (FAILED(ReadDeviceKeyDword(key, u"Remote", remote)))
        remote = 2;
    if (!serial.empty() && remote != 0)
        WriteDeviceKeyDword(key, u"Remote", 0);
    else if (serial.empty() && remote != 1)
        WriteDeviceKeyDword(key, u"Remote", 1);
}
