/*
 * The simulator backend: one Unix socket connection per device file to the server that
 * plays the device (wire format in usb_socket_protocol.h), with one receiver thread that
 * completes the transfers.
 *
 * Decisions:
 * - Nobody listening at the path (no socket file, or a stale one) answers
 *   ERROR_FILE_NOT_FOUND, as a device that is not there; a socket we may not use answers
 *   ERROR_ACCESS_DENIED; the server's own open refusal is passed on as it came.
 * - A start sends its whole request before it returns, so a large bulk-out blocks the
 *   starting thread while the socket is full; it never waits for the device.
 * - When the connection ends while open (server gone, or it dropped us as the device went
 *   away) or the server breaks the format, every transfer in flight completes with
 *   ERROR_DEVICE_NOT_CONNECTED and every later start fails the same way, as on a device
 *   handle whose device was removed. Only a new open connects again.
 * - A completion whose payload is not what its transfer moved in (all of the reported length
 *   for an in-transfer, nothing for the others) breaks the format: reporting bytes that never
 *   arrived would hand the caller stale buffer contents as data.
 */
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/base/unique_handle.h"
#include "platform/base/unix_socket.h"
#include "platform/base/winerror.h"
#include "platform/device/usb_backend.h"
#include "platform/device/usb_socket_protocol.h"

PLATFORM_LOG_CATEGORY(SimSocket, "Platform.SimSocket")

namespace platform::device {

namespace {

using usbsock::MessageHeader;
using usbsock::MessageKind;

/* Which way a transfer's payload goes on the wire. */
enum class Payload { Sent, Received, None };

DWORD openError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_FILE_NOT_FOUND;
    }
}

/* Role: the connection of one device file to the simulator. Owned by the device file.
 * Thread-safe: starts and cancels come from any thread; sendMutex_ keeps trains whole,
 * mutex_ guards inFlight_ and lost_. The receiver thread alone reads the socket and runs
 * done(), never with a lock held. */
class SimSocketBackend final : public UsbBackend
{
public:
    explicit SimSocketBackend(std::string path) : path_(std::move(path)) { }
    ~SimSocketBackend() override { close(); }

    DWORD open() override;
    void close() override;

    DWORD bulkOut(UsbTransfer &transfer) override
    {
        return start(header(MessageKind::BulkOut, transfer), transfer, Payload::Sent);
    }
    DWORD bulkIn(UsbTransfer &transfer) override
    {
        return start(header(MessageKind::BulkIn, transfer), transfer, Payload::Received);
    }
    DWORD interruptIn(UsbTransfer &transfer) override
    {
        return start(header(MessageKind::InterruptIn, transfer), transfer, Payload::Received);
    }
    DWORD controlTransfer(UsbTransfer &transfer) override
    {
        MessageHeader message = header(MessageKind::Control, transfer);
        message.bmRequestType = transfer.setup.bmRequestType;
        message.bRequest = transfer.setup.bRequest;
        message.wValue = transfer.setup.wValue;
        message.wIndex = transfer.setup.wIndex;
        const bool in = (transfer.setup.bmRequestType & 0x80) != 0;
        return start(message, transfer, in ? Payload::Received : Payload::Sent);
    }
    DWORD resetPipe(UsbTransfer &transfer) override
    {
        MessageHeader message = header(MessageKind::ResetPipe, transfer);
        message.pipe = transfer.pipe;
        return start(message, transfer, Payload::None);
    }
    void cancel(uint64_t transferId) override;

private:
    static MessageHeader header(MessageKind kind, const UsbTransfer &transfer)
    {
        MessageHeader message;
        message.kind = kind;
        message.id = transfer.id;
        message.length = transfer.length;
        return message;
    }

    struct InFlight {
        UsbTransfer *transfer;
        Payload payload;
    };

    DWORD start(const MessageHeader &message, UsbTransfer &transfer, Payload payload);
    bool send(const MessageHeader &message, const uint8_t *data, uint32_t size);
    void receive();
    bool completeOne(const MessageHeader &message);

    const std::string path_;
    UniqueFd fd_;
    size_t chunk_ = 0;
    std::thread receiver_;
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::map<uint64_t, InFlight> inFlight_;
    bool lost_ = false;
    bool closing_ = false;
};

