/*
 * SIDs, access lists and security descriptors: the bytes a service writes as the launch
 * and access permissions of its AppID, built step by step as a registrar does, and the
 * refusals of each step.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/security/securitybaseapi.h"

namespace {

// Lets UniqueSid hand SIDs from AllocateAndInitializeSid back through FreeSid.
struct SidDeleter {
    void operator()(void *sid) const { FreeSid(sid); }
};
using UniqueSid = std::unique_ptr<void, SidDeleter>;

// Pads the list with zeros to eight values and always passes a count of 8, so the SID has eight
// sub-authorities however many were given.
UniqueSid allocateSid(SID_IDENTIFIER_AUTHORITY authority, std::vector<DWORD> subs)
{
    subs.resize(8);
    PSID sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&authority, static_cast<BYTE>(subs.size()), subs[0],
                                         subs[1], subs[2], subs[3], subs[4], subs[5], subs[6],
                                         subs[7], &sid));
    return UniqueSid(sid);
}

// Builds a SID with count sub-authorities from the first two values; the other six arguments are
// zero and go unused while count is at most 2.
UniqueSid allocateSid(SID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD first, DWORD second = 0)
{
    PSID sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&authority, count, first, second, 0, 0, 0, 0, 0, 0, &sid));
    return UniqueSid(sid);
}

/* A SID's bytes as they are stored. */
std::vector<BYTE> sidBytes(BYTE authority, std::vector<DWORD> subs)
{
    // Revision 1, the count, six authority bytes with only the last one set, then each
    // sub-authority least significant byte first; sidBytes(5, {32, 544}) gives 16 bytes.
    std::vector<BYTE> bytes {1, static_cast<BYTE>(subs.size()), 0, 0, 0, 0, 0, authority};
    for (DWORD sub : subs)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(sub >> (8 * i)));
    return bytes;
}

void append(std::vector<BYTE> &to, const std::vector<BYTE> &bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

} // namespace

