/*
 * What the page manager needs to know of its host: the operating system's major version and
 * the host program's path. Old shells destroy a sheet's pages at once, so with a version
 * below 6 and the shell as host every page goes with the first destroyed.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

namespace scanpanel {

struct HostFacts {
    DWORD osMajorVersion = 0;
    std::u16string hostPath;
};

/* GetVersionExW's major version and the executable's file name. */
HostFacts currentHostFacts();
bool isDestroyAllMode(const HostFacts &facts);

} // namespace scanpanel
