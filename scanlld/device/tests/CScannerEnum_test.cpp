/*
 * Tests of the scanner enumerator and its SetupAPI holders over plugged device entries.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/world/world.h"

#include "scanlld/device/CDeviceInfoSet.h"
#include "scanlld/device/CDeviceInterfaceDetail.h"
#include "scanlld/device/CScannerEnum.h"
#include "scanlld/device/ScannerIds.h"
#include "tests/support/RecordingLogSink.h"

namespace {

using platform::device::DeviceEntry;
using Paths = std::vector<std::u16string>;

// The feature whose lines the fixture's sink enables and returns through lines(); log lines under
// any other feature are not compared.
const std::u16string kFeature = u"Scanner Enumerator";

// Uses EXPECT rather than ASSERT, so a failed plug marks the test failed but still returns the
// entry, and the test goes on to compare its path.
DeviceEntry plugDevice(uint16_t vid, uint16_t pid, const std::string &instance)
{
    DeviceEntry entry;
    entry.vid = vid;
    entry.pid = pid;
    entry.instance = instance;
    entry.endpoint = "fake:" + instance;
    EXPECT_TRUE(platform::device::plug(entry));
    return entry;
}

// The path the platform gives the plugged entry; the enumerator must report it unchanged in
// m_vecDevicePaths and in its log lines.
std::u16string pathOf(const DeviceEntry &entry)
{
    return platform::device::interfacePath(entry);
}

// Each test gets a new recording sink with information lines on for kFeature and an enumerator set
// to the scanner's own VID and PID.
class ScannerEnumTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sink_ = RecordingLogSink::install();
        RecordingLogSink::setLevel(kFeature, LOG_ENTRY_INFO);
        scanners_.m_dwVID = SCANNER_USB_VID;
        scanners_.m_dwPID = SCANNER_USB_PID;
    }

    Paths lines() const { return sink_->texts(kFeature); }

    std::shared_ptr<RecordingLogSink> sink_;
    CScannerEnum scanners_;
};

// Worked cases: 0x1B3 must appear as lowercase, four-digit "01b3", and any uppercase VID_ or PID_
// fails. PID 0xFFFF matches any product of the vendor, yet VID 0xFFFF matches nothing, even
// "vid_ffff". 0x12345 matches five digits, and an empty path never matches.
TEST(ScannerEnumMatch, TableOfPaths)
{
    struct Case {
        DWORD vid;
        DWORD pid;
        std::u16string path;
        bool expected;
    };
    const std::u16string tail = u"#inst#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    const Case cases[] = {
        {0xF1A5, 0x0D5E, u"\\\\?\\usb#vid_f1a5&pid_0d5e" + tail, true},
        {0x1B3, 0x1, u"\\\\?\\usb#vid_01b3&pid_0001" + tail, true},
        {0x1B3, 0x1, u"\\\\?\\usb#VID_01B3&PID_0001" + tail, false},
        {0x1B3, 0x1, u"\\\\?\\usb#vid_01b3&PID_0001" + tail, false},
        {0x1B3, 0x1, u"\\\\?\\usb#vid_01b3&pid_0002" + tail, false},
        {0x1B3, 0x1, u"\\\\?\\usb#vid_01b4&pid_0001" + tail, false},
        {0x1B3, 0xFFFF, u"\\\\?\\usb#vid_01b3&pid_7777" + tail, true},
        {0x1B3, 0xFFFF, u"\\\\?\\usb#vid_01b4&pid_0001" + tail, false},
        {0xFFFF, 0xFFFF, u"\\\\?\\usb#vid_ffff&pid_ffff" + tail, false},
        {0xFFFF, 0x1, u"\\\\?\\usb#vid_ffff&pid_0001" + tail, false},
        {0x12345, 0x1, u"\\\\?\\usb#vid_12345&pid_0001" + tail, true},
        {0x1B3, 0x1, u"", false},
    };
    // A new enumerator for each case, so no state carries from one case to the next; a failure
    // prints the ids in hex and the case's index.
    for (const Case &c : cases) {
        CScannerEnum scanners;
        scanners.m_dwVID = c.vid;
        scanners.m_dwPID = c.pid;
        EXPECT_EQ(scanners.IsMatchingPath(c.path), c.expected)
            << std::hex << c.vid << "/" << c.pid << " index " << (&c - cases);
    }
}

// With nothing plugged there are no per-device lines at all, only the exit line with FALSE.
TEST_F(ScannerEnumTest, NoInterfacesLogsOnlyTheExit)
{
    EXPECT_FALSE(scanners_.FindScanners());
    EXPECT_TRUE(scanners_.m_vecDevicePaths.empty());
    EXPECT_EQ(lines(), (Paths {u"FindScanners Exit [FALSE]"}));
}

// Plugged as c3, b2, a1, but the expected list and log run a1, b2, c3, so the walk order is not
// the plug order.
TEST_F(ScannerEnumTest, ListsMatchesInInterfaceOrder)
{
    const DeviceEntry c = plugDevice(SCANNER_USB_VID, SCANNER_USB_PID, "c3");
    const DeviceEntry other = plugDevice(0x1B3, 0x0001, "b2");
    const DeviceEntry a = plugDevice(SCANNER_USB_VID, SCANNER_USB_PID, "a1");
    // A stale entry that must not survive; FindScanners has to replace the list, not append to it.
    scanners_.m_vecDevicePaths.push_back(u"left over");

    EXPECT_TRUE(scanners_.FindScanners());
    EXPECT_EQ(scanners_.m_vecDevicePaths, (Paths {pathOf(a), pathOf(c)}));
    EXPECT_EQ(lines(),
              (Paths {u"Device " + pathOf(a) + u" recognized, adding to list",
                      u"Device " + pathOf(other) + u" not recognized, skipping",
                      u"Device " + pathOf(c) + u" recognized, adding to list",
                      u"FindScanners Exit [TRUE]"}));

    // A second walk over the same devices gives the same two paths, with no duplicates from the
    // first call.
    sink_->clear();
    EXPECT_TRUE(scanners_.FindScanners());
    EXPECT_EQ(scanners_.m_vecDevicePaths, (Paths {pathOf(a), pathOf(c)}));
}

TEST_F(ScannerEnumTest, WildcardProductAndNoVendor)
{
    const DeviceEntry a = plugDevice(SCANNER_USB_VID, SCANNER_USB_PID, "a1");
    const DeviceEntry b = plugDevice(SCANNER_USB_VID, 0x1234, "b2");
    const DeviceEntry c = plugDevice(0x1B3, SCANNER_USB_PID, "c3");

    // PID 0xFFFF matches both devices of the scanner vendor but not c3, whose vendor differs.
    scanners_.m_dwPID = 0xFFFF;
    EXPECT_TRUE(scanners_.FindScanners());
    EXPECT_EQ(scanners_.m_vecDevicePaths, (Paths {pathOf(a), pathOf(b)}));

    sink_->clear();
    // Once VID is 0xFFFF every device is skipped, so the call returns FALSE and leaves the list
    // empty.
    scanners_.m_dwVID = 0xFFFF;
    EXPECT_FALSE(scanners_.FindScanners());
    EXPECT_TRUE(scanners_.m_vecDevicePaths.empty());
    EXPECT_EQ(lines(),
              (Paths {u"Device " + pathOf(a) + u" not recognized, skipping",
                      u"Device " + pathOf(b) + u" not recognized, skipping",
                      u"Device " + pathOf(c) + u" not recognized, skipping",
                      u"FindScanners Exit [FALSE]"}));
}

TEST_F(ScannerEnumTest, NothingIsLoggedWithoutInformationLevel)
{
    plugDevice(SCANNER_USB_VID, SCANNER_USB_PID, "a1");
    // Without information level even the exit line is dropped, so the sink records nothing for the
    // feature.
    RecordingLogSink::setLevel(kFeature, LOG_ENTRY_ERROR | LOG_ENTRY_WARNING);
    EXPECT_TRUE(scanners_.FindScanners());
    EXPECT_TRUE(lines().empty());
}

/* The device list disappears while index 0 is being logged, so the set of index 1 lists
 * nothing: the walk ends there with what index 0 found. */
