/*
 * Security identifiers: allocation, checks, comparison and copies.
 */
#include <cstdlib>
#include <cstring>

#include "platform/base/lasterror.h"
#include "platform/security/security_private.h"
#include "platform/security/securitybaseapi.h"

namespace platform::security {

// Checks only the header: a non-null pointer, revision 1 and a sub-authority count from 0 to 15;
// the sub-authority values themselves are never read.
bool validSid(const void *sid)
{
    const auto *header = static_cast<const SID *>(sid);
    return header && header->Revision == SID_REVISION
        && header->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

// Eight header bytes plus four per sub-authority, so two sub-authorities give 8 + 4 * 2 = 16; the
// pointer is read without a check, so callers pass a SID that validSid accepted.
DWORD sidLength(const void *sid)
{
    return 8 + 4 * static_cast<DWORD>(static_cast<const SID *>(sid)->SubAuthorityCount);
}

} // namespace platform::security

using platform::security::sidLength;
using platform::security::validSid;

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                              BYTE nSubAuthorityCount, DWORD nSubAuthority0, DWORD nSubAuthority1,
                              DWORD nSubAuthority2, DWORD nSubAuthority3, DWORD nSubAuthority4,
                              DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                              PSID *pSid)
{
    // There are only eight sub-authority arguments, so a count above 8 is refused even though a
    // SID may hold up to 15.
    if (!pIdentifierAuthority || !pSid || nSubAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subAuthorities[8]
        = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
           nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
    // Every SID gets the full 68 bytes of SECURITY_MAX_SID_SIZE, zero-filled, whatever its count;
    // FreeSid gives the block back with std::free.
    auto *sid = static_cast<SID *>(std::calloc(1, SECURITY_MAX_SID_SIZE));
    if (!sid) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    sid->Revision = SID_REVISION;
    sid->SubAuthorityCount = nSubAuthorityCount;
    sid->IdentifierAuthority = *pIdentifierAuthority;
    // Only the first nSubAuthorityCount values are copied; any slots after them stay zero.
    std::memcpy(sid->SubAuthority, subAuthorities, 4 * size_t {nSubAuthorityCount});
    *pSid = sid;
    return TRUE;
}

PVOID FreeSid(PSID pSid)
{
    std::free(pSid);
    return nullptr;
}

BOOL IsValidSid(PSID pSid)
{
    return validSid(pSid);
}

DWORD GetLengthSid(PSID pSid)
{
    // An invalid SID reports length 0.
    return validSid(pSid) ? sidLength(pSid) : 0;
}

BOOL EqualSid(PSID pSid1, PSID pSid2)
{
    if (!validSid(pSid1) || !validSid(pSid2)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    // Clears the last error, so after FALSE a caller can tell two different SIDs from an invalid
    // one.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = sidLength(pSid1);
    // Different counts mean different lengths; with equal lengths the whole run of bytes is
    // compared, revision and authority included.
    return length == sidLength(pSid2) && std::memcmp(pSid1, pSid2, length) == 0;
}

BOOL CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid)
{
    if (!validSid(pSourceSid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    const DWORD length = sidLength(pSourceSid);
    // The source is checked first; a null destination is reported as a buffer that is too small.
    if (nDestinationSidLength < length || !pDestinationSid) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(pDestinationSid, pSourceSid, length);
    return TRUE;
}
