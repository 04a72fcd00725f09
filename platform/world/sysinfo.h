/*
 * Facts about the machine: processor, clock and operating-system version.
 *
 * Decisions:
 * - The processor architecture is the one this library was built for (AMD64 or ARM64); the
 *   native and the process view agree, as for a 64-bit process on 64-bit Windows.
 * - The operating-system version is 10.0 (build 19045) unless SCANSTACK_OS_VERSION holds
 *   "major.minor[.build]", so tests can play older systems.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO *;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW *;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

extern "C" {
PLATFORM_API void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
PLATFORM_API void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);

/* The current time in universal and in local time, to the millisecond. */
PLATFORM_API void GetSystemTime(SYSTEMTIME *lpSystemTime);
PLATFORM_API void GetLocalTime(SYSTEMTIME *lpSystemTime);

/* dwOSVersionInfoSize must be the size of OSVERSIONINFOW or OSVERSIONINFOEXW, else FALSE
 * with ERROR_INSUFFICIENT_BUFFER. */
PLATFORM_API BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
}
