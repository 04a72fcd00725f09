/*
 * Serves a USB function to the device files of this process without a socket: an entry whose
 * endpoint is in-process, under the server's name, opens a connection straight to the
 * function, and each transfer is submitted to it and completed from its done(), on whatever
 * thread the function completes (inside the start, or later on a thread of its own).
 *
 * Decisions, as the simulator socket's server and backend decide them:
 * - One server per name in the process; start() fails while another serves the name. Entries
 *   in other processes' snapshots name a server they do not have, and open as a device that
 *   is not there (ERROR_FILE_NOT_FOUND).
 * - An in transfer's answer is cut to the room the transfer gave, so a function that delivers
 *   too much cannot overrun the buffer; an out transfer reports the bytes the function took.
 * - Cancel tells the function first, so it has forgotten the transfer before the device file
 *   sees its end, then completes what the function left with ERROR_OPERATION_ABORTED, as a
 *   host controller takes back a transfer without the device's help.
 * - While not present (setPresent(false)) and once stopped, opens are refused with
 *   ERROR_FILE_NOT_FOUND and every connection is closed: its transfers in flight, and every
 *   later one, end with ERROR_DEVICE_NOT_CONNECTED, as when a device is pulled out, and the
 *   function is told of the disconnect. A completion the function sends afterwards is
 *   dropped.
 * - stop() returns once no call into the function is in progress and none can start, so the
 *   function may go then, even while device files are still open on its entries.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/device/usb_function.h"

namespace platform::device {

/* Role: the in-process transport of one function, which it borrows and which must outlive its
 * stop. Thread-safe: start/stop/setPresent from any thread (setPresent also from the
 * function's own threads, inside its calls; stop never from there, as it waits for them); the
 * connections share a state with it whose mutex guards the function and them. */
class PLATFORM_API InProcessServer
{
public:
    InProcessServer(UsbFunction &function, std::string name);
    ~InProcessServer();
    InProcessServer(const InProcessServer &) = delete;
    InProcessServer &operator=(const InProcessServer &) = delete;

    /* Serves under the name; false (logged) when another server of this process has it. */
    bool start();
    /* Closes every connection, waits for calls into the function to end, and gives the name
     * up. */
    void stop();

    void setPresent(bool present);

    const std::string &name() const { return name_; }

    /* What the server's connections share with it (in the .cpp). */
    struct Shared;

private:
    UsbFunction &function_;
    const std::string name_;
    const std::shared_ptr<Shared> shared_;
};

} // namespace platform::device
