/*
 * The tree of the world's present devices: places, the hubs made on the way, driver key
 * names and serial strings, taken places.
 */
#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/text/utf.h"
#include "platform/usb/usb_tree.h"

#include "usb_requests.h"

namespace {

using namespace platform::device;
using namespace usbtest;

// Builds a present-device entry that all tests share the IDs of; controller and ports give its USB
// place, ports listed from the root hub downward, and an empty port list leaves the device without
// a place.
DeviceEntry scanner(const std::string &instance, unsigned driver, unsigned controller,
                    std::vector<uint8_t> ports, std::u16string serial)
{
    DeviceEntry device;
    device.vid = 0xF1A5;
    device.pid = 0x0D5E;
    device.instance = instance;
    device.driverIndex = driver;
    device.endpoint = instance;
    device.usbController = controller;
    device.usbPorts = std::move(ports);
    device.serialNumber = std::move(serial);
    return device;
}

// Sends the port number at the head of a zero-filled 600-byte buffer and reads the UTF-16 name
// from the given offset; "<failed>" on failure so that the comparison with any expected name fails
// instead of matching an empty string.
std::u16string nameOf(HANDLE node, DWORD code, ULONG port, size_t offset)
{
    const Answer answer = request(node, code, portBuffer(port, 600));
    return answer.ok ? nameAt(answer, offset) : u"<failed>";
}

std::u16string rootHub(ULONG controller)
{
    const auto node = openNode(u"HCD" + platform::toUtf16(std::to_string(controller)));
    return node ? nameOf(node.get(), IOCTL_USB_GET_ROOT_HUB_NAME, 0, 4) : u"<none>";
}

// The record is read from the buffer whatever the request's outcome, so a failed request yields
// the zeroed buffer with only the port number set.
USB_NODE_CONNECTION_INFORMATION_EX connection(HANDLE hub, ULONG port)
{
    return recordOf<USB_NODE_CONNECTION_INFORMATION_EX>(
        request(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, portBuffer(port, 365)));
}

UCHAR portCount(HANDLE hub)
{
    return recordOf<USB_NODE_INFORMATION>(
               request(hub, IOCTL_USB_GET_NODE_INFORMATION, std::vector<BYTE>(76)))
        .u.HubInformation.HubDescriptor.bNumberOfPorts;
}

// Controller 0 carries a and b below the hub on root port 1, controller 2 carries c two hubs down,
// and the entry without ports is expected to appear nowhere; the expected driver key names end in
// the scanners' driver indexes as four digits.
TEST(WorldTree, DevicesSitOnTheirPlacesBelowMadeHubs)
{
    ASSERT_TRUE(plug(scanner("SIM&a", 3, 0, {1, 2}, u"SerA")));
    ASSERT_TRUE(plug(scanner("SIM&b", 4, 0, {1, 5}, u"")));
    ASSERT_TRUE(plug(scanner("SIM&c", 5, 2, {3, 1, 6}, u"SerC")));
    DeviceEntry offBus = scanner("SIM&d", 6, 0, {}, u"");
    ASSERT_TRUE(plug(offBus));

    // No device is placed on controller 1, so its node must not exist.
    EXPECT_FALSE(openNode(u"HCD1"));
    const auto root = openNode(rootHub(0));
    ASSERT_TRUE(root);
    EXPECT_EQ(portCount(root.get()), 4);
    ASSERT_TRUE(connection(root.get(), 1).DeviceIsHub);
    // The unary plus gives gtest a plain value copy of the field to compare and print.
    EXPECT_EQ(+connection(root.get(), 2).ConnectionStatus, NoDeviceConnected);

    /* Two scanners on one hub, which has as many ports as its highest one in use. */
    const auto hub = openNode(nameOf(root.get(), IOCTL_USB_GET_NODE_CONNECTION_NAME, 1, 8));
    ASSERT_TRUE(hub);
    EXPECT_EQ(portCount(hub.get()), 5);
    const auto a = connection(hub.get(), 2);
    EXPECT_EQ(+a.DeviceDescriptor.idVendor, 0xF1A5);
    EXPECT_EQ(+a.DeviceDescriptor.idProduct, 0x0D5E);
    EXPECT_FALSE(a.DeviceIsHub);
    // A serial of "SerA" must give a non-zero string index, which the descriptor request below
    // uses.
    ASSERT_NE(a.DeviceDescriptor.iSerialNumber, 0);
    EXPECT_EQ(nameOf(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 2, 8),
              u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003");
    const Answer serial = request(
        hub.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
        descriptorRequest(2, USB_STRING_DESCRIPTOR_TYPE, a.DeviceDescriptor.iSerialNumber, 0x0409));
    ASSERT_TRUE(serial.ok);
    // Offset 14 skips the request head that the answer repeats and the string descriptor's length
    // and type bytes.
    EXPECT_EQ(nameAt(serial, 14), u"SerA");

    const auto b = connection(hub.get(), 5);
    EXPECT_EQ(b.DeviceDescriptor.iSerialNumber, 0);
    EXPECT_NE(+b.DeviceAddress, +a.DeviceAddress);
    // b has no serial, and the string request for index 0 on its port is expected to stall.
    EXPECT_FALSE(request(hub.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
                         descriptorRequest(5, USB_STRING_DESCRIPTOR_TYPE, 0, 0))
                     .ok);

    /* A hub below a hub on another controller. */
    const auto root2 = openNode(rootHub(2));
    ASSERT_TRUE(root2);
    // Root port 3 of controller 2 leads to the upper hub, its port 1 to the lower hub, and port 6
    // there holds c, following c's ports {3, 1, 6}.
    const auto upper = openNode(nameOf(root2.get(), IOCTL_USB_GET_NODE_CONNECTION_NAME, 3, 8));
    ASSERT_TRUE(upper);
    const auto lower = openNode(nameOf(upper.get(), IOCTL_USB_GET_NODE_CONNECTION_NAME, 1, 8));
    ASSERT_TRUE(lower);
    EXPECT_EQ(nameOf(lower.get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 6, 8),
              u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0005");

    /* Unplugged, the device leaves its port. */
    ASSERT_TRUE(unplug("SIM&a"));
    EXPECT_EQ(+connection(hub.get(), 2).ConnectionStatus, NoDeviceConnected);
}

// a and b both ask for root port 2 and c wants a hub there; the first one plugged keeps the port,
// so it stays a plain device with driver index 1.
TEST(WorldTree, ATakenPlaceLeavesTheLaterDeviceOff)
{
    ASSERT_TRUE(plug(scanner("SIM&a", 1, 0, {2}, u"")));
    ASSERT_TRUE(plug(scanner("SIM&b", 2, 0, {2}, u"")));
    ASSERT_TRUE(plug(scanner("SIM&c", 3, 0, {2, 1}, u"")));
    const auto root = openNode(rootHub(0));
    ASSERT_TRUE(root);
    EXPECT_FALSE(connection(root.get(), 2).DeviceIsHub);
    EXPECT_EQ(nameOf(root.get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 2, 8),
              u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001");
}

// A device without a USB place creates no controller, so HCD0 does not open.
TEST(WorldTree, WithoutPlacedDevicesThereIsNoController)
{
    ASSERT_TRUE(plug(scanner("SIM&a", 1, 0, {}, u"")));
    EXPECT_FALSE(openNode(u"HCD0"));
}

} // namespace
