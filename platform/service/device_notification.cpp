/*
 * Device-notification registrations of services, kept in their status records so that the
 * senders in other processes find them.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/device/owner_watch.h"
#include "platform/service/dbt.h"
#include "platform/service/sc_handles.h"
#include "platform/service/service_status.h"

using platform::service::ScKind;
using platform::service::StatusLock;
using platform::service::StatusRecord;

// Registers a service's status handle for device-interface events of one class. The filter's class
// GUID goes, with a new id, into the registrations of the service's status record. The returned
// HDEVNOTIFY carries the service name and that id, which UnregisterDeviceNotification uses to find
// the entry again.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags)
{
    if (Flags != DEVICE_NOTIFY_SERVICE_HANDLE) {
        SetLastError(ERROR_INVALID_FLAGS);
        return nullptr;
    }
    const auto service = platform::service::findScObject(hRecipient, ScKind::Status);
    if (!service)
        return nullptr;
    DEV_BROADCAST_DEVICEINTERFACE_W filter;
    // Only the fixed header before dbcc_name is copied and checked, so the interface name that may
    // follow it is never read.
    constexpr size_t kHeader = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (NotificationFilter)
        std::memcpy(&filter, NotificationFilter, kHeader);
    if (!NotificationFilter || filter.dbcc_size < kHeader
        || filter.dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    const StatusLock lock;
    StatusRecord record = platform::service::readStatus(service->service);
    // The record must be readable under the lock, belong to this process and not be stopped; a
    // record left by another process's run of the service answers ERROR_SERVICE_NOT_ACTIVE too.
    if (!lock.held() || record.pid != ::getpid()
        || record.status.dwCurrentState == SERVICE_STOPPED) {
        SetLastError(ERROR_SERVICE_NOT_ACTIVE);
        return nullptr;
    }
    // The new id is one more than the highest id in use, starting at 1: registrations with ids 1
    // and 3 give 4, and no registrations give 1.
    uint32_t id = 1;
    for (const auto &registration : record.registrations)
        id = std::max(id, registration.id + 1);
    record.registrations.push_back({id, filter.dbcc_classguid});
    if (!platform::service::writeStatus(record)) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    /* A device whose owner dies sends no removal of its own. */
    platform::device::watchDeviceOwners();
    return platform::service::insertScObject({ScKind::DeviceNotify, service->service, id});
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle)
{
    // The handle leaves the table before the record is touched, so a second call with it fails
    // with ERROR_INVALID_HANDLE.
    const auto registration = platform::service::findScObject(Handle, ScKind::DeviceNotify);
    if (!registration || !platform::service::removeScObject(Handle, ScKind::DeviceNotify))
        return FALSE;
    const StatusLock lock;
    StatusRecord record = platform::service::readStatus(registration->service);
    // The record is only edited while the lock is held and it still belongs to this process; the
    // call answers TRUE either way.
    if (lock.held() && record.pid == ::getpid()) {
        std::erase_if(record.registrations,
                      [&](const auto &r) { return r.id == registration->registration; });
        platform::service::writeStatus(record);
    }
    return TRUE;
}
