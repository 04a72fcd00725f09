/*
 * What a token says about the process: its identity taken from Linux when the token is
 * opened, and the SIDs and groups that identity stands for (securitybaseapi.h has the
 * rules).
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/security/token_identity.h is internal to libplatform"
#endif

#include <initializer_list>
#include <vector>

#include <sys/types.h>

#include "platform/base/wintypes.h"

namespace platform::security {

enum class Elevation { None, Filtered, Elevated };

using SidBytes = std::vector<BYTE>;

struct TokenGroup {
    SidBytes sid;
    DWORD attributes;
};

/* Role: one snapshot of the process's identity. Immutable; thread-safe. */
struct TokenIdentity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups; /* the process's groups, the effective one included */
    Elevation elevation;

    /* The identity of this process now. */
    static TokenIdentity current();

    SidBytes userSid() const;
    SidBytes primaryGroupSid() const;
    std::vector<TokenGroup> tokenGroups() const;
};

/* A SID of the authority with the sub-authorities. */
SidBytes makeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities);

} // namespace platform::security
