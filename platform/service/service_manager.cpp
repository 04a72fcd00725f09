/*
 * The manager's side of service records: opening the manager and services, creating,
 * deleting and reading their configuration.
 */
#include <cstring>

#include "platform/base/lasterror.h"
#include "platform/service/sc_handles.h"
#include "platform/service/service_config.h"
#include "platform/service/service_status.h"
#include "platform/service/winsvc.h"
#include "platform/text/utf.h"

using platform::service::ScKind;
using platform::service::ServiceConfig;

namespace {

// Sets the thread's last error and answers FALSE, so each BOOL entry point can fail in one return
// statement.
BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The same for the entry points that answer a handle: the last error is set and a null handle
// comes back.
SC_HANDLE failHandle(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

// Only the SERVICE_INTERACTIVE_PROCESS bit may be added to an own- or shared-process type: 0x110
// masks to SERVICE_WIN32_OWN_PROCESS and passes, while a driver type such as SERVICE_KERNEL_DRIVER
// fails.
bool validServiceType(DWORD type)
{
    const DWORD process = type & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS);
    return process == SERVICE_WIN32_OWN_PROCESS || process == SERVICE_WIN32_SHARE_PROCESS;
}

/* The texts of a double-NUL-terminated list. */
std::vector<std::u16string> splitList(LPCWSTR list)
{
    std::vector<std::u16string> parts;
    // Steps past each text and its NUL and stops at the empty text that ends the list, so
    // "A\0B\0\0" gives {"A", "B"}; a null or empty list gives no parts.
    for (const WCHAR *p = list; p && *p; p += platform::wideLength(p) + 1)
        parts.emplace_back(p);
    return parts;
}

/* Copies the texts after the structure and points its fields at them. */
class ConfigWriter
{
public:
    // The texts start right after the fixed structure; put does not check the buffer's end, so the
    // caller must first have checked that the buffer holds the structure and every text it puts.
    explicit ConfigWriter(LPQUERY_SERVICE_CONFIGW config)
        : next_(reinterpret_cast<WCHAR *>(config + 1))
    {
    }

    // The byte size of a text with its NUL: 12 for u"RPCSS", five units and the NUL.
    static DWORD size(const std::u16string &text)
    {
        return static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    }

    // Copies the text with its NUL, moves past both, and answers where the copy starts.
    LPWSTR put(const std::u16string &text)
    {
        LPWSTR start = next_;
        std::memcpy(next_, text.c_str(), size(text));
        next_ += text.size() + 1;
        return start;
    }

private:
    WCHAR *next_;
};

std::u16string dependencyList(const std::vector<std::u16string> &dependencies)
{
    // Each dependency ends with its own NUL and put adds one more, so {"RPCSS"} is written as
    // "RPCSS\0\0"; an empty list is written as a single NUL, which reads as an empty double-NUL
    // list.
    std::u16string list;
    for (const std::u16string &dependency : dependencies)
        list += dependency + u'\0';
    return list;
}

} // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD)
{
    // Only the local machine is served: a null or empty machine name means local, and any other
    // name fails. The desired access is ignored.
    if (lpMachineName && *lpMachineName)
        return failHandle(ERROR_NOT_SUPPORTED);
    // A null database name means the active database; any name other than
    // SERVICES_ACTIVE_DATABASEW is refused.
    if (lpDatabaseName && std::u16string_view(lpDatabaseName) != SERVICES_ACTIVE_DATABASEW)
        return failHandle(ERROR_DATABASE_DOES_NOT_EXIST);
    return static_cast<SC_HANDLE>(platform::service::insertScObject({ScKind::Manager, {}}));
}

SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                         LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                         LPCWSTR lpDependencies, LPCWSTR lpServiceStartName, LPCWSTR)
{
    // An invalid manager handle answers null, with whatever error findScObject left.
    if (!platform::service::findScObject(hSCManager, ScKind::Manager))
        return nullptr;
    if (!lpServiceName || !platform::service::validServiceName(lpServiceName))
        return failHandle(ERROR_INVALID_NAME);
    // Refused: an empty image path, a driver type, boot or system start (below
    // SERVICE_AUTO_START), an error control above SERVICE_ERROR_CRITICAL, and any request for a
    // tag id, since no tag id is ever assigned.
    if (!lpBinaryPathName || !*lpBinaryPathName || !validServiceType(dwServiceType)
        || dwStartType < SERVICE_AUTO_START || dwStartType > SERVICE_DISABLED
        || dwErrorControl > SERVICE_ERROR_CRITICAL || lpdwTagId)
        return failHandle(ERROR_INVALID_PARAMETER);

    // Neither the desired access nor the password is kept; only this configuration goes into the
    // service's key.
    ServiceConfig config;
    config.type = dwServiceType;
    config.startType = dwStartType;
    config.errorControl = dwErrorControl;
    config.imagePath = lpBinaryPathName;
    config.group = lpLoadOrderGroup ? lpLoadOrderGroup : u"";
    config.dependencies = splitList(lpDependencies);
    // A null or empty account becomes LocalSystem and a null or empty display name becomes the
    // service name, and the configuration query later reports them so.
    config.startName
        = lpServiceStartName && *lpServiceStartName ? lpServiceStartName : u"LocalSystem";
    config.displayName = lpDisplayName && *lpDisplayName ? lpDisplayName : lpServiceName;
    // createServiceKey's error comes back unchanged, for example ERROR_SERVICE_MARKED_FOR_DELETE
    // for a name whose service is still waiting to be deleted.
    const DWORD error = platform::service::createServiceKey(lpServiceName, config);
    if (error != ERROR_SUCCESS)
        return failHandle(error);
    // The service handle holds only the name as given, and later calls look up the records by that
    // name.
    return static_cast<SC_HANDLE>(
        platform::service::insertScObject({ScKind::Service, lpServiceName}));
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD)
{
    if (!platform::service::findScObject(hSCManager, ScKind::Manager))
        return nullptr;
    if (!lpServiceName || !platform::service::validServiceName(lpServiceName))
        return failHandle(ERROR_INVALID_NAME);
    ServiceConfig config;
    // Existence is checked by reading the configuration, and the read's error is passed on.
    const DWORD error = platform::service::readServiceConfig(lpServiceName, config);
    if (error != ERROR_SUCCESS)
        return failHandle(error);
    return static_cast<SC_HANDLE>(
        platform::service::insertScObject({ScKind::Service, lpServiceName}));
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject)
{
    // A handle is tried first as a service and then as a manager; a handle that is neither answers
    // FALSE.
    if (platform::service::removeScObject(hSCObject, ScKind::Service)
        || platform::service::removeScObject(hSCObject, ScKind::Manager))
        return TRUE;
    return FALSE;
}

BOOL DeleteService(SC_HANDLE hService)
{
    const auto service = platform::service::findScObject(hService, ScKind::Service);
    if (!service)
        return FALSE;
    // The lock covers reading the flag, settling the state, and deleting or marking, so no other
    // process can start or delete the service in between.
    const platform::service::StatusLock lock;
    if (!lock.held())
        return fail(ERROR_GEN_FAILURE);
    ServiceConfig config;
    // A configuration that cannot be read is treated like one already flagged, as a service on its
    // way out, so a second DeleteService fails with ERROR_SERVICE_MARKED_FOR_DELETE.
    if (platform::service::readServiceConfig(service->service, config) != ERROR_SUCCESS
        || config.deleteFlag)
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // Settling first makes a service whose process died count as stopped, so it is deleted now
    // instead of only being marked.
    const platform::service::StatusRecord status
        = platform::service::settledStatus(service->service);
    if (status.status.dwCurrentState == SERVICE_STOPPED) {
        platform::service::deleteStoppedService(service->service);
        return TRUE;
    }
    // A service that is not stopped is only flagged; settledStatus deletes it once it is seen
    // stopped.
    const DWORD error = platform::service::markServiceForDelete(service->service);
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                         DWORD cbBufSize, LPDWORD pcbBytesNeeded)
{
    const auto service = platform::service::findScObject(hService, ScKind::Service);
    if (!service)
        return FALSE;
    if (!pcbBytesNeeded)
        return fail(ERROR_INVALID_PARAMETER);
    ServiceConfig config;
    // A service deleted after its handle was opened reads as marked for deletion.
    if (platform::service::readServiceConfig(service->service, config) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);

    const std::u16string dependencies = dependencyList(config.dependencies);
    // The size is the structure plus five texts with their NULs: a six-unit image path adds 14
    // bytes and an empty group adds 2, and the dependency list's own NULs count in addition to
    // put's.
    const DWORD needed = static_cast<DWORD>(sizeof(QUERY_SERVICE_CONFIGW))
        + ConfigWriter::size(config.imagePath) + ConfigWriter::size(config.group)
        + ConfigWriter::size(dependencies) + ConfigWriter::size(config.startName)
        + ConfigWriter::size(config.displayName);
    *pcbBytesNeeded = needed;
    // The needed size is stored before the buffer is checked, so a caller can call once with no
    // buffer and again with a buffer that large.
    if (!lpServiceConfig || cbBufSize < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    ConfigWriter writer(lpServiceConfig);
    lpServiceConfig->dwServiceType = config.type;
    lpServiceConfig->dwStartType = config.startType;
    lpServiceConfig->dwErrorControl = config.errorControl;
    // No tag ids are assigned, so this field is 0.
    lpServiceConfig->dwTagId = 0;
    // The texts are put in the order their sizes were summed, and each pointer lands inside the
    // caller's buffer.
    lpServiceConfig->lpBinaryPathName = writer.put(config.imagePath);
    lpServiceConfig->lpLoadOrderGroup = writer.put(config.group);
    lpServiceConfig->lpDependencies = writer.put(dependencies);
    lpServiceConfig->lpServiceStartName = writer.put(config.startName);
    lpServiceConfig->lpDisplayName = writer.put(config.displayName);
    return TRUE;
}
