/*
 * Handles on the USB tree's nodes: a host controller opened as "\\.\HCD<n>" or a hub opened
 * as "\\.\<hub name>", and the hub I/O controls on them (usbioctl.h). The device files call
 * in here for every "\\.\" name and for every handle of this type.
 *
 * Decisions:
 * - A node opens when the tree holds it at that moment (names compared without regard to
 *   ASCII case); else ERROR_FILE_NOT_FOUND. Each request reads the tree again, so a hub
 *   that has gone since its open answers ERROR_DEVICE_NOT_CONNECTED.
 * - Requests complete at once; an OVERLAPPED is refused with ERROR_NOT_SUPPORTED. Every
 *   output record must hold at least its fixed part (else ERROR_INSUFFICIENT_BUFFER), every
 *   request naming a port needs its ConnectionIndex in the input (else
 *   ERROR_INVALID_PARAMETER), and the port must be one of the hub's (else
 *   ERROR_INVALID_PARAMETER). An unknown code, or a code meant for the other kind of node,
 *   fails with ERROR_INVALID_FUNCTION.
 * - Name requests fill ActualLength always and the name only when the whole name with its
 *   NUL fits; the bytes returned are then ActualLength, else the fixed part. A port whose
 *   device is no hub has an empty connection name; one without a driver key name an empty
 *   driver key name; both have ActualLength of the fixed part.
 * - The connection records list no pipes. An empty port reports NoDeviceConnected with a
 *   zeroed descriptor; the driver key and descriptor requests on it fail with
 *   ERROR_DEVICE_NOT_CONNECTED.
 * - The descriptor request answers the device descriptor (type 1) and the string
 *   descriptors the device has (type 3, any language), cut to wLength and to the output
 *   room; the answer repeats the request's head. Anything else stalls: ERROR_GEN_FAILURE.
 * - A request the tree scripts as failing answers ERROR_GEN_FAILURE.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/usb/usb_node_file.h is internal to libplatform"
#endif

#include <memory>
#include <string_view>

#include "platform/device/fileapi.h"
#include "platform/kernel/kernel_object.h"

namespace platform::usb {

/* True for a name in the "\\.\" namespace: such names open through openUsbNode(). */
bool isUsbNodePath(std::u16string_view name);

/* CreateFileW of a "\\.\" name: the handle, or INVALID_HANDLE_VALUE with the last error. */
HANDLE openUsbNode(std::u16string_view name);

/* DeviceIoControl on a handle of ObjectType::UsbNode. */
BOOL usbNodeIoControl(const std::shared_ptr<kernel::KernelObject> &node, DWORD code, LPVOID in,
                      DWORD inSize, LPVOID out, DWORD outSize, LPDWORD bytesReturned,
                      LPOVERLAPPED overlapped);

} // namespace platform::usb
