/*
 * CZBRHALPQMTServiceModule: the module object of the HAL process. Over the scanner-owning
 * part (CZBRHALServiceModuleT) it chooses between running as a service and as a COM local
 * server, runs the service's main routine and its control handler, registers and revokes
 * the instance's class object, and keeps the service status.
 *
 * Decisions:
 * - The console handler reaches the module through the one module that registered it; a
 *   module unregisters it as it goes.
 * - A device event's interface name is read no further than its record's size says.
 *
 * Ownership: one object per process, made by the process entry; owns the service-owned
 * scanner object while ServiceMain runs.
 * Thread rule: Start and the local server's loop run on the main thread; in service mode
 * the main thread runs the dispatcher and HandlerEx, and ServiceMain's thread runs the
 * loop. Both join the multithreaded apartment, so client calls run on their connections'
 * threads (CZBRHALServiceModuleT). The shutdown monitor of the local server is a thread of
 * its own.
 */
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/base/wintypes.h"
#include "platform/service/dbt.h"
#include "platform/service/winsvc.h"

#include "scanhal/module/CZBRHALServiceModuleT.h"

/* The registry value (HKLM software\pelmora\ZBR, REG_DWORD) that keeps the service from
 * polling the buttons. */
constexpr DWORD kNoButtonPoll = 17527; /* 0x4477 */

class CZBRHALPQMTServiceModule : public CZBRHALServiceModuleT
{
public:
    CZBRHALPQMTServiceModule();
    ~CZBRHALPQMTServiceModule() override;

    /* Service or local server, as the AppID says; the process's exit code. */
    int Start();

    void ServiceMain(DWORD dwArgc, LPWSTR *lpszArgv);
    DWORD HandlerEx(DWORD dwOpcode, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);

    HRESULT InitializeSecurity();
    HRESULT PreMessageLoop();
    HRESULT PostMessageLoop();

    /* 1 when the control handler, the console handler and the device notification are
     * registered, else 0. */
    int RegisterHandlers();
    /* A console control event: logged; TRUE (handled) for the log-off alone. */
    BOOL ConsoleHandlerRoutine(DWORD dwCtrlType);

    /* The interface name of a device event when it is an image-class interface record. */
    static std::u16string DeviceEventName(const void *lpEventData);
    /* Whether a device event's interface name names this instance's scanner. */
    bool IsOurDevice(const std::u16string &strDeviceName) const;

private:
    /* The service status, reported; each also in turn with the other threads (the handler
     * and ServiceMain). Nothing is reported once STOPPED was. */
    void SetServiceStatus(DWORD dwState);
    void ReportServiceStatus();
    DWORD ServiceState();
    /* How often a control's long work reports its progress: a sixth of the control's answer
     * limit (5000 ms of the 30 s). */
    static DWORD ProgressPeriodMs();
    /* The pending state with the next checkpoint. */
    void ReportProgress(DWORD dwPendingState);
    /* RUNNING again after a progress that left the service running; checkpoint and wait hint
     * back to 0. */
    void EndContinueProgress();
    /* The handler's notification of every scanner object, reporting progress while it lasts:
     * STOP_PENDING for the stop, CONTINUE_PENDING for the other events, which leave the service
     * running. */
    void NotifyWhileReportingProgress(DWORD dwEventType);
    void UnregisterConsoleHandler();
    /* Ends the shutdown monitor, waiting for it up to 10000 ms. */
    void StopMonitor();
    bool ReadNoButtonPoll();
    void OnDeviceEvent(DWORD dwEventType, const void *lpEventData);
    void OnSessionChange(DWORD dwEventType);
    void RefreshSerialNumber();
    HDEVNOTIFY RegisterDeviceNotification(HANDLE hRecipient, LPVOID NotificationFilter,
                                          DWORD Flags);
    BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle);

    std::mutex m_csStatus; /* guards the two below */
    SERVICE_STATUS m_status {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
    bool m_bStopReported = false;
    SERVICE_STATUS_HANDLE m_hServiceStatus = nullptr;
    HDEVNOTIFY m_hDevNotify = nullptr;
    bool m_bConsoleHandler = false; /* registered by this module */
    bool m_bComInitialized = false;
    DWORD m_dwClassCookie = 0;
    DWORD m_dwMainThreadId = 0;
    std::thread m_monitor;
    /* The service-owned object whose button thread outlived ServiceMain. */
    std::unique_ptr<CZBRHALScanner> m_pLeftServiceScanner;
    platform::UniqueKernelHandle m_hMonitorEnded; /* set by the monitor as it ends */
};
