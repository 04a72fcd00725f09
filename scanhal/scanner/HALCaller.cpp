#include "scanhal/scanner/HALCaller.h"

#include <unistd.h>

#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"

namespace HALCaller {

DWORD ProcessId()
{
    DWORD dwProcessId = 0;
    if (SUCCEEDED(CoGetCallerCredentials(&dwProcessId, nullptr)))
        return dwProcessId;
    return GetCurrentProcessId();
}

uid_t UserId()
{
    DWORD dwUserId = 0;
    if (SUCCEEDED(CoGetCallerCredentials(nullptr, &dwUserId)))
        return static_cast<uid_t>(dwUserId);
    return geteuid();
}

bool IsCallerProcess(LONG lPID)
{
    return static_cast<DWORD>(lPID) == ProcessId();
}

} // namespace HALCaller
