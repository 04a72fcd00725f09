/*
 * Privilege steps (no-ops here) and the forced end of a process.
 */
#include "foundation/util/Privileges.h"

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"

#include "foundation/util/CoInstallerLog.h"

namespace {

/* GetCurrentThreadEffectiveToken(): a token nobody closes. */
const HANDLE kThreadEffectiveToken = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-6));

bool lookupPrivilegeValue(const WCHAR *privilege)
{
    if (!privilege || !*privilege) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return false;
    }
    return true;
}

} // namespace

bool SetThePrivilege(HANDLE token, [[maybe_unused]] bool enable, const WCHAR *privilege)
{
    if (!lookupPrivilegeValue(privilege)) {
        PrintCoInstallerLog(u"SetThePrivilege: LookupPrivilegeValue failed because 0x%08X",
                            GetLastError());
        return false;
    }
    if (!token || token == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        PrintCoInstallerLog(u"SetThePrivilege: AdjustTokenPrivilegeValue failed because 0x%08X",
                            GetLastError());
        return false;
    }
    return true;
}

bool KillTheProcess(DWORD processId)
{
    const HANDLE token = kThreadEffectiveToken;
    const bool debugEnabled = SetThePrivilege(token, true, u"SeDebugPrivilege");
    if (!debugEnabled)
        PrintCoInstallerLog(u"KillTheProcess Set debug privilege failed with 0x%08X",
                            GetLastError());

    const platform::UniqueKernelHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId));
    if (!process) {
        PrintCoInstallerLog(u"KillTheProcess Open Process failed with 0x%08X", GetLastError());
    } else if (TerminateProcess(process.get(), 0xFFFFFFFF)) {
        PrintCoInstallerLog(u"KillTheProcess Terminate Process successful.");
    } else {
        PrintCoInstallerLog(u"KillTheProcess Terminate Process failed with 0x%08X", GetLastError());
    }

    if (debugEnabled)
        SetThePrivilege(token, false, u"SeDebugPrivilege");
    return false;
}
