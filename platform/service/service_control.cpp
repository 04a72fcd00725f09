/*
 * Starting services and sending them controls; their status as every process sees it.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/shared_segment.h"
#include "platform/kernel/spawn_process.h"
#include "platform/kernel/synchapi.h"
#include "platform/service/control_channel.h"
#include "platform/service/dbt.h"
#include "platform/service/sc_handles.h"
#include "platform/service/service_config.h"
#include "platform/service/service_events.h"
#include "platform/service/service_status.h"
#include "platform/service/winsvc.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"

PLATFORM_LOG_CATEGORY(ServiceControl, "Platform.Service")

using platform::service::ScKind;
using platform::service::ServiceConfig;
using platform::service::StatusLock;
using platform::service::StatusRecord;

namespace {

// How often awaitDispatcher looks at the started process and its record.
constexpr DWORD kDispatcherPollMs = 10;
// How long a started process has to start serving controls before it is terminated.
constexpr std::chrono::seconds kDispatcherTimeout(30);
// The wait hint of the START_PENDING record a start writes.
constexpr DWORD kStartWaitHint = 2000;
// Size of the fixed header of a device-interface record, before its name.
constexpr size_t kInterfaceNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

std::optional<std::u16string> serviceOf(SC_HANDLE handle)
{
    // Only Service handles count; a bad handle leaves findScObject's ERROR_INVALID_HANDLE as the
    // last error.
    auto object = platform::service::findScObject(handle, ScKind::Service);
    if (!object)
        return std::nullopt;
    return std::move(object->service);
}

/* The interface class of a device-interface record, when it is one. */
std::optional<GUID> recordClass(std::span<const uint8_t> record)
{
    DEV_BROADCAST_DEVICEINTERFACE_W header;
    if (record.size() < kInterfaceNameOffset)
        return std::nullopt;
    // The header is copied out, not cast, so the bytes need no alignment.
    std::memcpy(&header, record.data(), kInterfaceNameOffset);
    // A record that claims more bytes than it holds is refused.
    if (header.dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE || header.dbcc_size > record.size())
        return std::nullopt;
    return header.dbcc_classguid;
}

bool registeredFor(const StatusRecord &status, const GUID &interfaceClass)
{
    for (const auto &registration : status.registrations)
        if (registration.interfaceClass == interfaceClass)
            return true;
    return false;
}

bool accepts(const StatusRecord &status, DWORD control, std::span<const uint8_t> record)
{
    const DWORD accepted = status.status.dwControlsAccepted;
    switch (control) {
    case SERVICE_CONTROL_STOP:
        return accepted & SERVICE_ACCEPT_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
        return accepted & SERVICE_ACCEPT_PAUSE_CONTINUE;
    // INTERROGATE is always accepted, whatever the service reports.
    case SERVICE_CONTROL_INTERROGATE:
        return true;
    case SERVICE_CONTROL_SHUTDOWN:
        return accepted & SERVICE_ACCEPT_SHUTDOWN;
    case SERVICE_CONTROL_PARAMCHANGE:
        return accepted & SERVICE_ACCEPT_PARAMCHANGE;
    case SERVICE_CONTROL_NETBINDADD:
    case SERVICE_CONTROL_NETBINDREMOVE:
    case SERVICE_CONTROL_NETBINDENABLE:
    case SERVICE_CONTROL_NETBINDDISABLE:
        return accepted & SERVICE_ACCEPT_NETBINDCHANGE;
    // Device events depend on the service's registrations, not on its accepted-controls bits.
    case SERVICE_CONTROL_DEVICEEVENT: {
        const std::optional<GUID> interfaceClass = recordClass(record);
        return interfaceClass && registeredFor(status, *interfaceClass);
    }
    case SERVICE_CONTROL_HARDWAREPROFILECHANGE:
        return accepted & SERVICE_ACCEPT_HARDWAREPROFILECHANGE;
    case SERVICE_CONTROL_POWEREVENT:
        return accepted & SERVICE_ACCEPT_POWEREVENT;
    case SERVICE_CONTROL_SESSIONCHANGE:
        return accepted & SERVICE_ACCEPT_SESSIONCHANGE;
    default:
        // Codes 128 to 255 are always accepted; any other unlisted code is refused.
        return control >= 128 && control <= 255;
    }
}