TEST(SecurityDescriptor, SidsKeepTheirLayoutAndCompareByValue)
{
    const UniqueSid everyone = allocateSid(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID);
    const UniqueSid admins = allocateSid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS);
    ASSERT_TRUE(everyone && admins);
    // 12 = 8 + 4 * 1 for Everyone, 16 = 8 + 4 * 2 for Administrators.
    EXPECT_EQ(GetLengthSid(everyone.get()), 12u);
    EXPECT_EQ(GetLengthSid(admins.get()), 16u);
    const std::vector<BYTE> expected = sidBytes(5, {32, 544});
    EXPECT_EQ(std::memcmp(admins.get(), expected.data(), expected.size()), 0);

    std::vector<BYTE> copy(16);
    // Fifteen bytes is one short of the 16 the SID needs.
    EXPECT_FALSE(CopySid(15, copy.data(), admins.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(CopySid(16, copy.data(), admins.get()));
    EXPECT_TRUE(EqualSid(copy.data(), admins.get()));
    EXPECT_FALSE(EqualSid(everyone.get(), admins.get()));
    // A mismatch between two valid SIDs leaves the last error at ERROR_SUCCESS, unlike the invalid
    // case below.
    EXPECT_EQ(GetLastError(), 0u);

    std::vector<BYTE> broken = expected;
    broken[0] = 2; /* revision */
    // A revision other than 1 makes the SID invalid for every call that checks it.
    EXPECT_FALSE(IsValidSid(broken.data()));
    EXPECT_FALSE(EqualSid(broken.data(), admins.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
    EXPECT_EQ(GetLengthSid(broken.data()), 0u);
    EXPECT_FALSE(IsValidSid(nullptr));

    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID tooLong = nullptr;
    // Nine is more than the eight sub-authority arguments allow.
    EXPECT_FALSE(AllocateAndInitializeSid(&world, 9, 0, 0, 0, 0, 0, 0, 0, 0, &tooLong));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Eight is the largest count accepted, and FreeSid answers null.
    EXPECT_EQ(FreeSid(allocateSid(SECURITY_NT_AUTHORITY, {1, 2, 3, 4, 5, 6, 7, 8}).release()),
              nullptr);
}

/* The AppID permission: owner and group the registering user, a list of exactly one entry
 * granting right 1 (COM execute) to Everyone. */
TEST(SecurityDescriptor, SelfRelativePermissionBytes)
{
    const UniqueSid everyone = allocateSid(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID);
    const std::vector<BYTE> userBytes = sidBytes(22, {1, 1000});
    std::vector<BYTE> user = userBytes;

    // 8 for the ACL header, plus 12 for the ACE header and mask without its SidStart placeholder,
    // plus 12 for the Everyone SID: 28 bytes.
    const DWORD aclSize
        = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(everyone.get());
    std::vector<BYTE> aclMemory(aclSize);
    auto *acl = reinterpret_cast<ACL *>(aclMemory.data());
    ASSERT_TRUE(InitializeAcl(acl, aclSize, ACL_REVISION));
    EXPECT_TRUE(IsValidAcl(acl));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 1, everyone.get()));
    /* Exactly one entry's room: a second does not fit and changes nothing. */
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, 1, everyone.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED));
    EXPECT_EQ(acl->AceCount, 1);

    SECURITY_DESCRIPTOR absolute;
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&absolute, user.data(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorGroup(&absolute, user.data(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE));
    EXPECT_TRUE(IsValidSecurityDescriptor(&absolute));

    DWORD length = 0;
    // With a null buffer and a length of 0 the call only reports the size needed: 20 + 28 + 16 +
    // 16 = 80 bytes here.
    EXPECT_FALSE(MakeSelfRelativeSD(&absolute, nullptr, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> relative(length);
    ASSERT_TRUE(MakeSelfRelativeSD(&absolute, relative.data(), &length));

    /* Header (revision, control, offsets of owner, group, SACL, DACL), DACL, owner, group. */
    std::vector<BYTE> expected {1, 0, 0x04, 0x80, 48, 0, 0,  0, 64, 0,
                                0, 0, 0,    0,    0,  0, 20, 0, 0,  0};
    // The header above has control 0x8004 (self-relative, DACL present), the DACL at 20, the owner
    // at 20 + 28 = 48, the group at 48 + 16 = 64 and no SACL; the ACL header is revision 2, size
    // 28, one entry.
    append(expected, {2, 0, static_cast<BYTE>(aclSize), 0, 1, 0, 0, 0}); /* ACL header */
    // Entry size 20 = 4 for the header + 4 for the mask + 12 for the SID.
    append(expected, {0, 0, 20, 0, 1, 0, 0, 0}); /* ACE: type, size, mask */
    append(expected, sidBytes(1, {0}));
    append(expected, userBytes);
    // Owner and group get separate copies even though both point at the same SID.
    append(expected, userBytes);
    EXPECT_EQ(relative, expected);
    // The self-relative length is the 80 bytes written, with no padding at the end.
    EXPECT_EQ(GetSecurityDescriptorLength(relative.data()), expected.size());
    EXPECT_TRUE(IsValidSecurityDescriptor(relative.data()));

    /* The bytes stand alone: the source can go. */
    std::fill(user.begin(), user.end(), 0);
    std::fill(aclMemory.begin(), aclMemory.end(), 0);
    // The descriptor holds copies of its parts, not pointers to them.
    EXPECT_TRUE(IsValidSecurityDescriptor(relative.data()));

    /* A self-relative descriptor is not changed in place, nor made self-relative again. */
    EXPECT_FALSE(SetSecurityDescriptorDacl(relative.data(), TRUE, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
    DWORD again = 1024;
    std::vector<BYTE> twice(again);
    // The refusal comes from the source's format, not its size: the 1024-byte buffer is ample.
    EXPECT_FALSE(MakeSelfRelativeSD(relative.data(), twice.data(), &again));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DESCRIPTOR_FORMAT));
}

TEST(SecurityDescriptor, NullDaclAndRefusedSteps)
{
    /* Owner and group only, and a present list that is NULL: everyone is admitted. */
    const std::vector<BYTE> userBytes = sidBytes(22, {1, 0});
    std::vector<BYTE> user = userBytes;
    std::vector<BYTE> group = sidBytes(22, {2, 0});
    SECURITY_DESCRIPTOR absolute;
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&absolute, user.data(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorGroup(&absolute, group.data(), TRUE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE));
    // The absolute length is the structure plus 16 bytes each for owner and group; a NULL DACL
    // adds nothing.
    EXPECT_EQ(GetSecurityDescriptorLength(&absolute), sizeof(SECURITY_DESCRIPTOR) + 32);
    // A 20-byte header plus the two 16-byte SIDs, an exact fit.
    DWORD length = 20 + 32;
    std::vector<BYTE> relative(length);
    ASSERT_TRUE(MakeSelfRelativeSD(&absolute, relative.data(), &length));
    // Control 0x8006 also carries SE_GROUP_DEFAULTED from the TRUE passed for the group; the owner
    // is at 20, the group at 36, and the DACL offset stays 0 while the present flag is set,
    // because the list is NULL.
    const std::vector<BYTE> header {1, 0, 0x06, 0x80, 20, 0, 0, 0, 36, 0,
                                    0, 0, 0,    0,    0,  0, 0, 0, 0,  0};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), relative.begin()));

    /* Taking the list away clears the flag. */
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, FALSE, nullptr, TRUE));
    // The defaulted flag, though passed as TRUE, is cleared along with the present flag.
    EXPECT_EQ(absolute.Control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED), 0);

    SECURITY_DESCRIPTOR descriptor;
    // Only revision 1 is known.
    EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
    // An all-zero descriptor has revision 0, which the Set calls refuse.
    std::memset(&descriptor, 0, sizeof(descriptor));
    EXPECT_FALSE(SetSecurityDescriptorOwner(&descriptor, user.data(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));

    ACL acl;
    // One byte short of the 8-byte ACL header.
    EXPECT_FALSE(InitializeAcl(&acl, sizeof(ACL) - 1, ACL_REVISION));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(InitializeAcl(&acl, sizeof(ACL), 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A list with room for its header only.
    ASSERT_TRUE(InitializeAcl(&acl, sizeof(ACL), ACL_REVISION));
    EXPECT_FALSE(AddAccessAllowedAce(&acl, ACL_REVISION, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
    // The entry's revision must match the list's revision, 2.
    EXPECT_FALSE(AddAccessAllowedAce(&acl, 4, 1, user.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REVISION_MISMATCH));
    acl.AceCount = 1; /* an entry that is not there */
    // The count claims an entry beyond the 8 bytes the list holds.
    EXPECT_FALSE(IsValidAcl(&acl));
    EXPECT_FALSE(AddAccessAllowedAce(&acl, ACL_REVISION, 1, user.data()));
    // An inconsistent list is refused as invalid before any check for room.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACL));
}
