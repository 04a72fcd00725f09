/*
 * Token identities from the process's ids and groups, and SCANSTACK_ADMIN.
 */
#include "platform/security/token_identity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <initializer_list>
#include <string_view>
#include <unistd.h>

#include "platform/base/log.h"
#include "platform/security/securitybaseapi.h"

PLATFORM_LOG_CATEGORY(Security, "Platform.Security")

namespace platform::security {

namespace {

constexpr BYTE kWorldAuthority = 1;
constexpr BYTE kNtAuthority = 5;
constexpr BYTE kUnixAuthority = 22;
constexpr DWORD kUnixUsers = 1;
constexpr DWORD kUnixGroups = 2;
// These are the attributes of an ordinary member group: mandatory, enabled by default and enabled,
// the last of which CheckTokenMembership requires.
constexpr DWORD kEnabledGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
constexpr DWORD kElevatedAdmins = kEnabledGroup | SE_GROUP_OWNER;
// A filtered admin group is deny-only and carries no enabled bit, so it never grants membership.
constexpr DWORD kFilteredAdmins = SE_GROUP_USE_FOR_DENY_ONLY;

std::vector<gid_t> processGroups()
{
    // getgroups(0, nullptr) gives the count. A failed call yields 0 instead of a negative size,
    // and the resize drops any slots the second call did not fill.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    const gid_t effective = getegid();
    // The effective gid is appended only when getgroups left it out, so it appears once.
    if (std::find(groups.begin(), groups.end(), effective) == groups.end())
        groups.push_back(effective);
    return groups;
}

bool inAdminGroup(const std::vector<gid_t> &groups)
{
    // Each name is tried in turn. A missing group, a failed lookup or an entry too large for the
    // buffer is skipped, and the first group the process belongs to decides.
    for (const char *name : {"sudo", "wheel", "admin"}) {
        group entry {};
        group *found = nullptr;
        char buffer[4096];
        if (getgrnam_r(name, &entry, buffer, sizeof(buffer), &found) == 0 && found
            && std::find(groups.begin(), groups.end(), found->gr_gid) != groups.end())
            return true;
    }
    return false;
}

Elevation elevationOf(uid_t uid, const std::vector<gid_t> &groups)
{
    // The variable overrides the ids only when it is exactly elevated, filtered or none; any other
    // value is logged and ignored.
    if (const char *setting = std::getenv("SCANSTACK_ADMIN")) {
        const std::string_view value = setting;
        if (value == "elevated")
            return Elevation::Elevated;
        if (value == "filtered")
            return Elevation::Filtered;
        if (value == "none")
            return Elevation::None;
        PLOG(Security, Warn) << "SCANSTACK_ADMIN=" << value << " is not elevated, filtered or "
                             << "none; the process's own ids decide";
    }
    // Root is Elevated; otherwise membership of an admin group gives Filtered, and no membership
    // gives None.
    if (uid == 0)
        return Elevation::Elevated;
    return inAdminGroup(groups) ? Elevation::Filtered : Elevation::None;
}

} // namespace

SidBytes makeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities)
{
    // Bytes 2 to 6 stay zero, the authority sits at byte 7, and each sub-authority follows as a
    // host-order DWORD. Example: two sub-authorities give 8 + 4 * 2 = 16 bytes.
    SidBytes sid(8 + 4 * subAuthorities.size());
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(subAuthorities.size());
    sid[7] = authority;
    size_t at = 8;
    for (const DWORD subAuthority : subAuthorities) {
        std::memcpy(sid.data() + at, &subAuthority, sizeof(subAuthority));
        at += sizeof(subAuthority);
    }
    return sid;
}

TokenIdentity TokenIdentity::current()
{
    TokenIdentity identity {geteuid(), getegid(), processGroups(), Elevation::None};
    // Elevation is computed after the other fields are set because it reads uid and groups.
    identity.elevation = elevationOf(identity.uid, identity.groups);
    return identity;
}

SidBytes TokenIdentity::userSid() const
{
    return makeSid(kUnixAuthority, {kUnixUsers, static_cast<DWORD>(uid)});
}

SidBytes TokenIdentity::primaryGroupSid() const
{
    return makeSid(kUnixAuthority, {kUnixGroups, static_cast<DWORD>(gid)});
}

std::vector<TokenGroup> TokenIdentity::tokenGroups() const
{
    std::vector<TokenGroup> list;
    // The order is Everyone, one entry per process group, Users, then Administrators unless
    // elevation is None; process groups {100, 27} with Elevated give five entries.
    list.push_back({makeSid(kWorldAuthority, {SECURITY_WORLD_RID}), kEnabledGroup});
    for (const gid_t group : groups)
        list.push_back(
            {makeSid(kUnixAuthority, {kUnixGroups, static_cast<DWORD>(group)}), kEnabledGroup});
    list.push_back({makeSid(kNtAuthority, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}),
                    kEnabledGroup});
    if (elevation != Elevation::None)
        list.push_back(
            {makeSid(kNtAuthority, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
             elevation == Elevation::Elevated ? kElevatedAdmins : kFilteredAdmins});
    return list;
}

} // namespace platform::security