/* The status now, settled; the stopped default when the lock cannot be had. */
StatusRecord currentStatus(std::u16string_view name)
{
    const StatusLock lock;
    return lock.held() ? platform::service::settledStatus(name) : StatusRecord {};
}

/* Checks the control against the service's state, sends it and waits for the answer; after
 * holds the status that follows. */
bool pending(DWORD state)
{
    // True for the four pending states.
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING
        || state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

// Checks the control against the service's state, sends it and waits for the answer; after holds
// the status that follows. Refusals come in order: stopped gives ERROR_SERVICE_NOT_ACTIVE, an
// unaccepted control ERROR_INVALID_SERVICE_CONTROL, and no dispatcher, or start or stop pending
// for anything but INTERROGATE, ERROR_SERVICE_CANNOT_ACCEPT_CTRL. On a refusal, after holds the
// status that was checked.
DWORD sendControl(std::u16string_view name, DWORD control, DWORD eventType,
                  std::span<const uint8_t> record, SERVICE_STATUS &after)
{
    StatusRecord status;
    {
        const StatusLock lock;
        if (!lock.held())
            return ERROR_GEN_FAILURE;
        status = platform::service::settledStatus(name);
    }
    after = status.status;
    const DWORD state = status.status.dwCurrentState;
    if (state == SERVICE_STOPPED)
        return ERROR_SERVICE_NOT_ACTIVE;
    if (!accepts(status, control, record))
        return ERROR_INVALID_SERVICE_CONTROL;
    if (!status.dispatcher
        || ((state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
            && control != SERVICE_CONTROL_INTERROGATE))
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    /* A handler that works long reports its pending state with checkpoints, as a Windows
     * service does: each new checkpoint gives it its wait hint, or the answer's limit. */
    DWORD checkPoint = status.status.dwCheckPoint;
    // Called by deliverControl while it waits. It grants more time only when the service is still
    // pending and its checkpoint has moved. From checkpoint 3 to 4 with a wait hint of 5000 ms, it
    // grants the larger of 5000 ms and controlAnswerLimitMs().
    const auto progress = [&]() -> std::optional<std::chrono::milliseconds> {
        const SERVICE_STATUS now = currentStatus(name).status;
        if (!pending(now.dwCurrentState) || now.dwCheckPoint == checkPoint)
            return std::nullopt;
        checkPoint = now.dwCheckPoint;
        return std::chrono::milliseconds(
            std::max(now.dwWaitHint, platform::service::controlAnswerLimitMs()));
    };
    const DWORD result = platform::service::deliverControl(
        platform::service::controlSocketPath(name), control, eventType, record, true, progress);
    // Reread after the answer, so the caller sees the state the handler reported.
    after = currentStatus(name).status;
    return result;
}

std::u16string expanded(const std::u16string &text)
{
    // The first call only asks for the size, including the terminator; 0 means failure, and the
    // text is used unexpanded.
    const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (size == 0)
        return text;
    std::u16string result(size, u'\0');
    ExpandEnvironmentStringsW(text.c_str(), result.data(), size);
    // Trims to the first NUL, dropping the terminator and any unused space.
    result.resize(platform::wideLength(result.c_str()));
    return result;
}

/* Starts the image and records the start; answers the process and its id, or NULL with the
 * error. */
HANDLE spawnService(const std::u16string &name, const ServiceConfig &config,
                    std::vector<std::u16string> arguments, DWORD &processId, DWORD &error)
{
    // The lock is held from the stopped check until the new record is written, so a concurrent
    // start that takes it sees START_PENDING and gets ERROR_SERVICE_ALREADY_RUNNING.
    const StatusLock lock;
    if (!lock.held()) {
        error = ERROR_GEN_FAILURE;
        return nullptr;
    }
    if (platform::service::settledStatus(name).status.dwCurrentState != SERVICE_STOPPED) {
        error = ERROR_SERVICE_ALREADY_RUNNING;
        return nullptr;
    }
    std::u16string commandLine = expanded(config.imagePath);
    PROCESS_INFORMATION process {};
    /* In session 0 from its start, as a service is on Windows. */
    if (!platform::kernel::createDetachedProcess(commandLine.c_str(),
                                                 platform::service::outputPath(name), process, 0)) {
        error = GetLastError();
        PLOG(ServiceControl, Warn) << "service " << platform::toUtf8(name) << ": cannot start "
                                   << platform::toUtf8(commandLine) << " (" << error << ")";
        return nullptr;
    }
    // Only the process handle is kept; the caller's UniqueKernelHandle owns it.
    CloseHandle(process.hThread);
    processId = process.dwProcessId;

    StatusRecord status;
    status.name = name;
    // In SERVICE_STATUS order: type, START_PENDING, no accepted controls, both exit codes 0,
    // checkpoint 0 and the start wait hint.
    status.status = {config.type, SERVICE_START_PENDING, 0, 0, 0, 0, kStartWaitHint};
    status.pid = static_cast<int>(process.dwProcessId);
    // The start time lets the child's ownStart tell this record from one of an earlier process
    // with the same pid.
    status.startTime = platform::kernel::processStartTime(status.pid);
    status.arguments = std::move(arguments);
    platform::service::writeStatus(status);
    return process.hProcess;
}

/* Waits until the started process serves its controls, ends, or the time runs out. */
DWORD awaitDispatcher(std::u16string_view name, HANDLE process, DWORD processId)
{
    const auto deadline = std::chrono::steady_clock::now() + kDispatcherTimeout;
    for (;;) {
        // Whether the process ended is taken before the record is read, so a process that set the
        // dispatcher flag and then exited still counts as a success.
        const bool ended = WaitForSingleObject(process, kDispatcherPollMs) == WAIT_OBJECT_0;
        const StatusLock lock;
        if (!lock.held())
            return ERROR_GEN_FAILURE;
        StatusRecord status = platform::service::settledStatus(name);
        // A record with another pid, or with the dispatcher flag, ends the wait with success.
        if (status.pid != static_cast<int>(processId) || status.dispatcher)
            return ERROR_SUCCESS; /* served, and perhaps stopped already */
        if (ended)
            return ERROR_PROCESS_ABORTED;
        // After 30 s the process is terminated and its record stopped with
        // ERROR_SERVICE_REQUEST_TIMEOUT.
        if (std::chrono::steady_clock::now() >= deadline) {
            PLOG(ServiceControl, Warn)
                << "service " << platform::toUtf8(name) << " did not connect to its dispatcher";
            TerminateProcess(process, ERROR_SERVICE_REQUEST_TIMEOUT);
            status.stop(ERROR_SERVICE_REQUEST_TIMEOUT);
            platform::service::writeStatus(status);
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        }
    }
}

} // namespace

BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR *lpServiceArgVectors)
{
    const std::optional<std::u16string> name = serviceOf(hService);
    if (!name)
        return FALSE;
    if (dwNumServiceArgs > 0 && !lpServiceArgVectors)
        return fail(ERROR_INVALID_PARAMETER);
    std::vector<std::u16string> arguments;
    // The arguments are copied up front; a null one refuses the whole start.
    for (DWORD i = 0; i < dwNumServiceArgs; ++i) {
        if (!lpServiceArgVectors[i])
            return fail(ERROR_INVALID_PARAMETER);
        arguments.emplace_back(lpServiceArgVectors[i]);
    }
    ServiceConfig config;
    // A service whose key cannot be read also answers ERROR_SERVICE_MARKED_FOR_DELETE.
    if (platform::service::readServiceConfig(*name, config) != ERROR_SUCCESS || config.deleteFlag)
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (config.startType == SERVICE_DISABLED)
        return fail(ERROR_SERVICE_DISABLED);

    DWORD error = ERROR_SUCCESS;
    DWORD processId = 0;
    const platform::UniqueKernelHandle process(
        spawnService(*name, config, std::move(arguments), processId, error));
    if (!process)
        return fail(error);
    error = awaitDispatcher(*name, process.get(), processId);
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus)
{
    const std::optional<std::u16string> name = serviceOf(hService);
    if (!name)
        return FALSE;
    if (!lpServiceStatus)
        return fail(ERROR_INVALID_PARAMETER);
    // Takes codes STOP through INTERROGATE, PARAMCHANGE through NETBINDDISABLE, and the range 128
    // to 255; sendControl then checks them against the service.
    const bool sendable
        = (dwControl >= SERVICE_CONTROL_STOP && dwControl <= SERVICE_CONTROL_INTERROGATE)
        || (dwControl >= SERVICE_CONTROL_PARAMCHANGE && dwControl <= SERVICE_CONTROL_NETBINDDISABLE)
        || (dwControl >= 128 && dwControl <= 255);
    if (!sendable)
        return fail(ERROR_INVALID_PARAMETER);
    ServiceConfig config;
    if (platform::service::readServiceConfig(*name, config) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    const DWORD error = sendControl(*name, dwControl, 0, {}, *lpServiceStatus);
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    const std::optional<std::u16string> name = serviceOf(hService);
    if (!name)
        return FALSE;
    if (!lpServiceStatus)
        return fail(ERROR_INVALID_PARAMETER);
    *lpServiceStatus = currentStatus(*name).status;
    return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE hService, int InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded)
{
    const std::optional<std::u16string> name = serviceOf(hService);
    if (!name)
        return FALSE;
    if (InfoLevel != SC_STATUS_PROCESS_INFO)
        return fail(ERROR_INVALID_LEVEL);
    if (!pcbBytesNeeded)
        return fail(ERROR_INVALID_PARAMETER);
    *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    // The needed size is stored before the buffer check, so a call with too small a buffer still
    // tells the caller the size.
    if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    const StatusRecord status = currentStatus(*name);
    const SERVICE_STATUS &s = status.status;
    // The last field, the service flags, is always 0.
    const SERVICE_STATUS_PROCESS answer {s.dwServiceType,
                                         s.dwCurrentState,
                                         s.dwControlsAccepted,
                                         s.dwWin32ExitCode,
                                         s.dwServiceSpecificExitCode,
                                         s.dwCheckPoint,
                                         s.dwWaitHint,
                                         static_cast<DWORD>(status.pid),
                                         0};
    // Copied bytewise, since lpBuffer need not be aligned for the struct.
    std::memcpy(lpBuffer, &answer, sizeof(answer));
    return TRUE;
}

namespace platform::service {

// Unlike ControlService, this checks the name and passes readServiceConfig's error through
// unchanged, and it does not limit the control code.
DWORD sendServiceControl(std::u16string_view serviceName, DWORD control, DWORD eventType,
                         std::span<const uint8_t> record)
{
    ServiceConfig config;
    if (!validServiceName(serviceName))
        return ERROR_INVALID_NAME;
    const DWORD error = readServiceConfig(serviceName, config);
    if (error != ERROR_SUCCESS)
        return error;
    SERVICE_STATUS after;
    return sendControl(serviceName, control, eventType, record, after);
}

std::vector<uint8_t> deviceInterfaceRecord(const GUID &interfaceClass, std::u16string_view name)
{
    // Header plus the name and its NUL: a name of 5 code units adds 12 bytes.
    const size_t size = kInterfaceNameOffset + (name.size() + 1) * sizeof(WCHAR);
    // The record starts zeroed, so the name's terminating NUL is already there.
    std::vector<uint8_t> record(size, 0);
    DEV_BROADCAST_DEVICEINTERFACE_W header {};
    header.dbcc_size = static_cast<DWORD>(size);
    header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header.dbcc_classguid = interfaceClass;
    std::memcpy(record.data(), &header, kInterfaceNameOffset);
    std::memcpy(record.data() + kInterfaceNameOffset, name.data(), name.size() * sizeof(WCHAR));
    return record;
}

unsigned broadcastDeviceInterfaceEvent(DWORD eventType, const GUID &interfaceClass,
                                       std::u16string_view name)
{
    std::vector<std::u16string> recipients;
    {
        // Recipients are gathered under the lock and reached after it is released, as each handler
        // may take the lock.
        const StatusLock lock;
        if (!lock.held())
            return 0;
        for (const StatusRecord &listed : allStatus()) {
            // Each listed service is judged by its settled status, not by the listed record.
            const StatusRecord status = settledStatus(listed.name);
            if (status.dispatcher && registeredFor(status, interfaceClass))
                recipients.push_back(status.name);
        }
    }
    const std::vector<uint8_t> record = deviceInterfaceRecord(interfaceClass, name);
    unsigned reached = 0;
    // Counts only the services whose delivery succeeded.
    for (const std::u16string &recipient : recipients)
        if (deliverControl(controlSocketPath(recipient), SERVICE_CONTROL_DEVICEEVENT, eventType,
                           record, false)
            == ERROR_SUCCESS)
            ++reached;
    return reached;
}

} // namespace platform::service
