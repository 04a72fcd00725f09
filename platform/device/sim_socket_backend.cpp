/*
 * The simulator backend: one Unix socket connection per device file to the server that
 * plays the device (wire format in usb_socket_protocol.h), with one receiver thread that
 * completes the transfers.
 *
 * Decisions:
 * - Nobody listening at the path (no socket file, or a stale one) answers
 *   ERROR_FILE_NOT_FOUND, as a device that is not there; a socket we may not use answers
 *   ERROR_ACCESS_DENIED; the server's own open refusal is passed on as it came. A server that
 *   accepts but does not answer the open within kOpenAnswerTimeout answers ERROR_GEN_FAILURE,
 *   as the open of a device that does not respond.
 * - A start sends its whole request before it returns, so a large bulk-out blocks the
 *   starting thread while the socket is full; it never waits for the device.
 * - Cancel works as a host controller's does, without the device: the transfer completes at
 *   once with ERROR_OPERATION_ABORTED, the server is told when the socket takes the message
 *   without waiting, and the server's late completion is read and dropped. A transfer whose
 *   data is arriving is aborted between two data messages; the rest of its data is dropped.
 *   So a device that is alive but answers nothing never holds up a cancel or a close.
 * - When the connection ends while open (server gone, or it dropped us as the device went
 *   away) or the server breaks the format, every transfer in flight completes with
 *   ERROR_DEVICE_NOT_CONNECTED and every later start fails the same way, as on a device
 *   handle whose device was removed. Only a new open connects again.
 * - A completion whose payload is not what its transfer moved in (all of the reported length
 *   for an in-transfer, nothing for the others) breaks the format: reporting bytes that never
 *   arrived would hand the caller stale buffer contents as data.
 */
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>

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

/* How long an open waits for the server to take the connection and answer it. */
constexpr std::chrono::milliseconds kOpenAnswerTimeout {5000};

/* Which way a transfer's payload goes on the wire. */
enum class Payload { Sent, Received, None };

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

/* Role: the connection of one device file to the simulator. Owned by the device file.
 * Thread-safe: starts and cancels come from any thread; sendMutex_ keeps trains whole,
 * mutex_ guards inFlight_, dropped_, receiving_, abortReceiving_ and lost_. The receiver
 * thread alone reads the socket and wake_, and runs done() for what the server completes,
 * never with a lock held; cancel() runs done() for what it aborts. */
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

    DWORD connectAndAsk(int fd, DWORD &answer);
    DWORD start(const MessageHeader &message, UsbTransfer &transfer, Payload payload);
    bool send(const MessageHeader &message, const uint8_t *data, uint32_t size);
    void tellCancel(uint64_t transferId);
    void receive();
    bool waitReadable(UsbTransfer *&receiving);
    bool completeOne(const MessageHeader &message);
    bool receiveData(const MessageHeader &first, UsbTransfer *&into);

    const std::string path_;
    UniqueFd fd_;
    UniqueFd wake_; /* written by a cancel of the transfer whose data is arriving */
    size_t chunk_ = 0;
    std::thread receiver_;
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::map<uint64_t, InFlight> inFlight_;
    std::set<uint64_t> dropped_; /* aborted here; the server's completion is still to come */
    uint64_t receiving_ = 0; /* the transfer whose data is arriving, 0 for none */
    bool abortReceiving_ = false;
    bool lost_ = false;
    bool closing_ = false;
    std::vector<uint8_t> scratch_; /* receiver only: where dropped data goes */
};

/* Connects and asks the server to open, each within the bound; 0 with the server's answer,
 * or the Win32 error of a failed connect or a missing answer. */
DWORD SimSocketBackend::connectAndAsk(int fd, DWORD &answer)
{
    /* A server that does not accept lets connect wait while its backlog is full. */
    boundSocket(fd, SO_SNDTIMEO, kOpenAnswerTimeout);
    const auto deadline = std::chrono::steady_clock::now() + kOpenAnswerTimeout;
    if (!connectUnixSocket(fd, path_)) {
        const int error = errno;
        PLOG(SimSocket, Info) << "cannot connect to " << path_ << ": " << std::strerror(error);
        return openError(error);
    }
    MessageHeader request;
    request.kind = MessageKind::Open;
    MessageHeader reply;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    boundSocket(fd, SO_RCVTIMEO, std::max(left, std::chrono::milliseconds(1)));
    if (!usbsock::sendParts(fd, request, nullptr, 0)) {
        PLOG(SimSocket, Warn) << "cannot ask " << path_ << " to open";
        return ERROR_FILE_NOT_FOUND;
    }
    if (usbsock::receiveParts(fd, reply, nullptr, 0) != 0) {
        const bool timedOut = errno == EAGAIN;
        PLOG(SimSocket, Warn) << (timedOut ? "no open answer in time from "
                                           : "no open answer from ")
                              << path_;
        return timedOut ? ERROR_GEN_FAILURE : ERROR_FILE_NOT_FOUND;
    }
    if (reply.kind != MessageKind::OpenResult) {
        PLOG(SimSocket, Warn) << "no open answer from " << path_;
        return ERROR_FILE_NOT_FOUND;
    }
    boundSocket(fd, SO_SNDTIMEO, std::chrono::milliseconds(0));
    boundSocket(fd, SO_RCVTIMEO, std::chrono::milliseconds(0));
    answer = reply.error;
    return 0;
}

