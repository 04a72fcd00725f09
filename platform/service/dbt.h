/*
 * Device notifications for services: a service registers for the device interfaces of a
 * class and receives SERVICE_CONTROL_DEVICEEVENT with DBT_DEVICEARRIVAL or
 * DBT_DEVICEREMOVECOMPLETE and the interface's DEV_BROADCAST_DEVICEINTERFACE_W record.
 *
 * Decisions: only service recipients exist (DEVICE_NOTIFY_SERVICE_HANDLE with the handle
 * RegisterServiceCtrlHandlerExW gave; there are no windows): other flags answer
 * ERROR_INVALID_FLAGS, another recipient ERROR_INVALID_HANDLE, a filter that is not of type
 * DBT_DEVTYP_DEVICEINTERFACE ERROR_INVALID_PARAMETER. A registration lasts until it is
 * unregistered or its service stops.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/guid.h"

using HDEVNOTIFY = PVOID;

#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEQUERYREMOVEFAILED 0x8002
#define DBT_DEVICEREMOVEPENDING 0x8003
#define DBT_DEVICEREMOVECOMPLETE 0x8004

#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

/* dbcc_size covers the whole record, the NUL of the name included. */
struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1];
};
using PDEV_BROADCAST_DEVICEINTERFACE_W = DEV_BROADCAST_DEVICEINTERFACE_W *;

extern "C" {
PLATFORM_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter,
                                                    DWORD Flags);
PLATFORM_API BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle);
}
