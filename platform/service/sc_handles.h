/*
 * The handles of the service API in this process: manager and service handles
 * (SC_HANDLE), the status handle of the process's own service (SERVICE_STATUS_HANDLE) and
 * device-notification registrations (HDEVNOTIFY). They are not kernel handles: CloseHandle
 * does not take them.
 *
 * Decisions: handle values are never reused within a process run, so a stale handle names
 * nothing; a handle of the wrong kind answers ERROR_INVALID_HANDLE.
 *
 * Thread-safe.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/service/sc_handles.h is internal to libplatform"
#endif

#include <cstdint>
#include <optional>
#include <string>

namespace platform::service {

enum class ScKind { Manager, Service, Status, DeviceNotify };

struct ScObject {
    ScKind kind;
    /* The service as it was opened (all but Manager). */
    std::u16string service;
    /* DeviceNotify: its registration's id. */
    uint32_t registration = 0;
};

void *insertScObject(ScObject object);

/* The object, or nullopt with ERROR_INVALID_HANDLE. */
std::optional<ScObject> findScObject(const void *handle, ScKind kind);

/* False with ERROR_INVALID_HANDLE when the handle names no object of the kind. */
bool removeScObject(const void *handle, ScKind kind);

} // namespace platform::service
