/*
 * The serial-number walk over described USB trees: where the scanner sits, which ports the
 * walk visits, descriptors that fail their checks and requests that fail.
 */
#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/text/utf.h"
#include "platform/usb/usb_tree.h"

#include "scanhal/serial/FindUsbSerialNumber.h"

namespace {

using namespace platform::usb;

// Every described scanner carries these ids unless a test gives another product, and find looks
// for them.
constexpr USHORT kVendor = 0xF1A5;
constexpr USHORT kProduct = 0x0D5E;
// The two driver key names differ only in their last characters, so a scanner with either one can
// be set up to match or to miss.
const std::u16string kKey = u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0003";
const std::u16string kOtherKey = u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0004";

// Builds a scanner with the ids, the given key and a language list at string index 0. A non-empty
// serial goes at index 3 and sets iSerialNumber to 3; an empty serial leaves the index at 0.
UsbDevice scanner(const std::u16string &driverKey, const std::u16string &serial,
                  USHORT product = kProduct)
{
    UsbDevice device;
    device.descriptor.idVendor = kVendor;
    device.descriptor.idProduct = product;
    device.descriptor.iSerialNumber = serial.empty() ? 0 : 3;
    device.driverKeyName = driverKey;
    device.strings[0] = languageDescriptor({0x0409});
    if (!serial.empty())
        device.strings[3] = stringDescriptor(serial);
    return device;
}

// Builds a hub-class device with the name the walk will open. As the skipped-hub case relies on, a
// name absent from the tree's hubs list cannot be opened.
UsbDevice hub(const std::u16string &name)
{
    UsbDevice device;
    device.descriptor.bDeviceClass = USB_DEVICE_CLASS_HUB;
    device.hubName = name;
    return device;
}

/* Controller `controller` with a root hub holding the ports. */
UsbTree treeWith(std::vector<UsbPort> ports, ULONG controller = 0)
{
    // The tree has a single controller whose root hub is named ROOT.
    UsbTree tree;
    tree.controllers.push_back({controller, u"ROOT", {}});
    tree.hubs.push_back({u"ROOT", 4, false, std::move(ports), {}});
    return tree;
}

class FindUsbSerialNumberTest : public ::testing::Test
{
protected:
    // Clears the described tree so no test inherits another's tree.
    void TearDown() override { setDescribedTree(std::nullopt); }

