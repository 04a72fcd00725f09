/*
 * The USB tree of the world: every present device with a USB place sits on its port, below
 * hubs made for the ports on its way down.
 *
 * Decisions:
 * - Host controller n has the root hub "USB#ROOT_HUB20#HCD<n>#{hub class}"; the hub made on
 *   the way to ports p1 ... pk of controller n is "USB#HUB#HCD<n>&p1&...&pk#{hub class}".
 *   Made hubs have vendor and product id 0 and the hub device class.
 * - Every hub has 4 ports, or as many as its highest port in use.
 * - A device's descriptor carries the entry's ids; its driver key name is the part of its
 *   driver key path from the first '{' on, so it names the same key as the entry. With a
 *   serial number it has string 1 (in US English) and names it as its serial number;
 *   without, it has no strings.
 * - Devices are placed in instance order; one whose place is taken, or lies below another
 *   device's port, is left off the tree (logged).
 * - Addresses count from 1 per controller in that order.
 */
#include <algorithm>

#include "platform/base/log.h"
#include "platform/device/device_list.h"
#include "platform/text/utf.h"
#include "platform/usb/usb_tree_backend.h"

PLATFORM_LOG_CATEGORY(UsbTree, "Platform.UsbTree")

namespace platform::usb {

namespace {

using device::DeviceEntry;

constexpr std::u16string_view kHubClass = u"#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr UCHAR kMinimumPorts = 4;
constexpr USHORT kUsEnglish = 0x0409;
constexpr UCHAR kSerialIndex = 1;

std::u16string decimal(unsigned value)
{
    return toUtf16(std::to_string(value));
}

std::u16string rootHubName(unsigned controller)
{
    return u"USB#ROOT_HUB20#HCD" + decimal(controller) + std::u16string(kHubClass);
}

std::u16string madeHubName(unsigned controller, const std::vector<uint8_t> &ports, size_t depth)
{
    std::u16string name = u"USB#HUB#HCD" + decimal(controller);
    for (size_t i = 0; i < depth; ++i)
        name += u"&" + decimal(ports[i]);
    return name + std::u16string(kHubClass);
}

USB_DEVICE_DESCRIPTOR deviceDescriptor(USHORT vendor, USHORT product, UCHAR deviceClass,
                                       UCHAR serialIndex)
{
    USB_DEVICE_DESCRIPTOR descriptor {};
    descriptor.bLength = sizeof(USB_DEVICE_DESCRIPTOR);
    descriptor.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    descriptor.bcdUSB = 0x0200;
    descriptor.bDeviceClass = deviceClass;
    descriptor.bMaxPacketSize0 = 64;
    descriptor.idVendor = vendor;
    descriptor.idProduct = product;
    descriptor.bcdDevice = 0x0100;
    descriptor.iSerialNumber = serialIndex;
    descriptor.bNumConfigurations = 1;
    return descriptor;
}

UsbDevice entryDevice(const DeviceEntry &entry)
{
    UsbDevice device;
    const bool serial = !entry.serialNumber.empty();
    device.descriptor = deviceDescriptor(entry.vid, entry.pid, 0, serial ? kSerialIndex : 0);
    const std::u16string keyPath = device::driverKeyPath(entry);
    device.driverKeyName = keyPath.substr(keyPath.find(u'{'));
    if (serial) {
        device.strings[0] = languageDescriptor({kUsEnglish});
        device.strings[kSerialIndex] = stringDescriptor(entry.serialNumber);
    }
    return device;
}

UsbDevice hubDevice(std::u16string name)
{
    UsbDevice device;
    device.descriptor = deviceDescriptor(0, 0, USB_DEVICE_CLASS_HUB, 0);
    device.hubName = std::move(name);
    return device;
}

/* Role: the tree while it is being built. Single-threaded. */
class TreeBuilder
{
public:
    void place(const DeviceEntry &entry)
    {
        const unsigned controller = entry.usbController;
        /* By name: adding a hub moves the others, with their ports. */
        std::u16string hubName = rootHub(controller);
        for (size_t depth = 0; depth + 1 < entry.usbPorts.size(); ++depth) {
            UsbPort &port = portOf(hubName, entry.usbPorts[depth]);
            if (!port.device) {
                std::u16string name = madeHubName(controller, entry.usbPorts, depth + 1);
                port.device = hubDevice(name);
                port.device->address = nextAddress(controller);
                tree_.hubs.push_back(UsbHub {name, 0, false, {}, {}});
                hubName = std::move(name);
            } else if (port.device->hubName.empty()) {
                return skip(entry);
            } else {
                hubName = port.device->hubName;
            }
        }
        UsbPort &port = portOf(hubName, entry.usbPorts.back());
        if (port.device)
            return skip(entry);
        port.device = entryDevice(entry);
        port.device->address = nextAddress(controller);
    }

    UsbTree finish()
    {
        for (UsbHub &hub : tree_.hubs) {
            hub.portCount = kMinimumPorts;
            for (const UsbPort &port : hub.ports)
                hub.portCount = std::max(hub.portCount, static_cast<UCHAR>(port.number));
        }
        return std::move(tree_);
    }

private:
    /* The root hub's name, the controller and its hub added when they are new. */
    std::u16string rootHub(unsigned controller)
    {
        std::u16string name = rootHubName(controller);
        if (!findHub(name)) {
            tree_.controllers.push_back(UsbHostController {controller, name, {}});
            tree_.hubs.push_back(UsbHub {name, 0, false, {}, {}});
        }
        return name;
    }

    UsbHub *findHub(const std::u16string &name)
    {
        const auto it = std::find_if(tree_.hubs.begin(), tree_.hubs.end(),
                                     [&](const UsbHub &hub) { return hub.name == name; });
        return it == tree_.hubs.end() ? nullptr : &*it;
    }

    /* The port of the named hub, listed when new; valid until the next hub is added. */
    UsbPort &portOf(const std::u16string &hubName, uint8_t number)
    {
        UsbHub &hub = *findHub(hubName);
        const auto it = std::find_if(hub.ports.begin(), hub.ports.end(),
                                     [&](const UsbPort &port) { return port.number == number; });
        if (it != hub.ports.end())
            return *it;
        hub.ports.push_back(UsbPort {number, std::nullopt, {}});
        return hub.ports.back();
    }

    USHORT nextAddress(unsigned controller) { return ++addresses_[controller]; }

    static void skip(const DeviceEntry &entry)
    {
        PLOG(UsbTree, Warn) << "device " << entry.instance
                            << " left off the USB tree: its place is taken";
    }

    UsbTree tree_;
    std::map<unsigned, USHORT> addresses_;
};

/* Role: the tree of the world's present devices. Stateless, so thread-safe. */
class WorldTreeBackend : public UsbTreeBackend
{
public:
    UsbTree tree() const override
    {
        TreeBuilder builder;
        for (const DeviceEntry &entry : device::presentDevices()) {
            if (!entry.usbPorts.empty())
                builder.place(entry);
        }
        return builder.finish();
    }
};

} // namespace

std::shared_ptr<const UsbTreeBackend> worldTreeBackend()
{
    static const auto backend = std::make_shared<const WorldTreeBackend>();
    return backend;
}

} // namespace platform::usb
