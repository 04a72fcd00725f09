/*
 * A small service for the service tests. Started by the service manager, it accepts the
 * controls it is told to, reports pause and continue, stops on the stop control (unless
 * told to ignore it) and logs what it receives to <world>/Log/<name>.service.log:
 *     main <argument count> <arguments...>
 *     control <code> <event type> <record in hex>
 *     device <event type> <interface name>        (for device events, after their control)
 *     stopped
 * Options: --accept MASK (default 0xE7), --notify CLASS-GUID (register for that interface
 * class), --ignore-stop, --stall-control CODE (the handler answers that control only after
 * 60 s, holding every later control), --slow-stop MS (the stop works MS ms before its answer,
 * reporting STOP_PENDING with a new checkpoint every 250 ms), --slow-continue MS (the continue is
 * answered at once and works MS ms after it, reporting CONTINUE_PENDING with a new checkpoint
 * every 250 ms, then RUNNING). Run by hand it fails the dispatcher and exits 3.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/guid.h"
#include "platform/service/dbt.h"
#include "platform/service/winsvc.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

namespace {

struct Options {
    DWORD accepted = 0xE7;
    std::string notifyClass;
    bool ignoreStop = false;
    DWORD stallControl = 0;
    DWORD slowStopMs = 0;
    DWORD slowContinueMs = 0;
};

Options options;
std::mutex logMutex;
std::mutex statusMutex; /* the handler and the continue's work report side by side */
std::string serviceName;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
HANDLE stopEvent = nullptr;

void log(const std::string &line)
{
    std::lock_guard lock(logMutex);
    std::ofstream out(platform::world::root() / "Log" / (serviceName + ".service.log"),
                      std::ios::app);
    out << line << '\n';
}

std::string hex(const void *data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", static_cast<const uint8_t *>(data)[i]);
        text += digits;
    }
    return text;
}

void report(DWORD state, DWORD checkPoint = 0, DWORD waitHint = 0)
{
    std::lock_guard lock(statusMutex);
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : options.accepted;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

/* Work of a control after its answer, with a checkpoint every 250 ms, then the state. */
void workAfterAnswer(DWORD pendingState, DWORD ms, DWORD endState)
{
    report(pendingState, 1, 1000);
    std::thread([=] {
        for (DWORD waited = 0, checkPoint = 2; waited < ms; waited += 250, ++checkPoint) {
            Sleep(250);
            report(pendingState, checkPoint, 1000);
        }
        report(endState);
    }).detach();
}

/* Session events carry a WTSSESSION_NOTIFICATION, device events a record that gives its
 * own size. */
size_t recordSize(DWORD control, LPVOID data)
{
    if (!data)
        return 0;
    if (control == SERVICE_CONTROL_SESSIONCHANGE)
        return sizeof(WTSSESSION_NOTIFICATION);
    return static_cast<const DEV_BROADCAST_HDR *>(data)->dbch_size;
}

DWORD handler(DWORD control, DWORD eventType, LPVOID data, LPVOID)
{
    const size_t size = recordSize(control, data);
    log("control " + std::to_string(control) + ' ' + std::to_string(eventType) + ' '
        + hex(data, size));
    if (options.stallControl != 0 && control == options.stallControl)
        Sleep(60000);
    switch (control) {
    case SERVICE_CONTROL_STOP:
        /* Long work before the answer, with a checkpoint every 250 ms. */
        for (DWORD waited = 0, checkPoint = 1; waited < options.slowStopMs;
             waited += 250, ++checkPoint) {
            report(SERVICE_STOP_PENDING, checkPoint, 1000);
            Sleep(250);
        }
        if (!options.ignoreStop) {
            report(SERVICE_STOP_PENDING);
            SetEvent(stopEvent);
        }
        return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
        report(SERVICE_PAUSED);
        return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
        if (options.slowContinueMs != 0)
            workAfterAnswer(SERVICE_CONTINUE_PENDING, options.slowContinueMs, SERVICE_RUNNING);
        else
            report(SERVICE_RUNNING);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: {
        std::lock_guard lock(statusMutex);
        SetServiceStatus(statusHandle, &status);
        return NO_ERROR;
    }
    case SERVICE_CONTROL_DEVICEEVENT: {
        const auto *record = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(data);
        log("device " + std::to_string(eventType) + ' ' + platform::toUtf8(record->dbcc_name));
        return NO_ERROR;
    }
    case SERVICE_CONTROL_POWEREVENT:
    case SERVICE_CONTROL_SESSIONCHANGE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void serviceMain(DWORD argc, LPWSTR *argv)
{
    serviceName = platform::toUtf8(argv[0]);
    std::string line = "main " + std::to_string(argc);
    for (DWORD i = 0; i < argc; ++i)
        line += ' ' + platform::toUtf8(argv[i]);
    log(line);
    statusHandle = RegisterServiceCtrlHandlerExW(argv[0], handler, nullptr);
    if (!statusHandle)
        return;
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_START_PENDING);
    HDEVNOTIFY notification = nullptr;
    if (!options.notifyClass.empty()) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter {};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        CLSIDFromString(platform::toUtf16(options.notifyClass).c_str(), &filter.dbcc_classguid);
        notification
            = RegisterDeviceNotificationW(statusHandle, &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
        if (!notification)
            log("notify failed " + std::to_string(GetLastError()));
    }
    report(SERVICE_RUNNING);
    WaitForSingleObject(stopEvent, INFINITE);
    if (notification)
        UnregisterDeviceNotification(notification);
    CloseHandle(stopEvent);
    log("stopped");
    report(SERVICE_STOPPED);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--accept" && i + 1 < argc)
            options.accepted = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--notify" && i + 1 < argc)
            options.notifyClass = argv[++i];
        else if (arg == "--ignore-stop")
            options.ignoreStop = true;
        else if (arg == "--stall-control" && i + 1 < argc)
            options.stallControl = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--slow-stop" && i + 1 < argc)
            options.slowStopMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--slow-continue" && i + 1 < argc)
            options.slowContinueMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 0));
    }
    WCHAR name[] = u"";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        std::fprintf(stderr, "dispatcher failed with error %u\n", GetLastError());
        return 3;
    }
    return 0;
}