DWORD SimSocketBackend::open()
{
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    UniqueFd wake(eventfd(0, EFD_CLOEXEC));
    if (!fd || !wake)
        return ERROR_NOT_ENOUGH_MEMORY;
    const size_t chunk = usbsock::sizeSocket(fd.get());
    DWORD answer = 0;
    if (const DWORD error = connectAndAsk(fd.get(), answer))
        return error;
    if (answer)
        return answer;
    fd_ = std::move(fd);
    wake_ = std::move(wake);
    chunk_ = chunk;
    scratch_.resize(usbsock::kMaxChunk);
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
    /* A cancel from another thread may complete the transfer while its request goes out: from
     * then on only the id and the buffer pointer (the caller's) are used. */
    const uint64_t id = transfer.id;
    const uint8_t *data = transfer.buffer;
    const uint32_t size = payload == Payload::Sent ? transfer.length : 0;
    {
        std::lock_guard lock(mutex_);
        if (lost_)
            return ERROR_DEVICE_NOT_CONNECTED;
        inFlight_.emplace(id, InFlight {&transfer, payload});
    }
    if (send(message, data, size))
        return 0;
    /* Unless the receiver or a cancel completed it first, the transfer never started. */
    std::lock_guard lock(mutex_);
    return inFlight_.erase(id) ? ERROR_DEVICE_NOT_CONNECTED : 0;
}

/* Best effort and never blocking: when the socket is busy or full, the server is not told
 * and its completion is dropped all the same. */
void SimSocketBackend::tellCancel(uint64_t transferId)
{
    std::unique_lock lock(sendMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    MessageHeader message;
    message.kind = MessageKind::Cancel;
    message.id = transferId;
    usbsock::sendParts(fd_.get(), message, nullptr, 0, MSG_DONTWAIT);
}

void SimSocketBackend::cancel(uint64_t transferId)
{
    UsbTransfer *aborted = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (lost_)
            return;
        const auto it = inFlight_.find(transferId);
        if (it != inFlight_.end()) {
            aborted = it->second.transfer;
            inFlight_.erase(it);
            dropped_.insert(transferId);
        } else if (transferId == receiving_) {
            abortReceiving_ = true;
        } else {
            return;
        }
    }
    if (!aborted) {
        const uint64_t one = 1;
        if (write(wake_.get(), &one, sizeof(one)) != sizeof(one)) {
            PLOG(SimSocket, Error) << "cannot wake the receiver of " << path_;
        }
        return;
    }
    tellCancel(transferId);
    aborted->done(*aborted, ERROR_OPERATION_ABORTED, 0);
}

/* Waits until the socket has a message (or has ended: the read that follows says so). A
 * cancel of the transfer being received completes it meanwhile, and `receiving` becomes
 * null. False when waiting failed. */
bool SimSocketBackend::waitReadable(UsbTransfer *&receiving)
{
    for (;;) {
        if (receiving) {
            std::unique_lock lock(mutex_);
            if (abortReceiving_) {
                receiving_ = 0;
                abortReceiving_ = false;
                lock.unlock();
                receiving->done(*receiving, ERROR_OPERATION_ABORTED, 0);
                receiving = nullptr;
            }
        }
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            PLOG(SimSocket, Error) << "poll: " << std::strerror(errno);
            return false;
        }
        if (fds[1].revents) {
            uint64_t count = 0;
            if (read(wake_.get(), &count, sizeof(count)) != sizeof(count))
                return false;
        }
        if (fds[0].revents)
            return true;
    }
}

/* Receives the data messages of a train whose first header is `first` into the transfer's
 * buffer, or, once the transfer is aborted (into becomes null) or for a dropped completion,
 * into the scratch buffer. False when the connection ended or the train is malformed. */
bool SimSocketBackend::receiveData(const MessageHeader &first, UsbTransfer *&into)
{
    for (uint32_t offset = 0; offset < first.dataSize;) {
        if (!waitReadable(into))
            return false;
        MessageHeader part;
        uint8_t *const room = into ? into->buffer + offset : scratch_.data();
        const size_t roomSize = into ? first.dataSize - offset : scratch_.size();
        const ssize_t got = usbsock::receiveParts(fd_.get(), part, room, roomSize);
        if (got <= 0 || part.kind != MessageKind::Data || part.id != first.id
            || part.offset != offset || static_cast<size_t>(got) > first.dataSize - offset)
            return false;
        offset += static_cast<uint32_t>(got);
    }
    return true;
}

/* Takes the completed transfer out of flight, receives its data and reports it; false
 * (with the transfer failed) when the connection broke on the way. */
bool SimSocketBackend::completeOne(const MessageHeader &message)
{
    InFlight entry {nullptr, Payload::None};
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = inFlight_.find(message.id);
        if (it != inFlight_.end()) {
            entry = it->second;
            inFlight_.erase(it);
            receiving_ = message.id;
            abortReceiving_ = false;
        } else {
            dropped = dropped_.erase(message.id) != 0;
        }
    }
    UsbTransfer *transfer = entry.transfer;
    if (!transfer) {
        if (dropped)
            return receiveData(message, transfer);
        PLOG(SimSocket, Error) << "completion of unknown transfer " << message.id;
        return false;
    }
    const bool fits = message.dataSize <= transfer->length && message.length <= transfer->length;
    const uint32_t expected = entry.payload == Payload::Received ? message.length : 0;
    const bool agrees = message.dataSize == expected;
    const bool received = fits && agrees && receiveData(message, transfer);
    {
        std::lock_guard lock(mutex_);
        receiving_ = 0;
    }
    if (!transfer)
        return received; /* aborted while its data arrived */
    if (!received) {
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
        UsbTransfer *none = nullptr;
        if (!waitReadable(none) || usbsock::receiveParts(fd_.get(), message, nullptr, 0) != 0)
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
        dropped_.clear();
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