DWORD SimSocketBackend::open()
{
    UniqueFd fd = connectUnixSocket(path_, SOCK_SEQPACKET);
    if (!fd) {
        const int error = errno;
        PLOG(SimSocket, Info) << "cannot connect to " << path_ << ": " << std::strerror(error);
        return openError(error);
    }
    const size_t chunk = usbsock::sizeSocket(fd.get());
    MessageHeader answer;
    MessageHeader request;
    request.kind = MessageKind::Open;
    if (!usbsock::sendParts(fd.get(), request, nullptr, 0)
        || usbsock::receiveParts(fd.get(), answer, nullptr, 0) != 0
        || answer.kind != MessageKind::OpenResult) {
        PLOG(SimSocket, Warn) << "no open answer from " << path_;
        return ERROR_FILE_NOT_FOUND;
    }
    if (answer.error)
        return answer.error;
    fd_ = std::move(fd);
    chunk_ = chunk;
    receiver_ = std::thread([this] { receive(); });
    return 0;
}

void SimSocketBackend::close()
{
    if (!receiver_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    shutdown(fd_.get(), SHUT_RDWR);
    receiver_.join();
    fd_.reset();
}

bool SimSocketBackend::send(const MessageHeader &message, const uint8_t *data, uint32_t size)
{
    std::lock_guard lock(sendMutex_);
    return usbsock::sendTrain(fd_.get(), message, data, size, chunk_);
}

DWORD SimSocketBackend::start(const MessageHeader &message, UsbTransfer &transfer, Payload payload)
{
    {
        std::lock_guard lock(mutex_);
        if (lost_)
            return ERROR_DEVICE_NOT_CONNECTED;
        inFlight_.emplace(transfer.id, InFlight {&transfer, payload});
    }
    if (send(message, transfer.buffer, payload == Payload::Sent ? transfer.length : 0))
        return 0;
    /* Unless the receiver saw the loss first and completed it, the transfer never started. */
    std::lock_guard lock(mutex_);
    return inFlight_.erase(transfer.id) ? ERROR_DEVICE_NOT_CONNECTED : 0;
}

void SimSocketBackend::cancel(uint64_t transferId)
{
    {
        std::lock_guard lock(mutex_);
        if (lost_ || !inFlight_.contains(transferId))
            return;
    }
    MessageHeader message;
    message.kind = MessageKind::Cancel;
    message.id = transferId;
    /* A failed send means the connection is gone; the receiver completes the transfer. */
    send(message, nullptr, 0);
}

/* Takes the completed transfer out of flight, receives its data and reports it; false
 * (with the transfer failed) when the connection broke on the way. */
bool SimSocketBackend::completeOne(const MessageHeader &message)
{
    InFlight entry {nullptr, Payload::None};
    {
        std::lock_guard lock(mutex_);
        const auto it = inFlight_.find(message.id);
        if (it != inFlight_.end()) {
            entry = it->second;
            inFlight_.erase(it);
        }
    }
    UsbTransfer *const transfer = entry.transfer;
    if (!transfer) {
        PLOG(SimSocket, Error) << "completion of unknown transfer " << message.id;
        return false;
    }
    const bool fits = message.dataSize <= transfer->length && message.length <= transfer->length;
    const uint32_t expected = entry.payload == Payload::Received ? message.length : 0;
    const bool agrees = message.dataSize == expected;
    if (!fits || !agrees || !usbsock::receiveData(fd_.get(), message, transfer->buffer)) {
        if (!fits) {
            PLOG(SimSocket, Error) << "completion of transfer " << message.id << " overflows";
        } else if (!agrees) {
            PLOG(SimSocket, Error) << "completion of transfer " << message.id << " carries "
                                   << message.dataSize << " bytes of data, not " << expected;
        }
        transfer->done(*transfer, ERROR_DEVICE_NOT_CONNECTED, 0);
        return false;
    }
    transfer->done(*transfer, message.error, message.length);
    return true;
}

void SimSocketBackend::receive()
{
    for (;;) {
        MessageHeader message;
        if (usbsock::receiveParts(fd_.get(), message, nullptr, 0) != 0)
            break;
        if (message.kind != MessageKind::Completion) {
            PLOG(SimSocket, Error) << "unexpected message " << static_cast<int>(message.kind);
            break;
        }
        if (!completeOne(message))
            break;
    }
    std::map<uint64_t, InFlight> orphans;
    {
        std::lock_guard lock(mutex_);
        lost_ = true;
        orphans.swap(inFlight_);
        if (!closing_) {
            PLOG(SimSocket, Info) << "connection to " << path_ << " lost";
        }
    }
    /* The peer may still be reading; nothing more goes either way. */
    shutdown(fd_.get(), SHUT_RDWR);
    for (auto &[id, entry] : orphans)
        entry.transfer->done(*entry.transfer, ERROR_DEVICE_NOT_CONNECTED, 0);
}

} // namespace

std::unique_ptr<UsbBackend> createSimSocketBackend(const std::string &socketPath)
{
    return std::make_unique<SimSocketBackend>(socketPath);
}

} // namespace platform::device
