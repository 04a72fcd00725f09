/*
 * Host controller and hub handles, and the hub I/O controls answered from the tree.
 */
#include "platform/usb/usb_node_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/base/lasterror.h"
#include "platform/text/ascii_case.h"
#include "platform/usb/usb_tree_backend.h"
#include "platform/usb/usbioctl.h"

namespace platform::usb {

namespace {

// openUsbNode cuts this prefix off without checking it, so callers must first pass the name
// through isUsbNodePath.
constexpr std::u16string_view kDosDevices = u"\\\\.\\";
// Compared without regard to ASCII case; one to three decimal digits follow it.
constexpr std::u16string_view kController = u"HCD";

/* Role: one opened controller or hub, named as it was opened. Immutable. */
class UsbNodeFile : public kernel::KernelObject
{
public:
    // Exactly one of the two identifies the node: a set controller index means a host controller
    // with an empty hub name, otherwise the hub name is used; usbNodeIoControl dispatches on this.
    UsbNodeFile(std::optional<ULONG> controller, std::u16string hubName)
        : KernelObject(kernel::ObjectType::UsbNode), controller_(controller),
          hubName_(std::move(hubName))
    {
    }

    const std::optional<ULONG> &controller() const { return controller_; }
    const std::u16string &hubName() const { return hubName_; }

private:
    const std::optional<ULONG> controller_; /* set: a host controller */
    const std::u16string hubName_; /* else: a hub */
};

// Lets each failure path set the last error and return FALSE in one statement.
BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Callers rely on usbNodeIoControl having rejected a null bytesReturned before any request runs.
BOOL succeed(LPDWORD bytesReturned, size_t bytes)
{
    *bytesReturned = static_cast<DWORD>(bytes);
    SetLastError(0);
    return TRUE;
}

// Accepts "HCD" followed by one to three digits, so "hcd12" gives 12 while "HCD" alone, "HCD1234"
// or "HCD1a" give nullopt and the name is then looked up as a hub; three digits keep the number at
// most 999.
std::optional<ULONG> controllerNumber(std::u16string_view name)
{
    if (name.size() <= kController.size() || name.size() > kController.size() + 3
        || !equalsNoCase(name.substr(0, kController.size()), kController))
        return std::nullopt;
    ULONG number = 0;
    for (char16_t c : name.substr(kController.size())) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + static_cast<ULONG>(c - u'0');
    }
    return number;
}

// The pointer points into the caller's copy of the tree and is valid only as long as that copy
// lives.
const UsbHostController *findController(const UsbTree &tree, ULONG index)
{
    const auto it = std::find_if(
        tree.controllers.begin(), tree.controllers.end(),
        [&](const UsbHostController &controller) { return controller.index == index; });
    return it == tree.controllers.end() ? nullptr : &*it;
}

const UsbHub *findHub(const UsbTree &tree, std::u16string_view name)
{
    const auto it = std::find_if(tree.hubs.begin(), tree.hubs.end(), [&](const UsbHub &hub) {
        // Hub names are matched without regard to ASCII case, as controller names are.
        return equalsNoCase(std::u16string_view(hub.name), name);
    });
    return it == tree.hubs.end() ? nullptr : &*it;
}

/* Fills a name record: headSize bytes (the ConnectionIndex, or none) before ActualLength. */
BOOL answerName(std::u16string_view name, size_t headSize, ULONG connectionIndex, LPVOID out,
                DWORD outSize, LPDWORD bytesReturned)
{
    // The extra WCHAR leaves room for the NUL of an empty name; with a 4-byte ConnectionIndex head
    // the fixed part is 4 + 4 + 2 = 10 bytes.
    const size_t fixed = headSize + sizeof(ULONG) + sizeof(WCHAR);
    if (!out || outSize < fixed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    // For "SerA" after a 4-byte head this gives 4 + 4 + (4 + 1) * 2 = 18.
    const size_t actual = headSize + sizeof(ULONG) + (name.size() + 1) * sizeof(WCHAR);
    BYTE *record = static_cast<BYTE *>(out);
    // Zeroing the fixed part makes a short answer hold an empty name, and zeroes a missing head.
    std::memset(record, 0, fixed);
    if (headSize)
        std::memcpy(record, &connectionIndex, sizeof(ULONG));
    const ULONG actualLength = static_cast<ULONG>(actual);
    std::memcpy(record + headSize, &actualLength, sizeof(ULONG));
    // A buffer that is too small still succeeds, returning only the fixed part with ActualLength,
    // so the caller can retry with that size: 10 bytes returned and ActualLength 18 in the example
    // above.
    if (actual > outSize)
        return succeed(bytesReturned, fixed);
    std::memcpy(record + headSize + sizeof(ULONG), name.data(), name.size() * sizeof(WCHAR));
    std::memset(record + actual - sizeof(WCHAR), 0, sizeof(WCHAR));
    return succeed(bytesReturned, actual);
}

// A controller answers only the root hub name request, and that record has no ConnectionIndex
// head.
BOOL controllerRequest(const UsbTree &tree, ULONG index, DWORD code, LPVOID out, DWORD outSize,
                       LPDWORD bytesReturned)
{
    if (code != IOCTL_USB_GET_ROOT_HUB_NAME)
        return fail(ERROR_INVALID_FUNCTION);
    const UsbHostController *controller = findController(tree, index);
    if (!controller)
        return fail(ERROR_DEVICE_NOT_CONNECTED);
    if (controller->failing.contains(code))
        return fail(ERROR_GEN_FAILURE);
    return answerName(controller->rootHubName, 0, 0, out, outSize, bytesReturned);
}

// Takes no input; the scripted failure is checked before the output size, so a failing hub fails
// even with a short buffer.
BOOL nodeInformation(const UsbHub &hub, LPVOID out, DWORD outSize, LPDWORD bytesReturned)
{
    if (hub.failing.contains(IOCTL_USB_GET_NODE_INFORMATION))
        return fail(ERROR_GEN_FAILURE);
    if (!out || outSize < sizeof(USB_NODE_INFORMATION))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    USB_NODE_INFORMATION information {};
    information.NodeType = ::UsbHub;
    USB_HUB_DESCRIPTOR &descriptor = information.u.HubInformation.HubDescriptor;
    /* The head and one removable bit and one power bit per port, rounded up to bytes. */
    descriptor.bDescriptorLength = static_cast<UCHAR>(7 + 2 * ((hub.portCount + 8) / 8));
    descriptor.bDescriptorType = USB_HUB_DESCRIPTOR_TYPE;
    descriptor.bNumberOfPorts = hub.portCount;
    descriptor.bPowerOnToPowerGood = 50;
    information.u.HubInformation.HubIsBusPowered = hub.busPowered;
    std::memcpy(out, &information, sizeof(information));
    return succeed(bytesReturned, sizeof(information));
}

// An empty or unlisted port sets only the status, and every other field keeps the zeroes of the
// caller's Record {}; the EX record carries Speed, the plain record LowSpeed, chosen at compile
// time.
template<typename Record> void fillConnection(Record &record, const UsbPort *port)
{
    if (!port || !port->device) {
        record.ConnectionStatus = NoDeviceConnected;
        return;
    }
    const UsbDevice &device = *port->device;
    record.DeviceDescriptor = device.descriptor;
    record.CurrentConfigurationValue = 1;
    record.DeviceIsHub = !device.hubName.empty();
    record.DeviceAddress = device.address;
    record.ConnectionStatus = DeviceConnected;
    if constexpr (requires { record.Speed; })
        record.Speed = static_cast<UCHAR>(device.speed);
    else
        record.LowSpeed = device.speed == UsbLowSpeed;
}

template<typename Record>
BOOL connectionInformation(ULONG index, const UsbPort *port, LPVOID out, DWORD outSize,
                           LPDWORD bytesReturned)
{
    if (!out || outSize < sizeof(Record))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    Record record {};
    record.ConnectionIndex = index;
    fillConnection(record, port);
    std::memcpy(out, &record, sizeof(record));
    return succeed(bytesReturned, sizeof(record));
}

// The language in wIndex is not examined, so a string answers in every language; string 0 is
// answered only when the device lists it.
BOOL descriptor(const USB_DESCRIPTOR_REQUEST &request, const UsbDevice &device, LPVOID out,
                DWORD outSize, LPDWORD bytesReturned)
{
    if (!out || outSize < sizeof(USB_DESCRIPTOR_REQUEST))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    const UCHAR type = static_cast<UCHAR>(request.SetupPacket.wValue >> 8);
    const UCHAR index = static_cast<UCHAR>(request.SetupPacket.wValue & 0xFF);
    std::vector<BYTE> data;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0) {
        const auto *bytes = reinterpret_cast<const BYTE *>(&device.descriptor);
        data.assign(bytes, bytes + sizeof(device.descriptor));
    } else if (const auto it = device.strings.find(index);
               type == USB_STRING_DESCRIPTOR_TYPE && it != device.strings.end()) {
        data = it->second;
    } else {
        return fail(ERROR_GEN_FAILURE);
    }
    // The size check above keeps this subtraction from going below zero.
    const size_t room = outSize - sizeof(USB_DESCRIPTOR_REQUEST);
    // For the "SerA" string (10 bytes) with a wLength of 255 and a large buffer, 10 bytes are
    // copied.
    const size_t length = std::min({data.size(), size_t(request.SetupPacket.wLength), room});
    const USB_DESCRIPTOR_REQUEST head = request; /* the input may be the output */
    std::memcpy(out, &head, sizeof(head));
    std::memcpy(static_cast<BYTE *>(out) + sizeof(head), data.data(), length);
    return succeed(bytesReturned, sizeof(head) + length);
}

// The checks run in this order: hub present, node information (which needs no input), known code,
// input size, port range, scripted failure, and finally the device on the port.
BOOL hubRequest(const UsbTree &tree, const std::u16string &name, DWORD code, LPVOID in,
                DWORD inSize, LPVOID out, DWORD outSize, LPDWORD bytesReturned)
{
    const UsbHub *hub = findHub(tree, name);
    if (!hub)
        return fail(ERROR_DEVICE_NOT_CONNECTED);
    if (code == IOCTL_USB_GET_NODE_INFORMATION)
        return nodeInformation(*hub, out, outSize, bytesReturned);

    const bool known = code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION
        || code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX
        || code == IOCTL_USB_GET_NODE_CONNECTION_NAME
        || code == IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME
        || code == IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION;
    if (!known)
        return fail(ERROR_INVALID_FUNCTION);
    const size_t inNeeded = code == IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION
        ? sizeof(USB_DESCRIPTOR_REQUEST)
        : sizeof(ULONG);
    if (!in || inSize < inNeeded)
        return fail(ERROR_INVALID_PARAMETER);
    ULONG index;
    std::memcpy(&index, in, sizeof(index));
    // A number within the hub's range that is not in its port list is still valid and reports an
    // empty port.
    if (index == 0 || index > hub->portCount)
        return fail(ERROR_INVALID_PARAMETER);
    const auto found = std::find_if(hub->ports.begin(), hub->ports.end(),
                                    [&](const UsbPort &port) { return port.number == index; });
    const UsbPort *port = found == hub->ports.end() ? nullptr : &*found;
    if (port && port->failing.contains(code))
        return fail(ERROR_GEN_FAILURE);
    const UsbDevice *device = port && port->device ? &*port->device : nullptr;

    switch (code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
        return connectionInformation<USB_NODE_CONNECTION_INFORMATION>(index, port, out, outSize,
                                                                      bytesReturned);
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
        return connectionInformation<USB_NODE_CONNECTION_INFORMATION_EX>(index, port, out, outSize,
                                                                         bytesReturned);
    case IOCTL_USB_GET_NODE_CONNECTION_NAME:
        // An empty port, or a device that is no hub, answers an empty name with an ActualLength
        // equal to the fixed part.
        return answerName(device ? device->hubName : u"", sizeof(ULONG), index, out, outSize,
                          bytesReturned);
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
        if (!device)
            return fail(ERROR_DEVICE_NOT_CONNECTED);
        return answerName(device->driverKeyName, sizeof(ULONG), index, out, outSize, bytesReturned);
    // Only the descriptor request reaches this branch, since unknown codes were refused above and
    // its larger input was checked.
    default: {
        if (!device)
            return fail(ERROR_DEVICE_NOT_CONNECTED);
        USB_DESCRIPTOR_REQUEST request;
        std::memcpy(&request, in, sizeof(request));
        return descriptor(request, *device, out, outSize, bytesReturned);
    }
    }
}

} // namespace

