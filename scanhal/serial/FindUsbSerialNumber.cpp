/*
 * The walk of the USB tree for a scanner's serial number.
 */
#include "scanhal/serial/FindUsbSerialNumber.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/device/fileapi.h"
#include "platform/kernel/handleapi.h"
#include "platform/text/ascii_case.h"
#include "platform/text/wformat.h"
#include "platform/usb/usbioctl.h"

namespace {

// Controllers are opened as "\\.\HCD0" through "\\.\HCD9"; a controller numbered 10 or higher is
// never tried.
constexpr int kHostControllers = 10;
constexpr DWORD kConnectionBufferSize = 365;
constexpr DWORD kNodeBufferSize = 76;
// Both the descriptor length asked for in the setup packet and the room left after the request
// head for the descriptor's bytes.
constexpr USHORT kStringRoom = 255;
// The request head, followed by room for the descriptor the hub writes in after it.
constexpr DWORD kDescriptorBufferSize = sizeof(USB_DESCRIPTOR_REQUEST) + kStringRoom;
/* A name record of this size or less holds no name. */
constexpr ULONG kEmptyNameRecord = sizeof(USB_NODE_CONNECTION_NAME);

// The node is opened for writing only. A failed open yields an empty handle, which every caller
// tests and then skips.
platform::UniqueKernelHandle openNode(const std::u16string &strName)
{
    HANDLE hNode = CreateFileW(strName.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    return platform::UniqueKernelHandle(hNode == INVALID_HANDLE_VALUE ? nullptr : hNode);
}

// One buffer serves as both input and output, so the answer overwrites the request fields at its
// front; dwBytes receives the count written.
bool ioControl(HANDLE hNode, DWORD dwCode, std::vector<BYTE> &buffer, DWORD &dwBytes)
{
    return DeviceIoControl(hNode, dwCode, buffer.data(), static_cast<DWORD>(buffer.size()),
                           buffer.data(), static_cast<DWORD>(buffer.size()), &dwBytes, nullptr)
        != FALSE;
}

// Builds a zero-filled buffer of the given size whose first ULONG is the port, where the
// connection requests expect their port number. With port 0 the first field is simply zero.
std::vector<BYTE> portBuffer(ULONG ulPort, size_t size)
{
    std::vector<BYTE> buffer(size);
    std::memcpy(buffer.data(), &ulPort, sizeof(ulPort));
    return buffer;
}

/* A name request, sent first with room for the record's length field only, then with the
 * length it reported. headSize is the size of the fields before ActualLength. */
std::optional<std::u16string> readName(HANDLE hNode, DWORD dwCode, ULONG ulPort, size_t headSize,
                                       size_t fixedSize)
{
    // On the first pass the fixed record has room for the length field but little of the name, so
    // this answer is read only for ActualLength.
    std::vector<BYTE> buffer = portBuffer(ulPort, fixedSize);
    DWORD dwBytes = 0;
    if (!ioControl(hNode, dwCode, buffer, dwBytes))
        return std::nullopt;
    ULONG ulActual;
    // ActualLength sits after headSize bytes: at offset 0 for the root hub name, and at offset 4
    // after the port for connection names.
    std::memcpy(&ulActual, buffer.data() + headSize, sizeof(ulActual));
    // A reported length no larger than the fixed record leaves no name beyond it. Returning an
    // empty string here, rather than a failure, makes the callers skip the node.
    if (ulActual <= fixedSize)
        return std::u16string();
    // The second pass uses a buffer of exactly the reported length, with the port rewritten at its
    // front.
    buffer = portBuffer(ulPort, ulActual);
    if (!ioControl(hNode, dwCode, buffer, dwBytes))
        return std::nullopt;
    std::u16string strName;
    const size_t nameOffset = headSize + sizeof(ULONG);
    // The name starts right after ActualLength (offset 8 for connection names). It ends at the
    // first zero character or at the buffer's end, whichever comes first.
    for (size_t i = nameOffset; i + sizeof(WCHAR) <= buffer.size(); i += sizeof(WCHAR)) {
        WCHAR ch;
        std::memcpy(&ch, buffer.data() + i, sizeof(ch));
        if (ch == 0)
            break;
        strName += ch;
    }
    return strName;
}

// Holds what a port reports: whether its device is a hub, and the device descriptor used for the
// id and serial-index checks.
struct PortDevice {
    bool bIsHub = false;
    USB_DEVICE_DESCRIPTOR descriptor {};
};

/* Role: one lookup's walk; keeps what it looks for and what it found. Single-threaded. */
class SerialNumberWalk
{
public:
    SerialNumberWalk(USHORT usVendorId, USHORT usProductId, const std::u16string &strDriverKey)
        : m_usVendorId(usVendorId), m_usProductId(usProductId), m_strDriverKey(strDriverKey)
    {
    }

    std::u16string Run()
    {
        // Every controller is tried even after a find, so a match under a later controller
        // replaces an earlier one in m_strResult.
        for (int nController = 0; nController < kHostControllers; ++nController) {
            WCHAR szName[16];
            // For example, nController 3 gives "\\.\HCD3".
            swprintf_s(szName, 16, u"\\\\.\\HCD%d", nController);
            const platform::UniqueKernelHandle hController = openNode(szName);
            if (!hController)
                continue;
            // The root hub name is read with port 0 and its length field at offset 0.
            const std::optional<std::u16string> strRootHub = readName(
                hController.get(), IOCTL_USB_GET_ROOT_HUB_NAME, 0, 0, sizeof(USB_ROOT_HUB_NAME));
            if (strRootHub && !strRootHub->empty())
                WalkHub(*strRootHub);
        }
        return m_strResult;
    }

private:
    void WalkHub(const std::u16string &strHubName)
    {
        // Hub names come back without the device prefix, so "\\.\" is added before opening.
        const platform::UniqueKernelHandle hHub = openNode(u"\\\\.\\" + strHubName);
        if (!hHub)
            return;
        std::vector<BYTE> node(kNodeBufferSize);
        DWORD dwBytes = 0;
        if (!ioControl(hHub.get(), IOCTL_USB_GET_NODE_INFORMATION, node, dwBytes))
            return;
        USB_NODE_INFORMATION information;
        std::memcpy(&information, node.data(), sizeof(information));
        // Ports are numbered from 1 to bNumberOfPorts inclusive; a hub that reports 0 ports has
        // none walked.
        const UCHAR ports = information.u.HubInformation.HubDescriptor.bNumberOfPorts;
        for (ULONG ulPort = 1; ulPort <= ports; ++ulPort) {
            // A port whose connection record cannot be read in either form is skipped.
            const std::optional<PortDevice> device = ReadPortDevice(hHub.get(), ulPort);
            if (!device)
                continue;
            if (device->bIsHub) {
                // Child hubs are walked depth-first, before the later ports of this hub.
                const std::optional<std::u16string> strChild
                    = readName(hHub.get(), IOCTL_USB_GET_NODE_CONNECTION_NAME, ulPort,
                               sizeof(ULONG), kEmptyNameRecord);
                if (strChild && !strChild->empty())
                    WalkHub(*strChild);
                continue;
            }
            // Devices of another vendor or product are passed over without ending the hub's walk.
            if (device->descriptor.idVendor != m_usVendorId
                || device->descriptor.idProduct != m_usProductId)
                continue;
            const std::optional<std::u16string> strKey
                = readName(hHub.get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, ulPort,
                           sizeof(ULONG), sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME));
            // Driver key names are compared ignoring ASCII case. An unread or empty key counts as
            // no match.
            if (strKey && !strKey->empty()
                && platform::equalsNoCase(std::u16string_view(*strKey),
                                          std::u16string_view(m_strDriverKey))) {
                // A failed serial read leaves any earlier result in place.
                if (std::optional<std::u16string> strSerial
                    = ReadSerialNumber(hHub.get(), ulPort, device->descriptor.iSerialNumber))
                    m_strResult = std::move(*strSerial);
            }
            // This is reached for the first port with both ids, whether or not its key matched.
            // The rest of this hub's ports are not looked at, though the parent hub's loop goes
            // on.
            return;
        }
    }

    /* The device on the port, from the extended connection record or else the older one. */
    static std::optional<PortDevice> ReadPortDevice(HANDLE hHub, ULONG ulPort)
    {
        std::vector<BYTE> buffer = portBuffer(ulPort, kConnectionBufferSize);
        DWORD dwBytes = 0;
        PortDevice device;
        if (ioControl(hHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, buffer, dwBytes)) {
            USB_NODE_CONNECTION_INFORMATION_EX record;
            std::memcpy(&record, buffer.data(), sizeof(record));
            device.bIsHub = record.DeviceIsHub != 0;
            device.descriptor = record.DeviceDescriptor;
            return device;
        }
        // The buffer is rebuilt so the older request again begins with the port number, whatever
        // the failed call left in it.
        buffer = portBuffer(ulPort, kConnectionBufferSize);
        if (!ioControl(hHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer, dwBytes))
            return std::nullopt;
        USB_NODE_CONNECTION_INFORMATION record;
        std::memcpy(&record, buffer.data(), sizeof(record));
        device.bIsHub = record.DeviceIsHub != 0;
        device.descriptor = record.DeviceDescriptor;
        return device;
    }

    /* The string descriptor's bytes after its head, when it passes the checks. */
    static std::optional<std::vector<BYTE>> ReadString(HANDLE hHub, ULONG ulPort, UCHAR index,
                                                       USHORT usLanguage)
    {
        std::vector<BYTE> buffer = portBuffer(ulPort, kDescriptorBufferSize);
        USB_DESCRIPTOR_REQUEST request {};
        request.ConnectionIndex = ulPort;
        // The high byte is the descriptor type and the low byte the index, so index 3 gives
        // 0x0303.
        request.SetupPacket.wValue = static_cast<USHORT>(USB_STRING_DESCRIPTOR_TYPE << 8 | index);
        request.SetupPacket.wIndex = usLanguage;
        request.SetupPacket.wLength = kStringRoom;
        std::memcpy(buffer.data(), &request, sizeof(request));
        DWORD dwBytes = 0;
        // At least the descriptor's two head bytes, its length and type, must have come back.
        if (!ioControl(hHub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer, dwBytes)
            || dwBytes < sizeof(USB_DESCRIPTOR_REQUEST) + 2)
            return std::nullopt;
        const BYTE *descriptor = buffer.data() + sizeof(USB_DESCRIPTOR_REQUEST);
        const BYTE length = descriptor[0];
        // The descriptor must be of string type, its length field must equal the bytes returned
        // after the request head, and that length must be even so the text divides into 16-bit
        // units. For example, {6, 3, 'A', 0, 'B', 0} passes and yields four bytes.
        if (descriptor[1] != USB_STRING_DESCRIPTOR_TYPE
            || length != dwBytes - sizeof(USB_DESCRIPTOR_REQUEST) || length % 2 != 0)
            return std::nullopt;
        // Drops the two head bytes.
        return std::vector<BYTE>(descriptor + 2, descriptor + length);
    }

    static std::optional<std::u16string> ReadSerialNumber(HANDLE hHub, ULONG ulPort,
                                                          UCHAR serialIndex)
    {
        // Index 0 holds the language list, which is asked for with language 0.
        const std::optional<std::vector<BYTE>> languages = ReadString(hHub, ulPort, 0, 0);
        // An index of 0 means the device names no serial string. A list with fewer than two bytes
        // holds no language.
        if (!languages || languages->size() < sizeof(USHORT) || serialIndex == 0)
            return std::nullopt;
        // Takes the first listed language, read little-endian.
        const USHORT usLanguage = static_cast<USHORT>((*languages)[0] | (*languages)[1] << 8);
        const std::optional<std::vector<BYTE>> text
            = ReadString(hHub, ulPort, serialIndex, usLanguage);
        if (!text)
            return std::nullopt;
        std::u16string strSerial;
        // Byte pairs are read as little-endian 16-bit units; the even length checked in ReadString
        // keeps i + 1 in range.
        for (size_t i = 0; i < text->size(); i += 2)
            strSerial += static_cast<WCHAR>((*text)[i] | (*text)[i + 1] << 8);
        return strSerial;
    }

    // The ids and key the walk matches against stay fixed for the whole walk.
    const USHORT m_usVendorId;
    const USHORT m_usProductId;
    const std::u16string m_strDriverKey;
    // Stays empty until a matching port's serial number is read; each later find overwrites it.
    std::u16string m_strResult;
};

} // namespace

// Each call builds its own walk, so calls share no state.
std::u16string FindUsbSerialNumber(USHORT usVendorId, USHORT usProductId,
                                   const std::u16string &strDriverKeyName)
{
    return SerialNumberWalk(usVendorId, usProductId, strDriverKeyName).Run();
}