    // Installs the tree and runs one lookup for kVendor and kProduct with the given key.
    static std::u16string find(UsbTree tree, const std::u16string &key = kKey)
    {
        setDescribedTree(std::move(tree));
        return FindUsbSerialNumber(kVendor, kProduct, key);
    }
};

TEST_F(FindUsbSerialNumberTest, FoundOnItsPortWhereverTheTreePutsIt)
{
    EXPECT_EQ(find(treeWith({{2, scanner(kKey, u"SN-42"), {}}})), u"SN-42");
    /* The driver key name is compared without regard to case. */
    EXPECT_EQ(find(treeWith({{2, scanner(kKey, u"SN-42"), {}}}),
                   u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003"),
              u"SN-42");
    /* The last controller that is looked at. */
    EXPECT_EQ(find(treeWith({{1, scanner(kKey, u"Nine"), {}}}, 9)), u"Nine");
    // Controller 10 lies beyond the ten the walk tries, so its scanner is not found.
    EXPECT_EQ(find(treeWith({{1, scanner(kKey, u"Ten"), {}}}, 10)), u"");

    /* A hub below a hub below the root hub. */
    UsbTree nested = treeWith({{1, hub(u"UPPER"), {}}});
    nested.hubs.push_back({u"UPPER", 7, false, {{7, hub(u"LOWER"), {}}}, {}});
    nested.hubs.push_back({u"LOWER", 2, false, {{2, scanner(kKey, u"Deep"), {}}}, {}});
    // The scanner is reached by recursion from ROOT through UPPER's port 7 to LOWER's port 2.
    EXPECT_EQ(find(nested), u"Deep");
}

TEST_F(FindUsbSerialNumberTest, TheFirstPortWithTheIdsEndsItsHub)
{
    const UsbTree twoOnOneHub = treeWith({
        {1, scanner(kKey, u"First"), {}},
        {3, scanner(kOtherKey, u"Second"), {}},
    });
    // Port 1 matches both the ids and the key, so its serial number is read.
    EXPECT_EQ(find(twoOnOneHub, kKey), u"First");
    // Port 1 has the ids but the other key, which ends ROOT's walk before port 3 is read.
    EXPECT_EQ(find(twoOnOneHub, kOtherKey), u"");

    /* Another model on an earlier port does not end the walk. */
    EXPECT_EQ(find(treeWith({{1, scanner(kOtherKey, u"Other", 0x1234), {}},
                             {2, scanner(kKey, u"Ours"), {}}})),
              u"Ours");
    /* A scanner on another hub is found, the hub walked before the later root ports. */
    UsbTree split = treeWith({{1, hub(u"HUB"), {}}, {2, scanner(kOtherKey, u"Root"), {}}});
    split.hubs.push_back({u"HUB", 4, false, {{4, scanner(kKey, u"OnHub"), {}}}, {}});
    // HUB on root port 1 is walked first and yields OnHub. Root port 2 then has the ids but the
    // wrong key, so the result stays.
    EXPECT_EQ(find(split, kKey), u"OnHub");
    // HUB's scanner has the ids but another key, which ends only HUB's walk; ROOT then goes on to
    // port 2.
    EXPECT_EQ(find(split, kOtherKey), u"Root");
}

TEST_F(FindUsbSerialNumberTest, NoSerialNumber)
{
    const auto withStrings = [](std::vector<BYTE> languages, std::vector<BYTE> serial) {
        // Starts from a scanner with serial index 3, then replaces both descriptors with the raw
        // bytes given.
        UsbDevice device = scanner(kKey, u"x");
        device.strings[0] = std::move(languages);
        device.strings[3] = std::move(serial);
        return treeWith({{1, device, {}}});
    };
    const std::vector<BYTE> good = stringDescriptor(u"AB");
    struct Case {
        const char *what;
        UsbTree tree;
    };
    // Each case fails at one check. The checks are serial index 0, a port without a device, a key
    // mismatch, an empty key, string type 2, an odd length, a length field unequal to the bytes
    // returned (long or short), a single byte, a language list of length 2 with no entry, and a
    // list whose type byte is 1.
    const Case cases[] = {
        {"index 0", treeWith({{1, scanner(kKey, u""), {}}})},
        {"no device", treeWith({{1, std::nullopt, {}}})},
        {"another driver key", treeWith({{1, scanner(kOtherKey, u"x"), {}}})},
        {"an empty driver key", treeWith({{1, scanner(u"", u"x"), {}}})},
        {"wrong descriptor type",
         withStrings(languageDescriptor({0x0409}), {6, 2, 'A', 0, 'B', 0})},
        {"odd length", withStrings(languageDescriptor({0x0409}), {5, 3, 'A', 0, 'B'})},
        {"length beyond the bytes", withStrings(languageDescriptor({0x0409}), {8, 3, 'A', 0})},
        {"length short of the bytes", withStrings(languageDescriptor({0x0409}), {2, 3, 'A', 0})},
        {"one byte", withStrings(languageDescriptor({0x0409}), {1})},
        {"no language", withStrings({2, 3}, good)},
        {"bad language list", withStrings({4, 1, 0x09, 0x04}, good)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find(c.tree), u"");
    }
    // The same helper with passing descriptors finds the text, so each failure above comes from
    // its one change.
    EXPECT_EQ(find(withStrings(languageDescriptor({0x0409}), good)), u"AB");
}

TEST_F(FindUsbSerialNumberTest, FailingRequestsSkipTheirPart)
{
    // Sets failing request codes at three levels: the scanner's port, the root hub and the
    // controller.
    const auto failing = [](std::set<DWORD> port, std::set<DWORD> root, std::set<DWORD> hc) {
        UsbTree tree = treeWith({{1, scanner(kKey, u"SN"), std::move(port)}});
        tree.hubs[0].failing = std::move(root);
        tree.controllers[0].failing = std::move(hc);
        return tree;
    };
    struct Case {
        const char *what;
        UsbTree tree;
        std::u16string serial;
    };
    // When the extended record fails, the fallback to the older record succeeds. Every other
    // failure drops its port, hub or controller.
    const Case cases[] = {
        {"extended record, the older one answers",
         failing({IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX}, {}, {}), u"SN"},
        {"both connection records",
         failing({IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX,
                  IOCTL_USB_GET_NODE_CONNECTION_INFORMATION},
                 {}, {}),
         u""},
        {"driver key name", failing({IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME}, {}, {}), u""},
        {"descriptors", failing({IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION}, {}, {}), u""},
        {"node information", failing({}, {IOCTL_USB_GET_NODE_INFORMATION}, {}), u""},
        {"root hub name", failing({}, {}, {IOCTL_USB_GET_ROOT_HUB_NAME}), u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find(c.tree), c.serial);
    }

    /* A hub whose name fails, or that cannot be opened, is skipped; the walk goes on. */
    UsbTree skipped = treeWith({{1, hub(u"GONE"), {IOCTL_USB_GET_NODE_CONNECTION_NAME}},
                                {2, hub(u"MISSING"), {}},
                                {3, scanner(kKey, u"After"), {}}});
    // Neither hub port ends ROOT's walk, so port 3's scanner is still found.
    EXPECT_EQ(find(skipped), u"After");
}

/* Over the tree of the present devices: two scanners on one hub, found by their device
 * keys' names as far as the walk reaches. */
TEST_F(FindUsbSerialNumberTest, PresentDevicesOnTheirPlaces)
{
    // Plugs in a present scanner. Judging by the results below, driver index 3 goes with kKey and
    // 4 with kOtherKey, and the serial number is the instance text.
    const auto plugAt = [](const std::string &instance, unsigned index, uint8_t port) {
        platform::device::DeviceEntry entry;
        entry.vid = kVendor;
        entry.pid = kProduct;
        entry.instance = instance;
        entry.driverIndex = index;
        entry.endpoint = instance;
        entry.usbPorts = {1, port};
        entry.serialNumber = platform::toUtf16(instance);
        return platform::device::plug(entry);
    };
    ASSERT_TRUE(plugAt("SIM&a", 3, 2));
    ASSERT_TRUE(plugAt("SIM&b", 4, 1));
    // SIM&b on port 1 comes before SIM&a on port 2 of the same hub, and its key is the one asked
    // for.
    EXPECT_EQ(FindUsbSerialNumber(kVendor, kProduct, kOtherKey), u"SIM&b");
    // SIM&b has the ids but the other key, so the hub's walk ends before SIM&a is reached.
    EXPECT_EQ(FindUsbSerialNumber(kVendor, kProduct, kKey), u"");
    ASSERT_TRUE(platform::device::unplug("SIM&b"));
    // With SIM&b gone, port 2 is the first port with the ids.
    EXPECT_EQ(FindUsbSerialNumber(kVendor, kProduct, kKey), u"SIM&a");
}

} // namespace
