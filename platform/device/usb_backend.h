/*
 * The transport under a device file: one small interface that every backend (scripted fake,
 * simulator socket, in-process function) implements, and the one factory that picks it by
 * the entry's endpoint.
 *
 * Every transfer is asynchronous. A start method either answers 0, and then the backend
 * calls the transfer's done() exactly once later (possibly before the start method
 * returns, on the calling thread, or on a thread of its own), or answers a Win32 error and
 * never calls done(). Data of an in transfer is written into the transfer's buffer before
 * done() runs, never after. Blocking use is the caller's business: it waits for done(). A
 * backend without threads of its own completes its transfers in its I/O driver, which the
 * threads waiting for them run (platform/kernel/io_driver.h).
 *
 * Decisions: a fake endpoint is served by the registered fake of that name, a simulator
 * endpoint by a connection to the socket at that path (usb_socket_protocol.h), an in-process
 * endpoint by a connection to the function of the in-process server of that name
 * (in_process_server.h).
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/device/usb_backend.h is internal to libplatform"
#endif

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/device/device_list.h"

namespace platform::kernel {
class IoDriver;
}

namespace platform::device {

/* The setup packet of a control transfer. */
struct ControlSetup {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
};

/* One transfer in flight. Owned by the device file, which keeps it alive until done() has
 * run; the backend refers to it by pointer until then and by id in cancel(). */
struct UsbTransfer {
    uint64_t id = 0;
    BYTE *buffer = nullptr; /* data to send or room to receive */
    DWORD length = 0;
    ControlSetup setup; /* control transfers only */
    DWORD pipe = 0; /* resetPipe only: the PIPE_TYPE */
    /* Completion: Win32 error (0 success, ERROR_OPERATION_ABORTED when cancelled,
     * ERROR_GEN_FAILURE stalled, ERROR_DEVICE_NOT_CONNECTED gone) and bytes transferred.
     * The transfer may be gone when done() returns: the backend touches it no more. */
    void (*done)(UsbTransfer &transfer, DWORD error, DWORD bytes) = nullptr;
    void *owner = nullptr;
};

/* Role: one open connection to a device, made for one device file and owned by it.
 * Thread-safe: transfers may be started and cancelled from any thread. */
class UsbBackend
{
public:
    virtual ~UsbBackend() = default;

    /* Blocking. Connects; 0, ERROR_FILE_NOT_FOUND (gone) or ERROR_ACCESS_DENIED (claimed
     * elsewhere). Called once, before any transfer. */
    virtual DWORD open() = 0;
    /* Blocking. Disconnects; called once no transfer is in flight. */
    virtual void close() = 0;

    /* Non-blocking starts, codes as above. */
    virtual DWORD bulkOut(UsbTransfer &transfer) = 0;
    virtual DWORD bulkIn(UsbTransfer &transfer) = 0;
    virtual DWORD interruptIn(UsbTransfer &transfer) = 0;
    /* A vendor request on the control pipe: direction from setup.bmRequestType bit 7. */
    virtual DWORD controlTransfer(UsbTransfer &transfer) = 0;
    /* Clears the halt of the pipe named by transfer.pipe. */
    virtual DWORD resetPipe(UsbTransfer &transfer) = 0;

    /* Non-blocking. Asks for the transfer to end; it completes (through done()) with
     * ERROR_OPERATION_ABORTED, or with its own result when it was finishing anyway. A
     * backend that cannot reach its device completes it without the device. An id that is
     * not in flight is ignored. */
    virtual void cancel(uint64_t transferId) = 0;

    /* The driver that completes this connection's transfers, or nullptr for a backend that
     * completes them by itself. The same for the connection's whole life. */
    virtual std::shared_ptr<kernel::IoDriver> ioDriver() const { return nullptr; }
};

/* The backend for the entry's endpoint; nullptr with the Win32 error when there is none
 * (ERROR_FILE_NOT_FOUND for an unknown fake, ERROR_NOT_SUPPORTED for an unserved kind). */
std::unique_ptr<UsbBackend> createBackend(const DeviceEntry &entry, DWORD &error);

/* The backends the factory picks from: the registered fake of that name (nullptr when there
 * is none), a not yet opened connection to the simulator socket at that path, and one to the
 * in-process server of that name. */
std::unique_ptr<UsbBackend> createFakeBackend(const std::string &name);
std::unique_ptr<UsbBackend> createSimSocketBackend(const std::string &socketPath);
std::unique_ptr<UsbBackend> createInProcessBackend(const std::string &name);

} // namespace platform::device
