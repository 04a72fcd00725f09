/*
 * What the security area's files share: SID checks and the size rule.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/security/security_private.h is internal to libplatform"
#endif

#include "platform/base/wintypes.h"

namespace platform::security {

/* A SID of revision 1 with at most 15 sub-authorities. */
bool validSid(const void *sid);
/* The bytes of a valid SID. */
DWORD sidLength(const void *sid);

} // namespace platform::security
