/*
 * The kernel object behind a device-file handle: the backend connection and the transfers
 * in flight on it.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/device/device_file.h is internal to libplatform"
#endif

#include <memory>

#include "platform/device/fileapi.h"
#include "platform/device/usb_backend.h"
#include "platform/kernel/kernel_object.h"

namespace platform::device {

/* Pipe of a transfer that no PIPE_TYPE but ALL_PIPE names (control, pipe reset). */
constexpr DWORD kControlPipe = 0xFFFFFFFF;

/* Role: one opened device file; owns its backend connection and the records of its
 * transfers until they complete. Shared by its handles (kernel rule). Thread-safe: the
 * channel's mutex guards its pending records and the OVERLAPPED fields of the transfers in
 * them. Its waits (a synchronous transfer, GetOverlappedResult, IOCTL_CANCEL_IO, the close)
 * run the backend's I/O driver, if it has one, and hold the channel, not the file: closing the
 * last handle meanwhile closes the file. That cancels every transfer and returns at once: a
 * backend with a driver completes them at once, and for one without, the channel outlives the
 * file until the cancelled transfers have completed into their OVERLAPPEDs, then closes the
 * backend. */
class DeviceFile : public kernel::KernelObject
{
public:
    using Start = DWORD (UsbBackend::*)(UsbTransfer &);

    DeviceFile(std::unique_ptr<UsbBackend> backend, bool overlapped);
    ~DeviceFile() override;

    /* Starts one transfer and answers as ReadFile does, last error included. The file is let
     * go before a synchronous handle's wait. */
    static BOOL transfer(std::shared_ptr<DeviceFile> file, Start start, DWORD pipe, BYTE *buffer,
                         DWORD length, ControlSetup setup, LPDWORD bytes, LPOVERLAPPED overlapped);
    /* GetOverlappedResult on the file, which is let go before the wait. */
    static BOOL result(std::shared_ptr<DeviceFile> file, LPOVERLAPPED overlapped, LPDWORD bytes,
                       bool wait);
    /* Asks for the end of this thread's transfers and returns at once (CancelIo). */
    void cancelThread();
    /* Cancels the transfers on the pipe, ALL_PIPE for all, and waits for their completion
     * (IOCTL_CANCEL_IO). */
    void cancelPipe(DWORD pipe);
    /* Reports a transfer done at once without the backend, as transfer() would. */
    BOOL completeAtOnce(LPDWORD bytes, LPOVERLAPPED overlapped);
    /* The argument rule of every transfer call; false with ERROR_INVALID_PARAMETER. */
    bool checkCall(LPDWORD bytes, LPOVERLAPPED overlapped) const;

private:
    struct Channel;

    const std::shared_ptr<Channel> channel_;
    const bool overlapped_;
};

} // namespace platform::device
