/*
 * The enumerator's walk stops at the first index without an interface, even when later
 * indices have one. Every per-index set is a fresh, gap-free snapshot of the device list, so
 * this test binary interposes the interface enumeration to make index 1 fail.
 */
#include <dlfcn.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/device/device_list.h"
#include "platform/device/setupapi.h"

#include "scanlld/device/CScannerEnum.h"
#include "scanlld/device/ScannerIds.h"

namespace {

DWORD g_failingIndex = 0xFFFFFFFF;
std::vector<DWORD> g_askedIndices;

} // namespace

extern "C" BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID *guid,
                                            DWORD index, PSP_DEVICE_INTERFACE_DATA data)
{
    using Enum
        = BOOL (*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID *, DWORD, PSP_DEVICE_INTERFACE_DATA);
    static const Enum real
        = reinterpret_cast<Enum>(dlsym(RTLD_NEXT, "SetupDiEnumDeviceInterfaces"));
    g_askedIndices.push_back(index);
    if (index == g_failingIndex) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    return real(set, info, guid, index, data);
}

namespace {

TEST(ScannerEnumGap, AGapAtIndexOneEndsTheWalk)
{
    std::vector<std::u16string> paths;
    for (const char *instance : {"a1", "b2", "c3"}) {
        platform::device::DeviceEntry entry;
        entry.vid = SCANNER_USB_VID;
        entry.pid = SCANNER_USB_PID;
        entry.instance = instance;
        entry.endpoint = std::string("fake:") + instance;
        ASSERT_TRUE(platform::device::plug(entry));
        paths.push_back(platform::device::interfacePath(entry));
    }

    CScannerEnum scanners;
    scanners.m_dwVID = SCANNER_USB_VID;
    scanners.m_dwPID = SCANNER_USB_PID;
    ASSERT_TRUE(scanners.FindScanners());
    EXPECT_EQ(scanners.m_vecDevicePaths, paths);

    g_failingIndex = 1;
    g_askedIndices.clear();
    EXPECT_TRUE(scanners.FindScanners());
    EXPECT_EQ(scanners.m_vecDevicePaths, std::vector<std::u16string> {paths[0]});
    EXPECT_EQ(g_askedIndices, (std::vector<DWORD> {0, 1}));
}

} // namespace
