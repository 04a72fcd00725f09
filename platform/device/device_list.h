/*
 * The present-device list of the image class: which scanners are plugged in, how Windows
 * names them, and which backend serves each one.
 *
 * Each present device is one file run/devices/<instance>.dev in the world, written under a
 * temporary name and renamed into place, so a reader sees an entry whole or not at all. The
 * file is UTF-8 text, one "key=value" per line:
 *     vid=01b3              vendor id, 4 hex digits
 *     pid=0001              product id, 4 hex digits
 *     driver=0000           index of the driver key under the image class key, 4 digits
 *     endpoint=fake:<name>  or sim:<socket path>, or inproc:<name>: the backend that serves
 *                           the device
 *     owner=<pid> <start>   the process that plugged it, with its start time
 *     usb=<hc>:<p>.<p>...   optional: its USB place, host controller and ports from the root
 *                           hub down (platform/usb builds the tree from these)
 *     serial=<text>         optional: the serial number its string descriptor reports
 * Decisions:
 * - An entry whose owner process is gone (killed simulator, pid reused by another process)
 *   is not present, and the next snapshot removes its file (and what a plug that died
 *   before its rename left) and sends DBT_DEVICEREMOVECOMPLETE for it to the services
 *   registered for the image class: the one snapshot whose removal succeeds sends it, so it
 *   goes out once. Changes of the files are serialised by an flock of run/devices/.lock, so
 *   a removal never takes an entry plugged again meanwhile. Processes that take device
 *   events watch the owners, so the removal comes without waiting for a snapshot
 *   (owner_watch.h).
 * - Entries are 0600.
 * - The instance name is the third '#' field of the interface path and the file's name, so
 *   it is limited to letters, digits and "&_.-"; it must stay the same across a replug.
 * - A USB place is at most 6 ports deep (the hubs on the way and the device's port), each
 *   port 1 to 127, the controller 0 to 255; a serial number is at most 126 UTF-16 units
 *   (what a string descriptor holds) without control characters.
 * - presentDevices() answers the entries sorted by instance name, so every snapshot of the
 *   same devices lists them in the same order.
 * - The change hooks run in the process that plugs or unplugs, after the list changed, on
 *   the calling thread.
 *
 * Thread-safe.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::device {

enum class EndpointKind : uint32_t {
    Fake, /* an in-process scripted fake, registered under the endpoint name */
    Simulator, /* the simulated engine's Unix socket: the endpoint is its path */
    InProcess, /* a function served in the plugging process, under the endpoint name */
};

/* One present device. plug() fills the owner fields. */
struct DeviceEntry {
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string instance;
    unsigned driverIndex = 0;
    EndpointKind endpointKind = EndpointKind::Fake;
    std::string endpoint;
    int ownerPid = 0;
    uint64_t ownerStart = 0;
    unsigned usbController = 0;
    std::vector<uint8_t> usbPorts; /* empty: on no USB bus */
    std::u16string serialNumber; /* empty: the device reports none */
};

/* \\?\usb#vid_01b3&pid_0001#<instance>#{6bdd1fc6-810f-11d0-bec7-08002be2092f} */
PLATFORM_API std::u16string interfacePath(const DeviceEntry &entry);
/* USB\VID_01B3&PID_0001\<instance> */
PLATFORM_API std::u16string instanceId(const DeviceEntry &entry);
/* SYSTEM\CurrentControlSet\Control\Class\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\0000,
 * under HKEY_LOCAL_MACHINE. */
PLATFORM_API std::u16string driverKeyPath(const DeviceEntry &entry);

/* The USB place as entries write it, "<hc>:<p>.<p>..." (empty ports: ""), and back; the
 * parse answers false for text outside the limits above. */
PLATFORM_API std::string usbPlaceText(const DeviceEntry &entry);
PLATFORM_API bool parseUsbPlace(std::string_view text, DeviceEntry &entry);

/* Adds the device (or replaces the entry of the same instance) as owned by this process and
 * runs the change hooks. False for an invalid instance name, driver index above 9999, USB
 * place or serial number, or when the file cannot be written (logged). */
PLATFORM_API bool plug(DeviceEntry entry);

/* Removes the entry and runs the change hooks; false when it was not present. */
PLATFORM_API bool unplug(const std::string &instance);

/* The present devices, sorted by instance name. */
PLATFORM_API std::vector<DeviceEntry> presentDevices();

using DeviceChangeHook = std::function<void(const DeviceEntry &entry, bool arrived)>;

/* Registers a hook called after every plug (arrived) and unplug; answers its id. */
PLATFORM_API int addDeviceChangeHook(DeviceChangeHook hook);
PLATFORM_API void removeDeviceChangeHook(int id);

} // namespace platform::device
