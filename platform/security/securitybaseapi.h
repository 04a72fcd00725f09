/*
 * Security identifiers, access tokens, access lists and security descriptors.
 *
 * Access here is owner-only (file modes), so nothing below is enforced: descriptors
 * are built and stored as bytes with their Windows layout (a self-relative descriptor can
 * go into the registry as it would there), and tokens describe the caller as Windows would.
 *
 * Decisions:
 * - A token is a snapshot of the process's identity taken when it is opened. Its user is
 *   S-1-22-1-<effective uid>, its primary group S-1-22-2-<effective gid>; its groups are
 *   Everyone (S-1-1-0), BUILTIN\Users (S-1-5-32-545), S-1-22-2-<gid> for every group of the
 *   process and, for an administrator, BUILTIN\Administrators (S-1-5-32-544).
 * - Who is an administrator: SCANSTACK_ADMIN, read when a token is opened, says
 *   "elevated" (an administrator with an elevated token), "filtered" (an administrator
 *   whose token is not elevated: the Administrators group is listed for deny only, as
 *   under user account control) or "none". Without it, the superuser (effective uid 0) is
 *   an elevated administrator, a member of the group sudo, wheel or admin a filtered one,
 *   anyone else none.
 * - Threads never impersonate, so OpenThreadToken fails with ERROR_NO_TOKEN and the
 *   effective token of every thread is the process token. CheckTokenMembership asks the
 *   effective token (a NULL handle); any other handle fails with
 *   ERROR_NO_IMPERSONATION_TOKEN, as a primary token does on Windows.
 * - OpenProcessToken opens this process only (GetCurrentProcess() or a handle on it);
 *   another process fails with ERROR_ACCESS_DENIED.
 * - MakeSelfRelativeSD lays the parts out after the header in the order SACL, DACL, owner,
 *   group, each at a 4-byte boundary.
 *
 * Thread-safe; SIDs, ACLs and descriptors are plain memory owned by the caller.
 */
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

using PSID = PVOID;
using ACCESS_MASK = DWORD;
using SECURITY_DESCRIPTOR_CONTROL = WORD;
using PSECURITY_DESCRIPTOR = PVOID;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY *;

struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
};

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
#define SECURITY_MAX_SID_SIZE (8 + 4 * SID_MAX_SUB_AUTHORITIES)

#define SECURITY_NULL_SID_AUTHORITY                                                                \
    {                                                                                              \
        {                                                                                          \
            0, 0, 0, 0, 0, 0                                                                       \
        }                                                                                          \
    }
#define SECURITY_WORLD_SID_AUTHORITY                                                               \
    {                                                                                              \
        {                                                                                          \
            0, 0, 0, 0, 0, 1                                                                       \
        }                                                                                          \
    }
#define SECURITY_NT_AUTHORITY                                                                      \
    {                                                                                              \
        {                                                                                          \
            0, 0, 0, 0, 0, 5                                                                       \
        }                                                                                          \
    }
/* The authority of S-1-22-1-<uid> (users) and S-1-22-2-<gid> (groups). */
#define SECURITY_UNIX_AUTHORITY                                                                    \
    {                                                                                              \
        {                                                                                          \
            0, 0, 0, 0, 0, 22                                                                      \
        }                                                                                          \
    }
#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};

#define SE_GROUP_MANDATORY 0x00000001L
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002L
#define SE_GROUP_ENABLED 0x00000004L
#define SE_GROUP_OWNER 0x00000008L
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010L

struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};
using PTOKEN_GROUPS = TOKEN_GROUPS *;
struct TOKEN_PRIMARY_GROUP {
    PSID PrimaryGroup;
};
struct TOKEN_ELEVATION {
    DWORD TokenIsElevated;
};
enum TOKEN_ELEVATION_TYPE {
    TokenElevationTypeDefault = 1,
    TokenElevationTypeFull = 2,
    TokenElevationTypeLimited = 3,
};

enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups = 2,
    TokenPrimaryGroup = 5,
    TokenElevationType = 18,
    TokenElevation = 20,
};

#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ALL_ACCESS 0x000F01FF

struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL *;

struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};
struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
};

#define ACL_REVISION 2
#define ACCESS_ALLOWED_ACE_TYPE 0x0

/* The absolute form, with pointers to its parts. */
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};
/* The self-relative form: offsets from its start (0: absent), parts stored behind it. */
struct SECURITY_DESCRIPTOR_RELATIVE {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
};

#define SECURITY_DESCRIPTOR_REVISION 1
#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))
#define SE_OWNER_DEFAULTED 0x0001
#define SE_GROUP_DEFAULTED 0x0002
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_SACL_PRESENT 0x0010
#define SE_SELF_RELATIVE 0x8000

/* The pseudo-handles of the current process's and thread's tokens; never closed. */
inline HANDLE GetCurrentProcessToken()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
}
inline HANDLE GetCurrentThreadToken()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-5));
}
inline HANDLE GetCurrentThreadEffectiveToken()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-6));
}

extern "C" {
/* SIDs. AllocateAndInitializeSid's SID goes back with FreeSid (which answers NULL). */
PLATFORM_API BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                           BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                           DWORD nSubAuthority1, DWORD nSubAuthority2,
                                           DWORD nSubAuthority3, DWORD nSubAuthority4,
                                           DWORD nSubAuthority5, DWORD nSubAuthority6,
                                           DWORD nSubAuthority7, PSID *pSid);
PLATFORM_API PVOID FreeSid(PSID pSid);
PLATFORM_API BOOL IsValidSid(PSID pSid);
PLATFORM_API DWORD GetLengthSid(PSID pSid);
PLATFORM_API BOOL EqualSid(PSID pSid1, PSID pSid2);
PLATFORM_API BOOL CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid);

/* Tokens, closed with CloseHandle. */
PLATFORM_API BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
PLATFORM_API BOOL OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf,
                                  PHANDLE TokenHandle);
/* A buffer too small fails with ERROR_INSUFFICIENT_BUFFER and the size needed in
 * *ReturnLength; the SIDs are stored in the buffer behind the structure. */
PLATFORM_API BOOL GetTokenInformation(HANDLE TokenHandle,
                                      TOKEN_INFORMATION_CLASS TokenInformationClass,
                                      LPVOID TokenInformation, DWORD TokenInformationLength,
                                      PDWORD ReturnLength);
/* Whether the SID is the token's user or one of its enabled groups (not deny-only). */
PLATFORM_API BOOL CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember);

/* Access lists. */
PLATFORM_API BOOL InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision);
PLATFORM_API BOOL AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid);
PLATFORM_API BOOL IsValidAcl(PACL pAcl);

/* Security descriptors. The Set calls work on the absolute form only. */
PLATFORM_API BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                               DWORD dwRevision);
PLATFORM_API BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                             BOOL bOwnerDefaulted);
PLATFORM_API BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                             BOOL bGroupDefaulted);
PLATFORM_API BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                            BOOL bDaclPresent, PACL pDacl, BOOL bDaclDefaulted);
PLATFORM_API BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor);
/* The bytes of the descriptor with all its parts, in either form. */
PLATFORM_API DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR pSecurityDescriptor);
/* A buffer too small fails with ERROR_INSUFFICIENT_BUFFER and the size needed in
 * *lpdwBufferLength. */
PLATFORM_API BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR pAbsoluteSecurityDescriptor,
                                     PSECURITY_DESCRIPTOR pSelfRelativeSecurityDescriptor,
                                     LPDWORD lpdwBufferLength);
}
