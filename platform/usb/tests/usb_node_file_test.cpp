/*
 * Host controller and hub handles and the hub requests, over a described tree: one
 * controller, its root hub with a scanner on port 1, a hub on port 2 and port 3 empty.
 */
#include <gtest/gtest.h>

#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/usb/usb_tree.h"

#include "usb_requests.h"

namespace {

using namespace platform::usb;
using namespace usbtest;

// The root hub's path; the tests open the hub by it and expect it back from the controller's root
// hub name request.
const std::u16string kRoot = u"USB#ROOT_HUB20#4&1&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
const std::u16string kHub = u"USB#VID_0000&PID_0000#5&2#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
// The driver key name the scanner on port 1 reports.
const std::u16string kDriverKey = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0007";

// A low-speed device at address 5. String 0 lists two language IDs, and string 3 is the serial
// number that iSerialNumber points to. It has no string 2, which RequestsThatFail expects to
// stall.
UsbDevice scanner()
{
    UsbDevice device;
    device.descriptor.bLength = 18;
    device.descriptor.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    device.descriptor.idVendor = 0xF1A5;
    device.descriptor.idProduct = 0x0D5E;
    device.descriptor.iSerialNumber = 3;
    device.speed = UsbLowSpeed;
    device.address = 5;
    device.driverKeyName = kDriverKey;
    device.strings[0] = languageDescriptor({0x0409, 0x0407});
    device.strings[3] = stringDescriptor(u"AB12");
    return device;
}

// The hub device on port 2 carries kHub as its hub name, which ties it to the second hubs entry.
// Port 3 is simply not listed, and the root hub's 3 is the port count the node information
// reports.
UsbTree describedTree()
{
    UsbDevice hub;
    hub.hubName = kHub;
    hub.descriptor.bDeviceClass = USB_DEVICE_CLASS_HUB;
    UsbTree tree;
    tree.controllers.push_back({0, kRoot, {}});
    tree.hubs.push_back({kRoot, 3, false, {{1, scanner(), {}}, {2, hub, {}}}, {}});
    tree.hubs.push_back({kHub, 4, true, {}, {}});
    return tree;
}

// Every test starts from describedTree and clears the description afterwards, so a test that
// installs its own tree mid-test does not leak it into the next one.
class UsbNodeFileTest : public ::testing::Test
{
protected:
    void SetUp() override { setDescribedTree(describedTree()); }
    void TearDown() override { setDescribedTree(std::nullopt); }
};

// Names match without regard to case. "HCD" must be followed by an existing controller index and
// nothing more; unknown names fail with ERROR_FILE_NOT_FOUND.
TEST_F(UsbNodeFileTest, ControllersAndHubsOpenByTheirNames)
{
    EXPECT_TRUE(openNode(u"HCD0"));
    EXPECT_TRUE(openNode(u"hcd0"));
    EXPECT_TRUE(openNode(kRoot));
    EXPECT_TRUE(openNode(platform::lowerAscii(kHub)));
    for (const std::u16string name : {u"HCD1", u"HCD", u"HCD0x", u"USB#nothing"}) {
        SCOPED_TRACE(platform::toUtf8(name));
        EXPECT_FALSE(openNode(name));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

// The two-step pattern: a buffer of just the fixed record succeeds and carries the needed length,
// and a second call of that length gets the whole name. The length is the 4-byte length field plus
// two bytes per character, terminator included.
TEST_F(UsbNodeFileTest, NamesComeInTwoSteps)
{
    const auto controller = openNode(u"HCD0");
    Answer first = request(controller.get(), IOCTL_USB_GET_ROOT_HUB_NAME,
                           std::vector<BYTE>(sizeof(USB_ROOT_HUB_NAME)));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.bytes, sizeof(USB_ROOT_HUB_NAME));
    const ULONG length = actualLength(first, 0);
    EXPECT_EQ(length, 4 + (kRoot.size() + 1) * 2);
    const Answer whole
        = request(controller.get(), IOCTL_USB_GET_ROOT_HUB_NAME, std::vector<BYTE>(length));
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.bytes, length);
    EXPECT_EQ(nameAt(whole, 4), kRoot);

    // Connection records start with the port number, so the length sits at offset 4 and the name
    // at 8, where the root hub name had them at 0 and 4.
    const auto hub = openNode(kRoot);
    const Answer key = request(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME,
                               portBuffer(1, sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME)));
    ASSERT_TRUE(key.ok);
    const Answer keyWhole = request(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME,
                                    portBuffer(1, actualLength(key, 4)));
    ASSERT_TRUE(keyWhole.ok);
    EXPECT_EQ(nameAt(keyWhole, 8), kDriverKey);

