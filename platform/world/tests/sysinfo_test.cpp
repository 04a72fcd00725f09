/*
 * Machine facts: processor, clock, operating-system version and its override.
 */
#include <ctime>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/world/sysinfo.h"

#include "tests/support/scoped_variable.h"

using platform::test::ScopedVariable;

namespace {

time_t asUtcSeconds(const SYSTEMTIME &t)
{
    std::tm tm {};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    return timegm(&tm);
}

} // namespace

TEST(SysInfo, ProcessorOfThisMachine)
{
    SYSTEM_INFO native;
    GetNativeSystemInfo(&native);
#if defined(__x86_64__)
    EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
#endif
    EXPECT_EQ(native.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    EXPECT_GE(native.dwNumberOfProcessors, 1u);
    EXPECT_EQ(native.dwAllocationGranularity, 0x10000u);

    SYSTEM_INFO process;
    GetSystemInfo(&process);
    EXPECT_EQ(process.wProcessorArchitecture, native.wProcessorArchitecture);
    GetSystemInfo(nullptr);
}

TEST(SysInfo, ClockInUniversalAndLocalTime)
{
    const time_t before = time(nullptr);
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    const time_t after = time(nullptr);
    EXPECT_GE(asUtcSeconds(utc), before);
    EXPECT_LE(asUtcSeconds(utc), after);
    EXPECT_LT(utc.wMilliseconds, 1000);

    std::tm expected {};
    const time_t now = time(nullptr);
    localtime_r(&now, &expected);
    SYSTEMTIME local;
    GetLocalTime(&local);
    EXPECT_EQ(local.wYear, expected.tm_year + 1900);
    EXPECT_EQ(local.wDayOfWeek, expected.tm_wday);
}

TEST(SysInfo, OsVersion)
{
    const struct {
        const char *setting;
        DWORD major, minor, build;
    } cases[] = {
        {nullptr, 10, 0, 19045}, {"5.1.2600", 5, 1, 2600}, {"6.1", 6, 1, 0},
        {"6", 10, 0, 19045},     {"6.x", 10, 0, 19045},    {"6.1.2.3", 10, 0, 19045},
    };
    for (const auto &c : cases) {
        ScopedVariable version("SCANSTACK_OS_VERSION", c.setting);
        OSVERSIONINFOW info {};
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionExW(&info));
        EXPECT_EQ(info.dwMajorVersion, c.major) << (c.setting ? c.setting : "default");
        EXPECT_EQ(info.dwMinorVersion, c.minor) << (c.setting ? c.setting : "default");
        EXPECT_EQ(info.dwBuildNumber, c.build) << (c.setting ? c.setting : "default");
        EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    }

    OSVERSIONINFOEXW extended {};
    extended.dwOSVersionInfoSize = sizeof extended;
    EXPECT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended)));
    EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);

    OSVERSIONINFOW wrong {};
    wrong.dwOSVersionInfoSize = 12;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExW(&wrong));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}
