/*
 * Whether the user may change the device: an elevated administrator, or a member of the
 * administrators whose token is not elevated.
 */
#include <vector>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/security/securitybaseapi.h"

#include "scanpanel/base/CKPScannerQTModuleBase.h"

namespace {

/* BUILTIN\Administrators, freed with FreeSid. */
struct AdministratorsSid {
    PSID sid = nullptr;
    AdministratorsSid()
    {
        SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
        // Two subauthorities, the builtin domain and then the administrators alias, make the
        // BUILTIN\Administrators SID; on failure sid is null and both tests answer false.
        if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                      DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid))
            sid = nullptr;
    }
    ~AdministratorsSid()
    {
        if (sid)
            FreeSid(sid);
    }
    // Copying is deleted so the SID is freed exactly once, by its one owner.
    AdministratorsSid(const AdministratorsSid &) = delete;
    AdministratorsSid &operator=(const AdministratorsSid &) = delete;
};

} // namespace

bool CKPScannerQTModuleBase::IsElevatedAdmin()
{
    const AdministratorsSid administrators;
    BOOL member = FALSE;
    // A null token makes CheckTokenMembership check the caller's impersonation token, or else the
    // process token, for an enabled administrators group. Under UAC that group is enabled only in
    // an elevated token.
    return administrators.sid && CheckTokenMembership(nullptr, administrators.sid, &member)
        && member;
}

bool CKPScannerQTModuleBase::IsAdminGroupMember()
{
    HANDLE opened = nullptr;
    // The thread's impersonation token is tried first, opened with the process's own rights;
    // without one the process token is used.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &opened)
        && !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return false;
    const platform::UniqueKernelHandle token(opened);
    DWORD size = 0;
    // This call passes no buffer and only reports the needed byte count in size, so its failure is
    // expected.
    GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    // A size of zero means the size query failed, so no read is tried.
    const bool read
        = size > 0 && GetTokenInformation(token.get(), TokenGroups, buffer.data(), size, &size);
    const AdministratorsSid administrators;
    if (!read || !administrators.sid)
        return false;
    const auto *groups = reinterpret_cast<const TOKEN_GROUPS *>(buffer.data());
    // Every group in the token is compared, deny-only ones included, so a member whose
    // administrators group is filtered out of a non-elevated token is still found.
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        if (EqualSid(groups->Groups[i].Sid, administrators.sid))
            return true;
    return false;
}
