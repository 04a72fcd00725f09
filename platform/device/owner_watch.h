/*
 * The watch on the owners of present devices: how a process that takes device events learns
 * that a device went with the process that served it (a killed simulator), as plug and play
 * tells every registered service when a device goes, however it went.
 *
 * Decisions: one thread per process, from the first call on. It holds a pidfd per owner of a
 * present device and an inotify watch on run/devices, so it follows plugs (an entry renamed
 * into place); when an owner ends it takes a snapshot of the list, which removes the dead
 * owner's entries and sends their removal to the registered services (device_list.h). The
 * thread lives as long as the process, or ends when the folder goes with its world.
 *
 * Thread-safe.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/device/owner_watch.h is internal to libplatform"
#endif

namespace platform::device {

/* Starts the process's watch unless it runs. */
void watchDeviceOwners();

} // namespace platform::device
