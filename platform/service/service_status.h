/*
 * The run-time state of services, shared by every process of the world: one record per
 * service in run/services/<name>.status (the name in ASCII lower case), read and written
 * under one lock (an flock of run/services/.lock), plus the control socket
 * run/services/<name>.sock of a running service.
 *
 * A record is UTF-8 text, one "key=value" per line:
 *     name=<the service name>       as the service was started
 *     status=<type> <state> <accepted> <exit> <specific> <check point> <wait hint>
 *     process=<pid> <start time>    0 0 when stopped
 *     dispatcher=0|1                the process serves its control socket
 *     argument=<hex of UTF-16LE>    the start arguments, in order
 *     notify=<id> <class GUID>      device-notification registrations
 * A missing record reads as stopped.
 *
 * Thread-safe; the functions below need a StatusLock held by the caller.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/service/service_status.h is internal to libplatform"
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/unique_handle.h"
#include "platform/oleaut/guid.h"
#include "platform/service/winsvc.h"

namespace platform::service {

struct NotifyRegistration {
    uint32_t id;
    GUID interfaceClass;
};

struct StatusRecord {
    std::u16string name;
    SERVICE_STATUS status {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
    int pid = 0;
    uint64_t startTime = 0;
    bool dispatcher = false;
    std::vector<std::u16string> arguments;
    std::vector<NotifyRegistration> registrations;

    /* Stopped, with the exit code: no process, no dispatcher, no registrations. */
    void stop(DWORD win32ExitCode);
};

/* Role: holds the services' lock of the world while it lives. Not movable; one thread. */
class StatusLock
{
public:
    StatusLock();
    StatusLock(const StatusLock &) = delete;
    StatusLock &operator=(const StatusLock &) = delete;

    /* False (logged) when the lock file could not be made or locked. */
    bool held() const { return fd_.isValid(); }

private:
    UniqueFd fd_;
};

std::filesystem::path controlSocketPath(std::u16string_view name);
/* Where a running service's standard output and error go (appended). */
std::filesystem::path outputPath(std::u16string_view name);

StatusRecord readStatus(std::u16string_view name);
/* False (logged) when the record cannot be written. */
bool writeStatus(const StatusRecord &record);

/* The record, settled: a service whose process is gone is stopped with
 * ERROR_PROCESS_ABORTED (and written so), and a stopped service marked for deletion is
 * deleted. */
StatusRecord settledStatus(std::u16string_view name);

/* Deletes the key, the record and the socket of a stopped service. */
void deleteStoppedService(std::u16string_view name);

/* The records of every service that has one. */
std::vector<StatusRecord> allStatus();

} // namespace platform::service