TEST_F(ScannerEnumTest, FailureAtIndexOneEndsTheWalk)
{
    const DeviceEntry a = plugDevice(SCANNER_USB_VID, SCANNER_USB_PID, "a1");
    plugDevice(SCANNER_USB_VID, SCANNER_USB_PID, "b2");
    plugDevice(SCANNER_USB_VID, SCANNER_USB_PID, "c3");
    // Renaming this directory makes the device list empty for any set built after the rename.
    const std::filesystem::path devices = platform::world::runDir() / "devices";
    const std::filesystem::path hidden = platform::world::runDir() / "devices.hidden";
    ASSERT_TRUE(std::filesystem::is_directory(devices));

    // Only the first log entry, a1's "recognized" line, hides the devices; later entries leave the
    // directory alone.
    int calls = 0;
    sink_->setOnLog([&](const RecordedLogEntry &) {
        if (calls++ == 0)
            std::filesystem::rename(devices, hidden);
    });
    EXPECT_TRUE(scanners_.FindScanners());
    // Restored before the expectations, so a failed check can't leave the directory hidden for
    // later tests.
    std::filesystem::rename(hidden, devices);

    EXPECT_EQ(scanners_.m_vecDevicePaths, (Paths {pathOf(a)}));
    EXPECT_EQ(lines(),
              (Paths {u"Device " + pathOf(a) + u" recognized, adding to list",
                      u"FindScanners Exit [TRUE]"}));
}

TEST(DeviceHolders, SetAndDetailReportWin32Codes)
{
    const DeviceEntry a = plugDevice(SCANNER_USB_VID, SCANNER_USB_PID, "a1");
    const DeviceEntry b = plugDevice(0x1B3, 0x0001, "b2");

    // Preset to a nonzero value, so the check below proves the constructor writes 0 on success.
    DWORD error = 1;
    CDeviceInfoSet set(error);
    ASSERT_EQ(error, 0u);
    EXPECT_TRUE(platform::DevInfoTraits::isValid(set.GetHandle()));

    struct Case {
        DWORD index;
        DWORD error;
        const std::u16string *path;
    };
    const std::u16string pathA = pathOf(a);
    const std::u16string pathB = pathOf(b);
    // a was plugged before b, so index 0 is a and index 1 is b. One past the end and the largest
    // DWORD both give ERROR_NO_MORE_ITEMS and a null path.
    const Case cases[] = {
        {0, 0, &pathA},
        {1, 0, &pathB},
        {2, ERROR_NO_MORE_ITEMS, nullptr},
        {0xFFFFFFFF, ERROR_NO_MORE_ITEMS, nullptr},
    };
    for (const Case &c : cases) {
        CDeviceInterfaceDetail detail(set, c.index, error);
        EXPECT_EQ(error, c.error) << "index " << c.index;
        if (c.path) {
            ASSERT_NE(detail.GetDevicePath(), nullptr);
            EXPECT_EQ(std::u16string(detail.GetDevicePath()), *c.path);
        } else {
            EXPECT_EQ(detail.GetDevicePath(), nullptr);
        }
    }
}

} // namespace
