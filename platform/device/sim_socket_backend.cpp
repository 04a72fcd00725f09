/*
 * The simulator backend: one Unix socket connection per device file to the server that
 * plays the device (wire format in usb_socket_protocol.h). The connection has no thread of
 * its own: it is the I/O driver of its transfers (sim_socket_connection.h), and the threads
 * that wait for them send and read the socket and complete what arrives.
 *
 * Decisions:
 * - Nobody listening at the path (no socket file, or a stale one) answers
 *   ERROR_FILE_NOT_FOUND, as a device that is not there; a socket we may not use answers
 *   ERROR_ACCESS_DENIED; the server's own open refusal is passed on as it came. A server that
 *   accepts but does not answer the open within kOpenAnswerTimeout answers ERROR_GEN_FAILURE,
 *   as the open of a device that does not respond.
 * - A start never waits: it sends what the socket takes and queues the rest of its request,
 *   which the waiting threads send as the socket drains. Requests go out whole and in order.
 * - Cancel works as a host controller's does, without the device: the transfer completes at
 *   once with ERROR_OPERATION_ABORTED. A request still wholly queued is never sent; one whose
 *   bytes are on their way is cut short by a Cancel in place of its next data message; one
 *   that went out is followed by a Cancel. The server's late completion is read and dropped.
 *   A transfer whose data is arriving is aborted between two data messages, by the thread
 *   reading them; the rest of its data is dropped. So a device that is alive but answers
 *   nothing never holds up a cancel or a close.
 * - What arrives while no thread waits for this connection stays in the socket, and what is
 *   queued stays queued, until a thread waits again.
 * - When the connection ends while open (server gone, or it dropped us as the device went
 *   away) or the server breaks the format, every transfer in flight completes with
 *   ERROR_DEVICE_NOT_CONNECTED and every later start fails the same way, as on a device
 *   handle whose device was removed. Only a new open connects again.
 * - A completion whose payload is not what its transfer moved in (all of the reported length
 *   for an in-transfer, nothing for the others) breaks the format: reporting bytes that never
 *   arrived would hand the caller stale buffer contents as data.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include <sys/socket.h>
#include <sys/time.h>

#include "platform/base/log.h"
#include "platform/base/unique_handle.h"
#include "platform/base/unix_socket.h"
#include "platform/base/winerror.h"
#include "platform/device/sim_socket_connection.h"
#include "platform/device/usb_backend.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/device/usb_socket_ring.h"

PLATFORM_LOG_CATEGORY(SimSocket, "Platform.SimSocket")

namespace platform::device {

namespace {

using usbsock::MessageHeader;
using usbsock::MessageKind;

/* How long an open waits for the server to take the connection and answer it. */
constexpr std::chrono::milliseconds kOpenAnswerTimeout {5000};

DWORD openError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EAGAIN:
    case ETIMEDOUT:
        return ERROR_GEN_FAILURE;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_FILE_NOT_FOUND;
    }
}

/* Bounds the blocking calls of the socket in that direction; 0 lifts the bound. */
void boundSocket(int fd, int option, std::chrono::milliseconds bound)
{
    timeval time {};
    time.tv_sec = static_cast<time_t>(bound.count() / 1000);
    time.tv_usec = static_cast<suseconds_t>(bound.count() % 1000 * 1000);
    setsockopt(fd, SOL_SOCKET, option, &time, sizeof(time));
}

/* Connects and asks the server to open, each within the bound; 0 with the server's answer
 * and the answer ring it passed, or the Win32 error of a failed connect or a missing answer. */
