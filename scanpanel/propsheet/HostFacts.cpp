/*
 * The host facts from the platform.
 */
#include "scanpanel/propsheet/HostFacts.h"

#include "platform/module/library.h"
#include "platform/text/ascii_case.h"
#include "platform/world/sysinfo.h"

namespace scanpanel {

// GetModuleFileNameW returns MAX_PATH when it cuts the name and 0 when it fails, and both leave
// hostPath empty, so a cut path is never matched.
HostFacts currentHostFacts()
{
    HostFacts facts;
    OSVERSIONINFOW version {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(&version))
        facts.osMajorVersion = version.dwMajorVersion;
    WCHAR path[MAX_PATH] {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    facts.hostPath.assign(path, length < MAX_PATH ? length : 0);
    return facts;
}

bool isDestroyAllMode(const HostFacts &facts)
{
    // The search runs on the lowered path, so Explorer.EXE matches as well, and any path that
    // contains explorer.exe counts.
    return facts.osMajorVersion < 6
        && platform::lowerAscii(facts.hostPath).find(u"explorer.exe") != std::u16string::npos;
}

} // namespace scanpanel
