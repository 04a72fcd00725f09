/*
 * Tokens: what GetTokenInformation answers for this process, the administrator rule with
 * SCANSTACK_ADMIN, and CheckTokenMembership, as an elevation test and a group-list test
 * ask them.
 */
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/security/securitybaseapi.h"

using platform::UniqueKernelHandle;

namespace {

/* Sets SCANSTACK_ADMIN for the test's lifetime. */
class AdminSetting
{
public:
    // The final 1 overwrites any value already set; the destructor removes the variable rather
    // than restoring an earlier value.
    explicit AdminSetting(const char *value) { setenv("SCANSTACK_ADMIN", value, 1); }
    ~AdminSetting() { unsetenv("SCANSTACK_ADMIN"); }
};

// Stored bytes of S-1-22-kind-id: revision 1, two sub-authorities, authority 22, then kind and id
// least significant byte first, 16 bytes in all.
std::vector<BYTE> unixSid(DWORD kind, DWORD id)
{
    std::vector<BYTE> sid {1, 2, 0, 0, 0, 0, 0, 22};
    for (DWORD sub : {kind, id})
        for (int i = 0; i < 4; ++i)
            sid.push_back(static_cast<BYTE>(sub >> (8 * i)));
    return sid;
}

// The stored 16 bytes of the Administrators SID, compared byte for byte against the group list.
std::vector<BYTE> administrators()
{
    return {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
}

std::vector<BYTE> bytesOf(PSID sid)
{
    const auto *bytes = static_cast<const BYTE *>(sid);
    // An invalid SID has length 0 and gives an empty vector, which matches no expected SID.
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

/* The token information of the class, asked for as callers do: size first, then data. */
std::vector<BYTE> query(HANDLE token, TOKEN_INFORMATION_CLASS what)
{
    DWORD needed = 0;
    // The first call, with no buffer and a length of 0, must fail and report the size needed.
    EXPECT_FALSE(GetTokenInformation(token, what, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> data(needed);
    DWORD returned = 0;
    EXPECT_TRUE(GetTokenInformation(token, what, data.data(), needed, &returned));
    // The second call reports as many bytes as the first asked for.
    EXPECT_EQ(returned, needed);
    return data;
}

/* The group list's entry for the SID: its attributes, or -1 when it is not listed. */
long groupAttributes(HANDLE token, const std::vector<BYTE> &sid)
{
    std::vector<BYTE> data = query(token, TokenGroups);
    // The Sid pointers in the entries point into data, which stays alive for the whole loop.
    const auto *groups = reinterpret_cast<const TOKEN_GROUPS *>(data.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        if (bytesOf(groups->Groups[i].Sid) == sid)
            return static_cast<long>(groups->Groups[i].Attributes);
    return -1;
}

} // namespace

TEST(Token, UserGroupsAndPrimaryGroupOfTheProcess)
{
    HANDLE raw = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw));
    UniqueKernelHandle token(raw);

    std::vector<BYTE> data = query(token.get(), TokenUser);
    const auto *user = reinterpret_cast<const TOKEN_USER *>(data.data());
    /* The SID lives in the caller's buffer. */
    EXPECT_GE(static_cast<const BYTE *>(user->User.Sid), data.data());
    EXPECT_LT(static_cast<const BYTE *>(user->User.Sid), data.data() + data.size());
    EXPECT_TRUE(IsValidSid(user->User.Sid));
    // The user is S-1-22-1-<effective uid>.
    EXPECT_EQ(bytesOf(user->User.Sid), unixSid(1, geteuid()));

    data = query(token.get(), TokenPrimaryGroup);
    EXPECT_EQ(bytesOf(reinterpret_cast<const TOKEN_PRIMARY_GROUP *>(data.data())->PrimaryGroup),
              unixSid(2, getegid()));

    // An ordinary group's attributes: mandatory, enabled by default and enabled, 7 in all.
    constexpr long kEnabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    // Each of these groups carries exactly those attributes.
    EXPECT_EQ(groupAttributes(token.get(), {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}), kEnabled);
    EXPECT_EQ(groupAttributes(token.get(), {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 2, 0, 0}),
              kEnabled);
    EXPECT_EQ(groupAttributes(token.get(), unixSid(2, getegid())), kEnabled);

    /* The pseudo-handles: the process token, and no thread token (threads never
     * impersonate). */
    data = query(GetCurrentProcessToken(), TokenUser);
    EXPECT_EQ(bytesOf(reinterpret_cast<const TOKEN_USER *>(data.data())->User.Sid),
              unixSid(1, geteuid()));
    // A non-null start value shows that OpenThreadToken writes null on failure.
    HANDLE threadToken = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &threadToken));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    EXPECT_EQ(threadToken, nullptr);
    DWORD needed = 0;
    // The thread pseudo-handle fails in the same way, since no thread has a token of its own.
    EXPECT_FALSE(GetTokenInformation(GetCurrentThreadToken(), TokenUser, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));

    /* Refusals. */
    EXPECT_FALSE(GetTokenInformation(token.get(), TokenUser, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
    // Class 3 is none of the five the enum lists.
    EXPECT_FALSE(GetTokenInformation(token.get(), static_cast<TOKEN_INFORMATION_CLASS>(3),
                                     data.data(), static_cast<DWORD>(data.size()), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A handle of another kind is refused as invalid.
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(GetTokenInformation(event.get(), TokenUser, data.data(),
                                     static_cast<DWORD>(data.size()), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A different process; SYNCHRONIZE is enough to get a handle on it.
    UniqueKernelHandle parent(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(getppid())));
    ASSERT_TRUE(parent);
    EXPECT_FALSE(OpenProcessToken(parent.get(), TOKEN_QUERY, &raw));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Token, AdministratorRuleAsTheTwoTestsAskIt)
{
    // One row for each SCANSTACK_ADMIN value, with the answer each query must give.
    struct Case {
        const char *setting;
        BOOL elevatedMember; /* CheckTokenMembership in Administrators */
        long listed; /* the Administrators entry of the group list, -1: none */
        DWORD elevated; /* TokenElevation */
        DWORD elevationType; /* TokenElevationType */
    };
    const Case cases[] = {
        {"elevated", TRUE,
         SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER, 1,
         TokenElevationTypeFull},
        {"filtered", FALSE, SE_GROUP_USE_FOR_DENY_ONLY, 0, TokenElevationTypeLimited},
        {"none", FALSE, -1, 0, TokenElevationTypeDefault},
    };
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        const AdminSetting setting(c.setting);
        // Starts at the opposite of the expected answer, so the check shows that the call wrote
        // it.
        BOOL member = !c.elevatedMember;
        ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
        EXPECT_EQ(member, c.elevatedMember);

        HANDLE raw = nullptr;
        // The token is opened after the setting is in place, because the setting is read when a
        // token is opened.
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw));
        UniqueKernelHandle token(raw);
        EXPECT_EQ(groupAttributes(token.get(), administrators()), c.listed);
        DWORD value = 0;
        DWORD returned = 0;
        ASSERT_TRUE(
            GetTokenInformation(token.get(), TokenElevation, &value, sizeof(value), &returned));
        // The size written is 4, that of TOKEN_ELEVATION.
        EXPECT_EQ(returned, sizeof(TOKEN_ELEVATION));
        EXPECT_EQ(value, c.elevated);
        // The same DWORD receives the elevation type.
        ASSERT_TRUE(
            GetTokenInformation(token.get(), TokenElevationType, &value, sizeof(value), &returned));
        EXPECT_EQ(value, c.elevationType);

        /* A token is a snapshot: a later change of the setting does not reach it. */
        const AdminSetting changed(c.elevatedMember ? "none" : "elevated");
        // The setting now gives the other answer, yet the open token keeps the entry it had.
        EXPECT_EQ(groupAttributes(token.get(), administrators()), c.listed);
    }
    FreeSid(admins);
}

TEST(Token, MembershipChecks)
{
    // With "none", Administrators plays no part in these checks.
    const AdminSetting setting("none");
    BOOL member = FALSE;
    std::vector<BYTE> user = unixSid(1, geteuid());
    ASSERT_TRUE(CheckTokenMembership(nullptr, user.data(), &member));
    EXPECT_TRUE(member);
    std::vector<BYTE> everyone {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(CheckTokenMembership(nullptr, everyone.data(), &member));
    EXPECT_TRUE(member);
    // A uid one above this process's effective uid, so it is not this token's user.
    std::vector<BYTE> stranger = unixSid(1, geteuid() + 1);
    ASSERT_TRUE(CheckTokenMembership(nullptr, stranger.data(), &member));
    EXPECT_FALSE(member);

    std::vector<BYTE> broken = user;
    // A count of 16 exceeds the limit of 15, so the SID is invalid before any comparison.
    broken[1] = 16;
    EXPECT_FALSE(CheckTokenMembership(nullptr, broken.data(), &member));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
    // A null IsMember is refused as ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(CheckTokenMembership(nullptr, user.data(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    /* A primary token is no impersonation token. */
    HANDLE raw = nullptr;
    // A real token handle from OpenProcessToken rather than the NULL effective token.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw));
    UniqueKernelHandle token(raw);
    EXPECT_FALSE(CheckTokenMembership(token.get(), user.data(), &member));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN));
    // release hands the handle to CloseHandle, so the wrapper does not close it a second time.
    EXPECT_TRUE(CloseHandle(token.release()));
}
