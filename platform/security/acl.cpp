/*
 * Access lists: an empty list and its access-allowed entries.
 *
 * Decisions: entries are appended behind the last one, as AddAccessAllowedAce does; a
 * list without room for the entry fails with ERROR_ALLOTTED_SPACE_EXCEEDED and is left as
 * it was.
 */
#include <cstddef>
#include <cstring>

#include "platform/base/lasterror.h"
#include "platform/security/security_private.h"
#include "platform/security/securitybaseapi.h"

namespace {

constexpr DWORD kAceHeaderBytes = offsetof(ACCESS_ALLOWED_ACE, SidStart);

/* The bytes the entries of a well-formed list take, or 0 when they overrun it. */
DWORD usedBytes(const ACL *acl)
{
    DWORD used = sizeof(ACL);
    const auto *bytes = reinterpret_cast<const BYTE *>(acl);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        if (used + sizeof(ACE_HEADER) > acl->AclSize)
            return 0;
        ACE_HEADER header;
        std::memcpy(&header, bytes + used, sizeof(header));
        if (header.AceSize < sizeof(ACE_HEADER) || used + header.AceSize > acl->AclSize)
            return 0;
        used += header.AceSize;
    }
    return used;
}

bool validAcl(const ACL *acl)
{
    return acl && acl->AclRevision >= ACL_REVISION && acl->AclRevision <= 4
        && acl->AclSize >= sizeof(ACL) && usedBytes(acl) != 0;
}

} // namespace

BOOL InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision)
{
    if (nAclLength < sizeof(ACL)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (!pAcl || nAclLength > 0xFFFF || (dwAclRevision != ACL_REVISION && dwAclRevision != 4)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(pAcl, 0, sizeof(ACL));
    pAcl->AclRevision = static_cast<BYTE>(dwAclRevision);
    pAcl->AclSize = static_cast<WORD>(nAclLength & ~DWORD {3}); /* a whole number of DWORDs */
    return TRUE;
}

BOOL AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid)
{
    if (!validAcl(pAcl)) {
        SetLastError(ERROR_INVALID_ACL);
        return FALSE;
    }
    if (!platform::security::validSid(pSid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    if (dwAceRevision < ACL_REVISION || dwAceRevision > pAcl->AclRevision) {
        SetLastError(ERROR_REVISION_MISMATCH);
        return FALSE;
    }
    const DWORD used = usedBytes(pAcl);
    const DWORD aceBytes = kAceHeaderBytes + platform::security::sidLength(pSid);
    if (used + aceBytes > pAcl->AclSize) {
        SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
        return FALSE;
    }
    BYTE *ace = reinterpret_cast<BYTE *>(pAcl) + used;
    const ACE_HEADER header {ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(aceBytes)};
    std::memcpy(ace, &header, sizeof(header));
    std::memcpy(ace + sizeof(header), &AccessMask, sizeof(AccessMask));
    std::memcpy(ace + kAceHeaderBytes, pSid, platform::security::sidLength(pSid));
    ++pAcl->AceCount;
    return TRUE;
}

BOOL IsValidAcl(PACL pAcl)
{
    return validAcl(pAcl);
}