bool isUsbNodePath(std::u16string_view name)
{
    return name.starts_with(kDosDevices);
}

// The tree is read once at open, so a node opens only if it exists at that moment; later requests
// read the tree again.
HANDLE openUsbNode(std::u16string_view name)
{
    const std::u16string_view node = name.substr(kDosDevices.size());
    const UsbTree tree = treeBackend()->tree();
    std::shared_ptr<UsbNodeFile> file;
    if (const std::optional<ULONG> index = controllerNumber(node)) {
        if (findController(tree, *index))
            file = std::make_shared<UsbNodeFile>(index, u"");
    } else if (const UsbHub *hub = findHub(tree, node)) {
        file = std::make_shared<UsbNodeFile>(std::nullopt, hub->name);
    }
    if (!file) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = kernel::insertHandle(std::move(file));
    // When insertHandle gives no handle, the last error comes from insertHandle.
    if (!handle)
        return INVALID_HANDLE_VALUE;
    SetLastError(0);
    return handle;
}

BOOL usbNodeIoControl(const std::shared_ptr<kernel::KernelObject> &node, DWORD code, LPVOID in,
                      DWORD inSize, LPVOID out, DWORD outSize, LPDWORD bytesReturned,
                      LPOVERLAPPED overlapped)
{
    if (overlapped)
        return fail(ERROR_NOT_SUPPORTED);
    if (!bytesReturned)
        return fail(ERROR_INVALID_PARAMETER);
    // The caller passes only handles of ObjectType::UsbNode, and only UsbNodeFile is created with
    // that type here.
    const auto &file = static_cast<const UsbNodeFile &>(*node);
    // Each request takes a fresh copy of the tree, so it sees the current tree, and the pointers
    // taken from it stay valid for the whole request.
    const UsbTree tree = treeBackend()->tree();
    if (file.controller())
        return controllerRequest(tree, *file.controller(), code, out, outSize, bytesReturned);
    return hubRequest(tree, file.hubName(), code, in, inSize, out, outSize, bytesReturned);
}

} // namespace platform::usb
