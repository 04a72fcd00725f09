/*
 * The service control manager: service records, starting and controlling services, and the
 * service side (dispatcher, control handler, status).
 *
 * There is no manager process. A service's configuration is its registry key
 * HKLM\SYSTEM\CurrentControlSet\Services\<name> (Type, Start, ErrorControl, ImagePath,
 * DisplayName, ObjectName, DependOnService, Group, DeleteFlag); its status lives in the
 * world's run/services/ folder, where every process sees it; a running service serves its
 * controls on the Unix socket run/services/<name>.sock (0600), which its dispatcher serves on
 * the process's main thread while ServiceMain runs on a thread of its own.
 *
 * Decisions where Linux and Windows differ:
 * - StartServiceW starts ImagePath by CreateProcessW (split by the Windows command-line
 *   rules, quoted path included; never a shell) and returns once the process has called
 *   StartServiceCtrlDispatcherW and its ServiceMain thread runs. A process that ends before
 *   fails the start with ERROR_PROCESS_ABORTED; one that does not call the dispatcher within
 *   30 s is ended and the start fails with ERROR_SERVICE_REQUEST_TIMEOUT. Service processes
 *   run in session 0.
 * - A process that calls StartServiceCtrlDispatcherW without having been started as a
 *   service fails with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
 * - A service whose process ended while not stopped (killed, crashed) is seen as stopped,
 *   with the exit code ERROR_PROCESS_ABORTED.
 * - ControlService waits for the handler's answer up to 30 s (platform::service::
 *   controlAnswerLimitMs()), then fails with ERROR_SERVICE_REQUEST_TIMEOUT, as on Windows;
 *   the handler may still run the control later. A handler answer other than NO_ERROR fails
 *   the call with that code.
 * - DeleteService of a service that is not stopped marks it (DeleteFlag = 1); the key goes
 *   when the service stops. Handles are per process, so a stopped service is deleted at once.
 *   Operations on a handle of a deleted or marked service answer
 *   ERROR_SERVICE_MARKED_FOR_DELETE; its status still reads.
 * - Access masks are accepted, not enforced. Only the local machine's active database
 *   exists. A password given to CreateServiceW is not stored. Dependencies are recorded,
 *   not started.
 * - A control socket peer of another user is refused before its control is taken.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__ *;
using LPSC_HANDLE = SC_HANDLE *;
struct SERVICE_STATUS_HANDLE__;
using SERVICE_STATUS_HANDLE = SERVICE_STATUS_HANDLE__ *;

#define SERVICES_ACTIVE_DATABASEW u"ServicesActive"

#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_LOCK 0x0008
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020
#define SC_MANAGER_ALL_ACCESS 0xF003F

#define SERVICE_QUERY_CONFIG 0x0001
#define SERVICE_CHANGE_CONFIG 0x0002
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008
#define SERVICE_START 0x0010
#define SERVICE_STOP 0x0020
#define SERVICE_PAUSE_CONTINUE 0x0040
#define SERVICE_INTERROGATE 0x0080
#define SERVICE_USER_DEFINED_CONTROL 0x0100
#define SERVICE_ALL_ACCESS 0xF01FF

#define SERVICE_KERNEL_DRIVER 0x00000001
#define SERVICE_FILE_SYSTEM_DRIVER 0x00000002
#define SERVICE_WIN32_OWN_PROCESS 0x00000010
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020
#define SERVICE_INTERACTIVE_PROCESS 0x00000100

#define SERVICE_BOOT_START 0x00000000
#define SERVICE_SYSTEM_START 0x00000001
#define SERVICE_AUTO_START 0x00000002
#define SERVICE_DEMAND_START 0x00000003
#define SERVICE_DISABLED 0x00000004

#define SERVICE_ERROR_IGNORE 0x00000000
#define SERVICE_ERROR_NORMAL 0x00000001
#define SERVICE_ERROR_SEVERE 0x00000002
#define SERVICE_ERROR_CRITICAL 0x00000003

#define SERVICE_STOPPED 0x00000001
#define SERVICE_START_PENDING 0x00000002
#define SERVICE_STOP_PENDING 0x00000003
#define SERVICE_RUNNING 0x00000004
#define SERVICE_CONTINUE_PENDING 0x00000005
#define SERVICE_PAUSE_PENDING 0x00000006
#define SERVICE_PAUSED 0x00000007

#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_PAUSE 0x00000002
#define SERVICE_CONTROL_CONTINUE 0x00000003
#define SERVICE_CONTROL_INTERROGATE 0x00000004
#define SERVICE_CONTROL_SHUTDOWN 0x00000005
#define SERVICE_CONTROL_PARAMCHANGE 0x00000006
#define SERVICE_CONTROL_NETBINDADD 0x00000007
#define SERVICE_CONTROL_NETBINDREMOVE 0x00000008
#define SERVICE_CONTROL_NETBINDENABLE 0x00000009
#define SERVICE_CONTROL_NETBINDDISABLE 0x0000000A
#define SERVICE_CONTROL_DEVICEEVENT 0x0000000B
#define SERVICE_CONTROL_HARDWAREPROFILECHANGE 0x0000000C
#define SERVICE_CONTROL_POWEREVENT 0x0000000D
#define SERVICE_CONTROL_SESSIONCHANGE 0x0000000E

#define SERVICE_ACCEPT_STOP 0x00000001
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002
#define SERVICE_ACCEPT_SHUTDOWN 0x00000004
#define SERVICE_ACCEPT_PARAMCHANGE 0x00000008
#define SERVICE_ACCEPT_NETBINDCHANGE 0x00000010
#define SERVICE_ACCEPT_HARDWAREPROFILECHANGE 0x00000020
#define SERVICE_ACCEPT_POWEREVENT 0x00000040
#define SERVICE_ACCEPT_SESSIONCHANGE 0x00000080

/* Event types of SERVICE_CONTROL_POWEREVENT; these come without a record. */
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMECRITICAL 0x0006
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMPOWERSTATUSCHANGE 0x000A
#define PBT_APMRESUMEAUTOMATIC 0x0012

