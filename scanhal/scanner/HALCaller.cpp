#include "scanhal/scanner/HALCaller.h"

#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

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

bool IsProcessRunning(LONG lPID)
{
    SetLastError(ERROR_SUCCESS);
    platform::UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(lPID)));
    /* Only a process that is no more is dead: one this process cannot open now (no handle
     * or descriptor left) may be a client in the middle of its job. */
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

} // namespace HALCaller