DWORD connectAndAsk(int fd, const std::string &path, DWORD &answer, uint32_t &flags, UniqueFd &ring)
{
    /* A server that does not accept lets connect wait while its backlog is full. */
    boundSocket(fd, SO_SNDTIMEO, kOpenAnswerTimeout);
    const auto deadline = std::chrono::steady_clock::now() + kOpenAnswerTimeout;
    if (!connectUnixSocket(fd, path)) {
        const int error = errno;
        PLOG(SimSocket, Info) << "cannot connect to " << path << ": " << std::strerror(error);
        return openError(error);
    }
    MessageHeader request;
    request.kind = MessageKind::Open;
    request.flags = usbsock::kAnswerBox;
    MessageHeader reply;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    boundSocket(fd, SO_RCVTIMEO, std::max(left, std::chrono::milliseconds(1)));
    if (!usbsock::sendParts(fd, request, nullptr, 0)) {
        PLOG(SimSocket, Warn) << "cannot ask " << path << " to open";
        return ERROR_FILE_NOT_FOUND;
    }
    if (!usbsock::receiveWithDescriptor(fd, reply, ring)) {
        const bool timedOut = errno == EAGAIN;
        PLOG(SimSocket, Warn) << (timedOut ? "no open answer in time from "
                                           : "no open answer from ")
                              << path;
        return timedOut ? ERROR_GEN_FAILURE : ERROR_FILE_NOT_FOUND;
    }
    if (reply.kind != MessageKind::OpenResult) {
        PLOG(SimSocket, Warn) << "no open answer from " << path;
        return ERROR_FILE_NOT_FOUND;
    }
    boundSocket(fd, SO_SNDTIMEO, std::chrono::milliseconds(0));
    boundSocket(fd, SO_RCVTIMEO, std::chrono::milliseconds(0));
    answer = reply.error;
    flags = reply.flags;
    return 0;
}

/* Role: the backend of one device file over its connection. Owned by the device file.
 * Thread-safe as its connection. */
class SimSocketBackend final : public UsbBackend
{
public:
    explicit SimSocketBackend(std::string path) : path_(std::move(path)) { }
    ~SimSocketBackend() override { close(); }

    DWORD open() override;
    void close() override
    {
        if (connection_)
            connection_->close();
    }

    DWORD bulkOut(UsbTransfer &transfer) override
    {
        return connection_->start(header(MessageKind::BulkOut, transfer), transfer, Payload::Sent);
    }
    DWORD bulkIn(UsbTransfer &transfer) override
    {
        return connection_->start(header(MessageKind::BulkIn, transfer), transfer,
                                  Payload::Received);
    }
    DWORD interruptIn(UsbTransfer &transfer) override
    {
        return connection_->start(header(MessageKind::InterruptIn, transfer), transfer,
                                  Payload::Received);
    }
    DWORD controlTransfer(UsbTransfer &transfer) override
    {
        MessageHeader message = header(MessageKind::Control, transfer);
        message.bmRequestType = transfer.setup.bmRequestType;
        message.bRequest = transfer.setup.bRequest;
        message.wValue = transfer.setup.wValue;
        message.wIndex = transfer.setup.wIndex;
        const bool in = (transfer.setup.bmRequestType & 0x80) != 0;
        return connection_->start(message, transfer, in ? Payload::Received : Payload::Sent);
    }
    DWORD resetPipe(UsbTransfer &transfer) override
    {
        MessageHeader message = header(MessageKind::ResetPipe, transfer);
        message.pipe = transfer.pipe;
        return connection_->start(message, transfer, Payload::None);
    }
    void cancel(uint64_t transferId) override { connection_->cancel(transferId); }
    std::shared_ptr<kernel::IoDriver> ioDriver() const override { return connection_; }

private:
    static MessageHeader header(MessageKind kind, const UsbTransfer &transfer)
    {
        MessageHeader message;
        message.kind = kind;
        message.id = transfer.id;
        message.length = transfer.length;
        return message;
    }

    const std::string path_;
    std::shared_ptr<SimConnection> connection_;
};

DWORD SimSocketBackend::open()
{
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd)
        return ERROR_NOT_ENOUGH_MEMORY;
    const size_t chunk = usbsock::sizeSocket(fd.get());
    DWORD answer = 0;
    uint32_t flags = 0;
    UniqueFd ringFd;
    if (const DWORD error = connectAndAsk(fd.get(), path_, answer, flags, ringFd))
        return error;
    if (answer)
        return answer;
    usbsock::RingMapping ring;
    if (ringFd) {
        /* The server answers through the ring it passed: a ring we cannot use is a device
         * that does not work. */
        ring = usbsock::RingMapping::adopt(std::move(ringFd));
        if (!ring) {
            PLOG(SimSocket, Warn) << "the answer ring of " << path_ << " is unusable";
            return ERROR_GEN_FAILURE;
        }
    }
    connection_
        = std::make_shared<SimConnection>(path_, std::move(fd), chunk, std::move(ring), flags);
    return 0;
}

} // namespace

std::unique_ptr<UsbBackend> createSimSocketBackend(const std::string &socketPath)
{
    return std::make_unique<SimSocketBackend>(socketPath);
}

} // namespace platform::device
