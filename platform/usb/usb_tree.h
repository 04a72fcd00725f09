/*
 * The USB tree the hub requests answer from: host controllers, their root hubs, the hubs
 * below them and the devices on their ports.
 *
 * The tree the stack sees is built from the present-device list: every present device that
 * has a USB place (device_list.h) sits on that port, below hubs made for the ports on its
 * way down (see world_tree.h). A process may set a described tree of its own instead, which
 * then answers every request of that process; tests use it to script any shape, malformed
 * descriptors and failing requests included.
 *
 * Thread-safe.
 */
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/usb/usbioctl.h"

namespace platform::usb {

/* A device on a port. A hub carries the name its node opens by. */
struct UsbDevice {
    USB_DEVICE_DESCRIPTOR descriptor {};
    USB_DEVICE_SPEED speed = UsbHighSpeed;
    USHORT address = 0;
    std::u16string hubName; /* non-empty: this device is that hub */
    std::u16string driverKeyName;
    /* The raw string descriptors by index, answered in every language; index 0 is the
     * language list. A request for a missing index stalls. */
    std::map<UCHAR, std::vector<BYTE>> strings;
};

struct UsbPort {
    ULONG number = 0; /* from 1 */
    std::optional<UsbDevice> device;
    /* Requests naming this port (connection, name, driver key, descriptor I/O controls)
     * that fail with ERROR_GEN_FAILURE. */
    std::set<DWORD> failing;
};

struct UsbHub {
    std::u16string name;
    UCHAR portCount = 0;
    bool busPowered = false;
    std::vector<UsbPort> ports; /* the ports not listed are empty */
    std::set<DWORD> failing; /* IOCTL_USB_GET_NODE_INFORMATION, when it is to fail */
};

struct UsbHostController {
    ULONG index = 0; /* opens as \\.\HCD<index> */
    std::u16string rootHubName;
    std::set<DWORD> failing; /* IOCTL_USB_GET_ROOT_HUB_NAME, when it is to fail */
};

struct UsbTree {
    std::vector<UsbHostController> controllers;
    std::vector<UsbHub> hubs;
};

/* A string descriptor of the text, and the language list descriptor of string 0. */
PLATFORM_API std::vector<BYTE> stringDescriptor(std::u16string_view text);
PLATFORM_API std::vector<BYTE> languageDescriptor(const std::vector<USHORT> &languages);

/* Makes the tree answer every hub request of this process; nullopt goes back to the tree
 * of the present devices. */
PLATFORM_API void setDescribedTree(std::optional<UsbTree> tree);

} // namespace platform::usb
