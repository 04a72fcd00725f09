/*
 * The present-device list: entries, their Windows names, order, dead owners (left out and
 * removed) and hooks.
 */
#include <fstream>
#include <unistd.h>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/world/world.h"

namespace {

using namespace platform::device;

// Builds a fake-endpoint entry with a fixed vid; the endpoint string is derived from the instance,
// so a test can check it comes back unchanged after a plug.
DeviceEntry entry(const std::string &instance, uint16_t pid = 0x0001, unsigned driver = 0)
{
    DeviceEntry device;
    device.vid = 0x01B3;
    device.pid = pid;
    device.instance = instance;
    device.driverIndex = driver;
    device.endpointKind = EndpointKind::Fake;
    device.endpoint = "fake-" + instance;
    return device;
}

// Instance names in the order presentDevices() returns them, which the tests expect to be sorted
// by instance.
std::vector<std::string> instances()
{
    std::vector<std::string> names;
    for (const DeviceEntry &device : presentDevices())
        names.push_back(device.instance);
    return names;
}

TEST(DeviceList, NamesFollowTheWindowsForms)
{
    // The pid 0x0AbC mixes case to show that interfacePath writes hex in lower case and instanceId
    // in upper case, while the instance keeps its own case; driver index 12 appears as "0012" in
    // the key path.
    const DeviceEntry device = entry("SIM&a", 0x0AbC, 12);
    EXPECT_EQ(interfacePath(device),
              u"\\\\?\\usb#vid_01b3&pid_0abc#SIM&a#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
    EXPECT_EQ(instanceId(device), u"USB\\VID_01B3&PID_0ABC\\SIM&a");
    EXPECT_EQ(driverKeyPath(device),
              u"SYSTEM\\CurrentControlSet\\Control\\Class\\"
              u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0012");
}

TEST(DeviceList, PlugUnplugAndSortedSnapshot)
{
    // The list starts empty here; plugging c, then a, then b shows that the snapshot is ordered by
    // instance rather than by plug order.
    EXPECT_TRUE(presentDevices().empty());
    ASSERT_TRUE(plug(entry("SIM&c")));
    ASSERT_TRUE(plug(entry("SIM&a", 0x0002, 3)));
    ASSERT_TRUE(plug(entry("SIM&b")));
    EXPECT_EQ(instances(), (std::vector<std::string> {"SIM&a", "SIM&b", "SIM&c"}));

    const DeviceEntry first = presentDevices().front();
    EXPECT_EQ(first.pid, 0x0002);
    EXPECT_EQ(first.driverIndex, 3u);
    EXPECT_EQ(first.endpoint, "fake-SIM&a");
    // ownerPid is not set by entry(), so plug fills it with the calling process's pid.
    EXPECT_EQ(first.ownerPid, getpid());

    /* Plugging the same instance again replaces its entry. */
    ASSERT_TRUE(plug(entry("SIM&a", 0x0005)));
    EXPECT_EQ(presentDevices().front().pid, 0x0005);
    EXPECT_EQ(presentDevices().size(), 3u);

    // The second unplug of the same instance reports false, so unplug answers whether an entry was
    // actually removed.
    EXPECT_TRUE(unplug("SIM&b"));
    EXPECT_FALSE(unplug("SIM&b"));
    EXPECT_EQ(instances(), (std::vector<std::string> {"SIM&a", "SIM&c"}));
}

TEST(DeviceList, RefusesUnsafeInstanceNamesAndDriverIndexes)
{
    // Plug and unplug both refuse names that are empty, hold '/', '#', '\\' or a space, or start
    // with a dot; '#' and '\\' also separate the parts of the interface path and instance id.
    for (const char *name : {"", "a/b", "..", ".hidden", "a#b", "a\\b", "a b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(plug(entry(name)));
        EXPECT_FALSE(unplug(name));
    }
    // A driver index of 10000 is refused, and no refused plug in this test leaves anything in the
    // list.
    EXPECT_FALSE(plug(entry("SIM&a", 1, 10000)));
    EXPECT_TRUE(presentDevices().empty());
}

TEST(DeviceList, UsbPlaceAndSerialNumberRoundTrip)
{
    DeviceEntry device = entry("SIM&usb");
    device.usbController = 3;
    // Ports 1 and 127 are both accepted, and the chain comes back in the same order.
    device.usbPorts = {1, 127, 2};
    // The serial holds a non-ASCII unit and a space, so the UTF-16 text must survive the stored
    // form intact.
    device.serialNumber = u"Ser\u00e9 42";
    ASSERT_TRUE(plug(device));
    const DeviceEntry read = presentDevices().front();
    EXPECT_EQ(read.usbController, 3u);
    EXPECT_EQ(read.usbPorts, (std::vector<uint8_t> {1, 127, 2}));
    EXPECT_EQ(read.serialNumber, u"Ser\u00e9 42");
}

TEST(DeviceList, RefusesUsbPlacesAndSerialNumbersAStringDescriptorCannotHold)
{
    struct Case {
        const char *what;
        unsigned controller;
        std::vector<uint8_t> ports;
        std::u16string serial;
    };
    const Case cases[] = {
        {"port 0", 0, {0}, u""},
        {"port 128", 0, {1, 128}, u""},
        {"seven deep", 0, {1, 1, 1, 1, 1, 1, 1}, u""},
        {"controller 256", 256, {1}, u""},
        {"127 units", 0, {1}, std::u16string(127, u'x')},
        {"new line", 0, {1}, u"a\nb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceEntry device = entry("SIM&bad");
        device.usbController = c.controller;
        device.usbPorts = c.ports;
        device.serialNumber = c.serial;
        EXPECT_FALSE(plug(device));
    }
    // These are the limits that pass: six ports and 126 units, one fewer than the refused seven
    // ports and 127 units.
    DeviceEntry longest = entry("SIM&good");
    longest.usbPorts = {1, 2, 3, 4, 5, 6};
    longest.serialNumber = std::u16string(126, u'x');
    EXPECT_TRUE(plug(longest));
    EXPECT_EQ(instances(), std::vector<std::string> {"SIM&good"});
}

TEST(DeviceList, EntryOfADeadOwnerIsAbsentAndRemoved)
{
    // Entries are files in runDir()/devices: "<instance>.dev" once committed, and
    // ".<instance>.tmp.<pid>.<n>" while a plug is writing, as the names below show.
    const std::filesystem::path dir = platform::world::runDir() / "devices";
    ASSERT_TRUE(plug(entry("SIM&mine")));
    // The child plugs and exits, so once waitpid returns, SIM&orphan's owner pid belongs to a dead
    // process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(plug(entry("SIM&orphan")) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    /* A plug that died between its write and its rename, and one still under way here. */
    const std::string ended = ".SIM&torn.tmp." + std::to_string(child) + ".0";
    const std::string running = ".SIM&busy.tmp." + std::to_string(getpid()) + ".99";
    std::ofstream(dir / ended) << "vid=01b3\n";
    std::ofstream(dir / running) << "vid=01b3\n";

    // The orphan's file survives until the list is read; instances() leaves it out and deletes it,
    // along with the dead pid's temp file, while the live pid's temp file and this process's entry
    // stay.
    EXPECT_TRUE(std::filesystem::exists(dir / "SIM&orphan.dev"));
    EXPECT_EQ(instances(), std::vector<std::string> {"SIM&mine"});
    EXPECT_FALSE(std::filesystem::exists(dir / "SIM&orphan.dev"));
    EXPECT_FALSE(std::filesystem::exists(dir / ended));
    EXPECT_TRUE(std::filesystem::exists(dir / running));
    EXPECT_TRUE(std::filesystem::exists(dir / "SIM&mine.dev"));
    EXPECT_FALSE(unplug("SIM&orphan"));

    /* A new owner brings the instance back. */
    ASSERT_TRUE(plug(entry("SIM&orphan")));
    EXPECT_EQ(instances(), (std::vector<std::string> {"SIM&mine", "SIM&orphan"}));
}

TEST(DeviceList, MalformedEntriesAreIgnored)
{
    ASSERT_TRUE(plug(entry("SIM&good")));
    const std::filesystem::path dir = platform::world::runDir() / "devices";
    // Each file is broken in its own way: a truncated pid, a non-hex vid, an endpoint kind other
    // than fake, and a line with no '='. Listing skips all of them and keeps the good entry.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"torn.dev", "vid=01b3\npid=00"},
        {"badvid.dev", "vid=xyz\npid=0001\ndriver=0000\nendpoint=fake:x\nowner=1 1\n"},
        {"badkind.dev", "vid=01b3\npid=0001\ndriver=0000\nendpoint=usb:x\nowner=1 1\n"},
        {"noequals.dev", "garbage\n"},
    };
    for (const auto &[name, text] : files)
        std::ofstream(dir / name) << text;
    EXPECT_EQ(instances(), std::vector<std::string> {"SIM&good"});
}

TEST(DeviceList, HooksSeeArrivalAndRemoval)
{
    std::vector<std::pair<std::string, bool>> seen;
    const int id = addDeviceChangeHook([&](const DeviceEntry &device, bool arrived) {
        seen.emplace_back(device.instance, arrived);
    });
    ASSERT_TRUE(plug(entry("SIM&a")));
    ASSERT_TRUE(unplug("SIM&a"));
    // The failing unplug fires no hook, and after removeDeviceChangeHook the plug of SIM&b fires
    // none either, so exactly two events are seen.
    EXPECT_FALSE(unplug("SIM&a"));
    removeDeviceChangeHook(id);
    ASSERT_TRUE(plug(entry("SIM&b")));
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, bool>> {{"SIM&a", true}, {"SIM&a", false}}));
}

} // namespace
