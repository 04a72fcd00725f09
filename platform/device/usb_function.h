/*
 * What a USB function played in software offers the transport that serves it: connections
 * (one per open device file) and asynchronous transfers on its pipes. The simulated engine
 * implements it; the simulator's socket server, the in-process server (in_process_server.h)
 * and tests drive it.
 *
 * Decisions:
 * - Errors are Win32 numbers, as the device files report them: 0, ERROR_FILE_NOT_FOUND
 *   (connect while the device is away), ERROR_GEN_FAILURE (stall), ERROR_OPERATION_ABORTED
 *   (cancelled), ERROR_DEVICE_NOT_CONNECTED (the device went away).
 * - Every submitted transfer completes exactly once: done() runs from inside submit(), from
 *   cancel()/disconnect(), or later from a thread of the device; never while the device holds
 *   its own lock, so done() may block (a socket write) and may call back into the device.
 * - An in transfer delivers at most inLength bytes; `data` is valid only during done().
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace platform::device {

enum class TransferType : uint8_t { Control, BulkOut, BulkIn, InterruptIn, ResetPipe };

/* The pipes as the still-image driver names them (PIPE_TYPE). */
enum PipeSelector : uint32_t { kEventPipe = 0, kReadDataPipe = 1, kWriteDataPipe = 2 };

struct TransferRequest {
    TransferType type = TransferType::BulkIn;
    /* Control: the setup packet; bit 7 of bmRequestType set means device to host. */
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint32_t pipe = 0; /* ResetPipe: a PipeSelector */
    std::vector<uint8_t> out; /* BulkOut and control out: the bytes sent */
    uint32_t inLength = 0; /* BulkIn, InterruptIn and control in: room for the answer */
};

/* bytes: bytes accepted (out) or delivered (in, then also in data). */
using TransferDone
    = std::function<void(uint32_t error, uint32_t bytes, std::span<const uint8_t> data)>;

/* The bytes a function expects to answer the connection's next in transfer with (the next
 * image read of a page, say), told once the answer before them has gone. They stay valid and
 * unchanged while `keep` lives. */
struct AnswerAhead {
    uint64_t connection = 0;
    std::shared_ptr<const void> keep;
    std::span<const uint8_t> bytes;
};

/* Role: one simulated device seen from its transport. Thread-safe: every method may be called
 * from any thread, by several connections at once. */
class UsbFunction
{
public:
    virtual ~UsbFunction() = default;

    /* A new connection: 0 and its id, or ERROR_FILE_NOT_FOUND while the device is away. */
    virtual uint32_t connect(uint64_t &connection) = 0;
    /* Completes the connection's transfers (ERROR_OPERATION_ABORTED) and forgets it. */
    virtual void disconnect(uint64_t connection) = 0;

    /* Starts a transfer; transferId is the connection's own, unique among its transfers. */
    virtual void submit(uint64_t connection, uint64_t transferId, TransferRequest request,
                        TransferDone done)
        = 0;
    /* Ends the transfer with ERROR_OPERATION_ABORTED unless it has completed; unknown ids are
     * ignored. */
    virtual void cancel(uint64_t connection, uint64_t transferId) = 0;

    /* Called with false when the device goes away and true when it comes back; the
     * transport plugs and unplugs it in the world. One listener; set before use. */
    virtual void setPresenceListener(std::function<void(bool present)> listener) = 0;

    /* Called with the answers the function expects to give next, never under its own lock:
     * a transport may put them ahead where those answers go, so the answer itself costs no
     * copy. A hint only: the answer that comes is what counts. One listener; set before use.
     * A function that cannot tell ignores it. */
    virtual void setAnswerAheadListener(std::function<void(const AnswerAhead &)> listener)
    {
        (void)listener;
    }
};

} // namespace platform::device
