/*
 * Builds the self-relative security descriptor stored as a HAL service's launch and access
 * permission. It reads the current process token's user SID and allocates the Everyone SID. It
 * then builds a one-entry access list granting right 1 to Everyone and makes the user the owner
 * and group of an absolute descriptor. That descriptor is finally converted into the caller's byte
 * vector, with the token and SID held by owning wrappers across the early returns.
 */
#include "scanhal/registration/HALPermissionDescriptor.h"

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/security/securitybaseapi.h"

namespace {

constexpr DWORD kComRightsExecute = 1;

HRESULT LastErrorResult()
{
    return HRESULT_FROM_WIN32(GetLastError());
}

struct SidTraits {
    static PSID invalid() { return nullptr; }
    static bool isValid(PSID sid) { return sid != nullptr; }
    static void close(PSID sid) { FreeSid(sid); }
};
using UniqueSid = platform::UniqueHandle<PSID, SidTraits>;

} // namespace

HRESULT BuildHALPermissionDescriptor(std::vector<BYTE> &descriptor)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return LastErrorResult();
    platform::UniqueKernelHandle ownedToken(token);
    DWORD needed = 0;
    // Sizing call, expected to fail and only fill needed; if it reports 0, a TOKEN_USER-sized
    // buffer still gives the second call a valid target so that call reports the real error.
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<BYTE> userBuffer(needed ? needed : sizeof(TOKEN_USER));
    if (!GetTokenInformation(token, TokenUser, userBuffer.data(),
                             static_cast<DWORD>(userBuffer.size()), &needed))
        return LastErrorResult();
    // user points into userBuffer, which must stay alive until MakeSelfRelativeSD has copied the
    // owner and group.
    PSID user = reinterpret_cast<TOKEN_USER *>(userBuffer.data())->User.Sid;
    if (!IsValidSid(user))
        return S_FALSE;

    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                  &everyone))
        return LastErrorResult();
    UniqueSid ownedEveryone(everyone);

    // Size of an ACL with one allowed entry: the DWORD placeholder for the SID inside
    // ACCESS_ALLOWED_ACE is subtracted and the SID's real length is added.
    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE)
                                             - sizeof(DWORD) + GetLengthSid(everyone));
    std::vector<BYTE> aclBuffer(aclSize);
    auto *acl = reinterpret_cast<PACL>(aclBuffer.data());
    // The absolute descriptor only points at user and acl, so userBuffer and aclBuffer must
    // outlive the conversion below.
    SECURITY_DESCRIPTOR absolute {};
    if (!InitializeAcl(acl, aclSize, ACL_REVISION)
        || !AddAccessAllowedAce(acl, ACL_REVISION, kComRightsExecute, everyone)
        || !InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION)
        || !SetSecurityDescriptorOwner(&absolute, user, FALSE)
        || !SetSecurityDescriptorGroup(&absolute, user, FALSE)
        || !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE))
        return LastErrorResult();

    DWORD length = 0;
    // Sizing call: with no buffer it fails and sets length; the second call copies into
    // descriptor.
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    descriptor.assign(length, 0);
    if (!MakeSelfRelativeSD(&absolute, descriptor.data(), &length))
        return LastErrorResult();
    return S_OK;
}
