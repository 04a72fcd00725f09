/*
 * Machine facts from the running Linux system, shaped as a 64-bit Windows 10 would give them.
 */
#include "platform/world/sysinfo.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/world/environment.h"

PLATFORM_LOG_CATEGORY(SysInfo, "Platform.SysInfo")

namespace {

#if defined(__x86_64__)
constexpr WORD kArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
constexpr DWORD kProcessorType = 8664; /* PROCESSOR_AMD_X86_64 */
#elif defined(__aarch64__)
constexpr WORD kArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
constexpr DWORD kProcessorType = 0;
#else
constexpr WORD kArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
constexpr DWORD kProcessorType = 0;
#endif

struct Version {
    DWORD major = 10;
    DWORD minor = 0;
    DWORD build = 19045;
};

/* "major.minor[.build]" */
std::optional<Version> parseVersion(std::string_view text)
{
    DWORD parts[3] = {0, 0, 0};
    size_t count = 0;
    const char *p = text.data();
    const char *end = text.data() + text.size();
    while (count < 3) {
        const auto [next, ec] = std::from_chars(p, end, parts[count]);
        if (ec != std::errc())
            return std::nullopt;
        ++count;
        p = next;
        if (p == end || *p != '.')
            break;
        ++p;
    }
    if (p != end || count < 2)
        return std::nullopt;
    return Version {parts[0], parts[1], parts[2]};
}

Version osVersion()
{
    const std::optional<std::string> text
        = platform::world::environmentValue("SCANSTACK_OS_VERSION");
    if (!text)
        return Version {};
    if (std::optional<Version> version = parseVersion(*text))
        return *version;
    PLOG(SysInfo, Warn) << "SCANSTACK_OS_VERSION is not major.minor[.build]: " << *text;
    return Version {};
}

void toSystemTime(const std::tm &tm, long nanoseconds, SYSTEMTIME *out)
{
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

void currentTime(SYSTEMTIME *out, bool local)
{
    if (!out)
        return;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm {};
    if (local)
        localtime_r(&now.tv_sec, &tm);
    else
        gmtime_r(&now.tv_sec, &tm);
    toSystemTime(tm, now.tv_nsec, out);
}

} // namespace

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    if (!lpSystemInfo)
        return;
    std::memset(lpSystemInfo, 0, sizeof *lpSystemInfo);
    lpSystemInfo->wProcessorArchitecture = kArchitecture;
    lpSystemInfo->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    lpSystemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    lpSystemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFF);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    lpSystemInfo->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    lpSystemInfo->dwActiveProcessorMask = lpSystemInfo->dwNumberOfProcessors >= 64
        ? ~DWORD_PTR {0}
        : (DWORD_PTR {1} << lpSystemInfo->dwNumberOfProcessors) - 1;
    lpSystemInfo->dwProcessorType = kProcessorType;
    lpSystemInfo->dwAllocationGranularity = 0x10000;
    lpSystemInfo->wProcessorLevel = 6;
}

void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    GetSystemInfo(lpSystemInfo);
}

void GetSystemTime(SYSTEMTIME *lpSystemTime)
{
    currentTime(lpSystemTime, false);
}

void GetLocalTime(SYSTEMTIME *lpSystemTime)
{
    currentTime(lpSystemTime, true);
}

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation)
{
    if (!lpVersionInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(lpVersionInformation, 0, size);
    lpVersionInformation->dwOSVersionInfoSize = size;
    const Version version = osVersion();
    lpVersionInformation->dwMajorVersion = version.major;
    lpVersionInformation->dwMinorVersion = version.minor;
    lpVersionInformation->dwBuildNumber = version.build;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    if (size == sizeof(OSVERSIONINFOEXW))
        reinterpret_cast<OSVERSIONINFOEXW *>(lpVersionInformation)->wProductType
            = VER_NT_WORKSTATION;
    return TRUE;
}