#define SC_STATUS_PROCESS_INFO 0

#define ERROR_INVALID_LEVEL 124L
#define ERROR_INVALID_SERVICE_CONTROL 1052L
#define ERROR_DATABASE_DOES_NOT_EXIST 1065L
#define ERROR_PROCESS_ABORTED 1067L
#define ERROR_SERVICE_NOT_IN_EXE 1083L

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS *;

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};
using LPSERVICE_STATUS_PROCESS = SERVICE_STATUS_PROCESS *;

/* The strings point into the caller's buffer, after the structure. */
struct QUERY_SERVICE_CONFIGW {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPWSTR lpBinaryPathName;
    LPWSTR lpLoadOrderGroup;
    DWORD dwTagId;
    LPWSTR lpDependencies;
    LPWSTR lpServiceStartName;
    LPWSTR lpDisplayName;
};
using LPQUERY_SERVICE_CONFIGW = QUERY_SERVICE_CONFIGW *;

using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD dwNumServicesArgs, LPWSTR *lpServiceArgVectors);
using LPHANDLER_FUNCTION_EX
    = DWORD (*)(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);

struct SERVICE_TABLE_ENTRYW {
    LPWSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};
using LPSERVICE_TABLE_ENTRYW = SERVICE_TABLE_ENTRYW *;

extern "C" {
/* lpMachineName NULL or empty; lpDatabaseName NULL or SERVICES_ACTIVE_DATABASEW. */
PLATFORM_API SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName,
                                      DWORD dwDesiredAccess);
/* ERROR_SERVICE_EXISTS for a name in use, ERROR_SERVICE_MARKED_FOR_DELETE while it is
 * marked, ERROR_INVALID_NAME for an empty name, one longer than 256 characters or one with
 * '/' or '\'. lpDependencies is a double-NUL-terminated list. */
PLATFORM_API SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName,
                                      LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                                      DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                      LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                                      LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                                      LPCWSTR lpServiceStartName, LPCWSTR lpPassword);
/* Names compare without regard to case. ERROR_SERVICE_DOES_NOT_EXIST when there is none. */
PLATFORM_API SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName,
                                    DWORD dwDesiredAccess);
PLATFORM_API BOOL CloseServiceHandle(SC_HANDLE hSCObject);
PLATFORM_API BOOL DeleteService(SC_HANDLE hService);
/* A buffer too small answers ERROR_INSUFFICIENT_BUFFER with the size needed. */
PLATFORM_API BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                                      DWORD cbBufSize, LPDWORD pcbBytesNeeded);

/* ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED, ERROR_SERVICE_MARKED_FOR_DELETE,
 * ERROR_FILE_NOT_FOUND for an ImagePath that names no program. */
PLATFORM_API BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs,
                                LPCWSTR *lpServiceArgVectors);
/* Controls 1 to 4 and the user controls 128 to 255. ERROR_SERVICE_NOT_ACTIVE when stopped,
 * ERROR_SERVICE_CANNOT_ACCEPT_CTRL while start or stop is pending,
 * ERROR_INVALID_SERVICE_CONTROL for a control the service does not accept. The status after
 * the control is returned, on failure too. */
PLATFORM_API BOOL ControlService(SC_HANDLE hService, DWORD dwControl,
                                 LPSERVICE_STATUS lpServiceStatus);
PLATFORM_API BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
/* InfoLevel SC_STATUS_PROCESS_INFO: the status with the service's process id (0 when it has
 * none). */
PLATFORM_API BOOL QueryServiceStatusEx(SC_HANDLE hService, int InfoLevel, LPBYTE lpBuffer,
                                       DWORD cbBufSize, LPDWORD pcbBytesNeeded);

/* Runs the first entry's ServiceMain on a thread of its own and serves its controls on the
 * calling thread; returns once the service reported SERVICE_STOPPED (or ServiceMain returned
 * without ever registering a handler). */
PLATFORM_API BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW *lpServiceStartTable);
/* In a service process only, under its own service name (without regard to case):
 * otherwise ERROR_SERVICE_NOT_IN_EXE (1083) or ERROR_SERVICE_DOES_NOT_EXIST. */
PLATFORM_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(
    LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc, LPVOID lpContext);
PLATFORM_API BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus,
                                   LPSERVICE_STATUS lpServiceStatus);
}