    /* The connection name of a hub port names the hub; any other port has none. */
    const Answer hubName
        = request(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_NAME, portBuffer(2, 400));
    ASSERT_TRUE(hubName.ok);
    EXPECT_EQ(nameAt(hubName, 8), kHub);
    const Answer none = request(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_NAME,
                                portBuffer(1, sizeof(USB_NODE_CONNECTION_NAME)));
    ASSERT_TRUE(none.ok);
    // Port 1 holds no hub, so the length needed is only the record itself: an empty name.
    EXPECT_EQ(actualLength(none, 4), sizeof(USB_NODE_CONNECTION_NAME));

    // A buffer smaller than the fixed record fails outright instead of taking the first step.
    EXPECT_EQ(request(controller.get(), IOCTL_USB_GET_ROOT_HUB_NAME, std::vector<BYTE>(5)).error,
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(UsbNodeFileTest, NodeAndConnectionRecords)
{
    const auto hub = openNode(kRoot);
    const Answer node = request(hub.get(), IOCTL_USB_GET_NODE_INFORMATION,
                                std::vector<BYTE>(sizeof(USB_NODE_INFORMATION)));
    ASSERT_TRUE(node.ok);
    // Only the record's 76 bytes count as returned.
    EXPECT_EQ(node.bytes, 76u);
    const auto information = recordOf<USB_NODE_INFORMATION>(node);
    // The unary plus hands EXPECT_EQ a value rather than a reference to the record's field.
    EXPECT_EQ(+information.NodeType, ::UsbHub);
    EXPECT_EQ(information.u.HubInformation.HubDescriptor.bNumberOfPorts, 3);
    EXPECT_EQ(information.u.HubInformation.HubDescriptor.bDescriptorType, USB_HUB_DESCRIPTOR_TYPE);

    // A 365-byte buffer is larger than the record, yet the bytes returned equal the record size
    // alone.
    const Answer extended
        = request(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, portBuffer(1, 365));
    ASSERT_TRUE(extended.ok);
    EXPECT_EQ(extended.bytes, sizeof(USB_NODE_CONNECTION_INFORMATION_EX));
    const auto ex = recordOf<USB_NODE_CONNECTION_INFORMATION_EX>(extended);
    EXPECT_EQ(+ex.ConnectionIndex, 1u);
    EXPECT_EQ(+ex.ConnectionStatus, DeviceConnected);
    EXPECT_EQ(+ex.DeviceDescriptor.idVendor, 0xF1A5);
    EXPECT_EQ(+ex.DeviceDescriptor.idProduct, 0x0D5E);
    EXPECT_EQ(ex.DeviceDescriptor.iSerialNumber, 3);
    EXPECT_EQ(ex.Speed, UsbLowSpeed);
    EXPECT_EQ(+ex.DeviceAddress, 5);
    EXPECT_FALSE(ex.DeviceIsHub);

    const auto older = recordOf<USB_NODE_CONNECTION_INFORMATION>(
        request(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, portBuffer(1, 365)));
    // The older record reports the scanner's low speed as a flag.
    EXPECT_TRUE(older.LowSpeed);
    EXPECT_EQ(+older.DeviceDescriptor.idProduct, 0x0D5E);

    const auto hubPort = recordOf<USB_NODE_CONNECTION_INFORMATION_EX>(
        request(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, portBuffer(2, 365)));
    EXPECT_TRUE(hubPort.DeviceIsHub);
    // An empty port still answers successfully, with a zeroed descriptor.
    const auto empty = recordOf<USB_NODE_CONNECTION_INFORMATION_EX>(
        request(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, portBuffer(3, 365)));
    EXPECT_EQ(+empty.ConnectionStatus, NoDeviceConnected);
    EXPECT_EQ(+empty.DeviceDescriptor.idVendor, 0);
}

// A descriptor answer echoes the 12-byte request head and then the descriptor itself. The language
// list is 6 bytes: length 6, type 3 and the two IDs little-endian. wValue 0x0300 holds type 3 in
// its high byte and index 0 in its low byte.
TEST_F(UsbNodeFileTest, StringDescriptorsAnswerWithTheRequestHead)
{
    const auto hub = openNode(kRoot);
    const Answer languages = request(hub.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
                                     descriptorRequest(1, USB_STRING_DESCRIPTOR_TYPE, 0, 0));
    ASSERT_TRUE(languages.ok);
    EXPECT_EQ(languages.bytes, 12u + 6u);
    const auto head = recordOf<USB_DESCRIPTOR_REQUEST>(languages);
    EXPECT_EQ(+head.ConnectionIndex, 1u);
    EXPECT_EQ(+head.SetupPacket.wValue, 0x0300);
    EXPECT_EQ(std::vector<BYTE>(languages.buffer.begin() + 12, languages.buffer.begin() + 18),
              (std::vector<BYTE> {6, 3, 0x09, 0x04, 0x07, 0x04}));

    const Answer serial = request(hub.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
                                  descriptorRequest(1, USB_STRING_DESCRIPTOR_TYPE, 3, 0x0409));
    ASSERT_TRUE(serial.ok);
    // The serial "AB12" takes 2 header bytes plus 4 characters of 2 bytes each, so its text starts
    // at 12 + 2 = 14.
    EXPECT_EQ(serial.bytes, 12u + 10u);
    EXPECT_EQ(nameAt(serial, 14), u"AB12");

    const Answer cut = request(hub.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
                               descriptorRequest(1, USB_STRING_DESCRIPTOR_TYPE, 3, 0x0409, 4));
    ASSERT_TRUE(cut.ok);
    // With the length argument 4 only 4 descriptor bytes follow the head.
    EXPECT_EQ(cut.bytes, 12u + 4u);

    const Answer device = request(hub.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
                                  descriptorRequest(1, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0));
    ASSERT_TRUE(device.ok);
    EXPECT_EQ(device.bytes, 12u + 18u);
}

TEST_F(UsbNodeFileTest, RequestsThatFail)
{
    UsbTree tree = describedTree();
    // Scripts failures for one port's request on the root hub and one node request on the second
    // hub; both answer ERROR_GEN_FAILURE.
    tree.hubs[0].ports[0].failing = {IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX};
    tree.hubs[1].failing = {IOCTL_USB_GET_NODE_INFORMATION};
    setDescribedTree(tree);
    const auto controller = openNode(u"HCD0");
    const auto root = openNode(kRoot);
    const auto hub = openNode(kHub);
    const auto stringRequest = [](ULONG port, BYTE index) {
        return descriptorRequest(port, USB_STRING_DESCRIPTOR_TYPE, index, 0x0409);
    };

    struct Case {
        const char *what;
        HANDLE node;
        DWORD code;
        std::vector<BYTE> buffer;
        DWORD error;
    };
    // Ports are numbered from 1, so 0 and 4 are out of range for a three-port hub. 34 bytes is too
    // small for the connection record, and 75 is one byte short of the 76-byte node record.
    const Case cases[] = {
        {"scripted failure", root.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX,
         portBuffer(1, 365), ERROR_GEN_FAILURE},
        {"scripted node failure", hub.get(), IOCTL_USB_GET_NODE_INFORMATION, std::vector<BYTE>(76),
         ERROR_GEN_FAILURE},
        {"port 0", root.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, portBuffer(0, 365),
         ERROR_INVALID_PARAMETER},
        {"port beyond the hub", root.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION,
         portBuffer(4, 365), ERROR_INVALID_PARAMETER},
        {"no room for the record", root.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION,
         portBuffer(1, 34), ERROR_INSUFFICIENT_BUFFER},
        {"node record cut", root.get(), IOCTL_USB_GET_NODE_INFORMATION, std::vector<BYTE>(75),
         ERROR_INSUFFICIENT_BUFFER},
        {"missing string stalls", root.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
         stringRequest(1, 2), ERROR_GEN_FAILURE},
        {"string of an empty port", root.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
         stringRequest(3, 0), ERROR_DEVICE_NOT_CONNECTED},
        {"driver key of an empty port", root.get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME,
         portBuffer(3, 100), ERROR_DEVICE_NOT_CONNECTED},
        {"hub request to a controller", controller.get(), IOCTL_USB_GET_NODE_CONNECTION_NAME,
         portBuffer(1, 100), ERROR_INVALID_FUNCTION},
        {"unknown code", root.get(), 0x00220500, portBuffer(1, 100), ERROR_INVALID_FUNCTION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = request(c.node, c.code, c.buffer);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
    }

    // A request made with an OVERLAPPED is refused even though its buffer is valid.
    OVERLAPPED overlapped {};
    std::vector<BYTE> buffer = portBuffer(1, 365);
    DWORD bytes = 0;
    EXPECT_FALSE(DeviceIoControl(root.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION,
                                 buffer.data(), 365, buffer.data(), 365, &bytes, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(UsbNodeFileTest, AHubThatWentAnswersNotConnected)
{
    // The handle is opened before the tree changes.
    const auto hub = openNode(kHub);
    ASSERT_TRUE(hub);
    UsbTree tree = describedTree();
    // Removes the second hub and the last port entry of the root hub, port 2. The open handle then
    // answers ERROR_DEVICE_NOT_CONNECTED instead of failing to exist.
    tree.hubs.pop_back();
    tree.hubs[0].ports.pop_back();
    setDescribedTree(tree);
    const Answer answer = request(hub.get(), IOCTL_USB_GET_NODE_INFORMATION, std::vector<BYTE>(76));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

} // namespace
