/*
 * The simulator backend: one Unix socket connection per device file to the server that
 * plays the device (wire format in usb_socket_protocol.h). The connection has no thread of
 * its own: it is the I/O driver of its transfers (platform/kernel/io_driver.h), and the
 * threads that wait for them send and read the socket and complete what arrives.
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
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

#include "platform/base/log.h"
#include "platform/base/unique_handle.h"
#include "platform/base/unix_socket.h"
#include "platform/base/winerror.h"
#include "platform/device/usb_backend.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/kernel/io_driver.h"

PLATFORM_LOG_CATEGORY(SimSocket, "Platform.SimSocket")

namespace platform::device {

namespace {

using usbsock::MessageHeader;
using usbsock::MessageKind;
using usbsock::Sent;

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

/* Connects and asks the server to open, each within the bound; 0 with the server's answer,
 * or the Win32 error of a failed connect or a missing answer. */
DWORD connectAndAsk(int fd, const std::string &path, DWORD &answer)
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
    MessageHeader reply;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    boundSocket(fd, SO_RCVTIMEO, std::max(left, std::chrono::milliseconds(1)));
    if (!usbsock::sendParts(fd, request, nullptr, 0)) {
        PLOG(SimSocket, Warn) << "cannot ask " << path << " to open";
        return ERROR_FILE_NOT_FOUND;
    }
    if (usbsock::receiveParts(fd, reply, nullptr, 0) != 0) {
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
    return 0;
}

/* Role: the connection of one device file to the simulator and its I/O driver. Shared by
 * the backend that owns it and the waits that run it. Thread-safe: starts and cancels come
 * from any thread, and so do the passes of service(), one at a time. readMutex_ guards the
 * train being read and scratch_; sendMutex_ guards the output queue; mutex_ guards inFlight_,
 * dropped_, receivingId_, abortReceiving_ and closing_. Lock order: readMutex_, sendMutex_,
 * mutex_. done() runs with readMutex_ at most held. */
class SimConnection final : public kernel::IoDriver
{
public:
    SimConnection(std::string path, UniqueFd fd, size_t chunk)
        : path_(std::move(path)), fd_(std::move(fd)), chunk_(chunk), scratch_(usbsock::kMaxChunk)
    {
    }

    DWORD start(const MessageHeader &message, UsbTransfer &transfer, Payload payload);
    void cancel(uint64_t transferId);
    /* Ends the connection; called once no transfer is in flight. */
    void close();

    int pollFd() const override { return ended_ ? -1 : fd_.get(); }
    short pollEvents() const override { return POLLIN | (outputQueued_ ? POLLOUT : 0); }
    void service() override;

private:
    struct InFlight {
        UsbTransfer *transfer;
        Payload payload;
    };
    /* A request on its way out: its first header (dataSize set) and what of it has gone. */
    struct Outgoing {
        MessageHeader header;
        const uint8_t *data;
        uint32_t offset;
        bool headerSent;
    };
    /* The completion train being read: into the transfer's buffer, or into scratch_ once it
     * is aborted or for a completion dropped here. */
    struct Train {
        MessageHeader first;
        UsbTransfer *into = nullptr;
        uint32_t offset = 0;
        bool active = false;
    };

    static Outgoing cancelMessage(uint64_t transferId);
    Sent flush();
    bool withdraw(uint64_t transferId);
    bool readReady();
    bool takeCompletion(const MessageHeader &message);
    bool takeData(const MessageHeader &part, ssize_t got);
    void finishTrain();
    void takeAbort();
    void drainAborts();
    void lose();

    const std::string path_;
    const UniqueFd fd_;
    const size_t chunk_;
    std::atomic<bool> ended_ {false};
    std::atomic<bool> outputQueued_ {false};
    std::mutex readMutex_;
    Train train_;
    std::vector<uint8_t> scratch_;
    std::mutex sendMutex_;
    std::deque<Outgoing> queue_;
    std::mutex mutex_;
    std::map<uint64_t, InFlight> inFlight_;
    std::set<uint64_t> dropped_; /* aborted here; the server's completion is still to come */
    uint64_t receivingId_ = 0; /* the transfer whose data is arriving, 0 for none */
    bool abortReceiving_ = false;
    bool closing_ = false;
};

SimConnection::Outgoing SimConnection::cancelMessage(uint64_t transferId)
{
    MessageHeader message;
    message.kind = MessageKind::Cancel;
    message.id = transferId;
    return Outgoing {message, nullptr, 0, false};
}

/* Sends what the socket takes of the queue, in order, without waiting. */
Sent SimConnection::flush()
{
    Sent result = Sent::Whole;
    while (!queue_.empty() && result == Sent::Whole) {
        Outgoing &out = queue_.front();
        if (!out.headerSent) {
            result = usbsock::sendMessage(fd_.get(), out.header, nullptr, 0, MSG_DONTWAIT);
            out.headerSent = result == Sent::Whole;
        }
        MessageHeader part = out.header;
        part.kind = MessageKind::Data;
        while (result == Sent::Whole && out.offset < out.header.dataSize) {
            const uint32_t n
                = static_cast<uint32_t>(std::min<size_t>(chunk_, out.header.dataSize - out.offset));
            part.offset = out.offset;
            result = usbsock::sendMessage(fd_.get(), part, out.data + out.offset, n, MSG_DONTWAIT);
            if (result == Sent::Whole)
                out.offset += n;
        }
        if (result == Sent::Whole)
            queue_.pop_front();
    }
    outputQueued_ = !queue_.empty();
    return result;
}

/* Takes the cancelled transfer's request back from the queue, or tells the server; answers
 * whether the server still completes the transfer. */
bool SimConnection::withdraw(uint64_t transferId)
{
    const auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const Outgoing &out) {
        return out.header.id == transferId && out.header.kind != MessageKind::Cancel;
    });
    if (queued == queue_.end()) {
        queue_.push_back(cancelMessage(transferId));
    } else if (!queued->headerSent) {
        queue_.erase(queued);
        return false;
    } else {
        /* Its bytes are on their way: the Cancel ends the train in place of the rest. */
        *queued = cancelMessage(transferId);
    }
    return true;
}

DWORD SimConnection::start(const MessageHeader &message, UsbTransfer &transfer, Payload payload)
{
    /* A cancel from another thread may complete the transfer while its request goes out: from
     * then on only the id and the buffer pointer (the caller's) are used, and the buffer only
     * while the request is queued, which the cancel ends. */
    const uint64_t id = transfer.id;
    MessageHeader first = message;
    first.dataSize = payload == Payload::Sent ? transfer.length : 0;
    first.offset = 0;
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            return ERROR_DEVICE_NOT_CONNECTED;
        inFlight_.emplace(id, InFlight {&transfer, payload});
    }
    {
        std::lock_guard lock(sendMutex_);
        queue_.push_back(Outgoing {first, transfer.buffer, 0, false});
        if (flush() != Sent::Gone)
            return 0;
        std::erase_if(queue_, [&](const Outgoing &out) { return out.header.id == id; });
        outputQueued_ = !queue_.empty();
    }
    /* Unless a cancel completed it first, the transfer never started. */
    std::lock_guard lock(mutex_);
    return inFlight_.erase(id) ? ERROR_DEVICE_NOT_CONNECTED : 0;
}

void SimConnection::cancel(uint64_t transferId)
{
    UsbTransfer *aborted = nullptr;
    {
        std::lock_guard send(sendMutex_);
        std::lock_guard lock(mutex_);
        if (ended_)
            return;
        const auto it = inFlight_.find(transferId);
        if (it != inFlight_.end()) {
            aborted = it->second.transfer;
            inFlight_.erase(it);
            if (withdraw(transferId))
                dropped_.insert(transferId);
            flush();
        } else if (transferId == receivingId_) {
            abortReceiving_ = true;
        } else {
            return;
        }
    }
    if (aborted)
        aborted->done(*aborted, ERROR_OPERATION_ABORTED, 0);
    else
        drainAborts();
}

/* Aborts the transfer whose data is arriving when a cancel asked for it. readMutex_ held. */
void SimConnection::takeAbort()
{
    {
        std::lock_guard lock(mutex_);
        if (!abortReceiving_)
            return;
        abortReceiving_ = false;
        receivingId_ = 0;
    }
    UsbTransfer *aborted = train_.into;
    train_.into = nullptr;
    if (aborted)
        aborted->done(*aborted, ERROR_OPERATION_ABORTED, 0);
}

/* Carries out an asked abort unless a pass of service() is on: that pass looks again once
 * it has ended. */
void SimConnection::drainAborts()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!abortReceiving_)
                return;
        }
        std::unique_lock read(readMutex_, std::try_to_lock);
        if (!read.owns_lock())
            return;
        takeAbort();
    }
}

void SimConnection::service()
{
    {
        std::lock_guard read(readMutex_);
        if (ended_)
            return;
        Sent sent;
        {
            std::lock_guard lock(sendMutex_);
            sent = flush();
        }
        const bool alive = readReady();
        if (!alive || sent == Sent::Gone)
            lose();
        else
            takeAbort();
    }
    drainAborts();
}

/* Reads what has arrived; false when the connection ended or broke the format. */
bool SimConnection::readReady()
{
    for (;;) {
        takeAbort();
        MessageHeader message;
        uint8_t *room = nullptr;
        size_t roomSize = 0;
        if (train_.active) {
            room = train_.into ? train_.into->buffer + train_.offset : scratch_.data();
            roomSize = train_.into ? train_.first.dataSize - train_.offset : scratch_.size();
        }
        const ssize_t got = usbsock::receiveParts(fd_.get(), message, room, roomSize, MSG_DONTWAIT);
        if (got == usbsock::kNothingYet)
            return true;
        if (got < 0)
            return false;
        if (!(train_.active ? takeData(message, got) : takeCompletion(message)))
            return false;
    }
}

/* Takes the completed transfer out of flight and starts reading its train. */
bool SimConnection::takeCompletion(const MessageHeader &message)
{
    if (message.kind != MessageKind::Completion) {
        PLOG(SimSocket, Error) << "unexpected message " << static_cast<int>(message.kind);
        return false;
    }
    InFlight entry {nullptr, Payload::None};
    {
        std::lock_guard lock(mutex_);
        const auto it = inFlight_.find(message.id);
        if (it != inFlight_.end()) {
            entry = it->second;
            inFlight_.erase(it);
            receivingId_ = message.id;
            abortReceiving_ = false;
        } else if (!dropped_.erase(message.id)) {
            PLOG(SimSocket, Error) << "completion of unknown transfer " << message.id;
            return false;
        }
    }
    train_ = Train {message, entry.transfer, 0, true};
    if (UsbTransfer *transfer = entry.transfer) {
        const bool fits
            = message.dataSize <= transfer->length && message.length <= transfer->length;
        const uint32_t expected = entry.payload == Payload::Received ? message.length : 0;
        if (!fits || message.dataSize != expected) {
            if (!fits) {
                PLOG(SimSocket, Error) << "completion of transfer " << message.id << " overflows";
            } else {
                PLOG(SimSocket, Error) << "completion of transfer " << message.id << " carries "
                                       << message.dataSize << " bytes of data, not " << expected;
            }
            return false;
        }
    }
    if (message.dataSize == 0)
        finishTrain();
    return true;
}

bool SimConnection::takeData(const MessageHeader &part, ssize_t got)
{
    const MessageHeader &first = train_.first;
    if (got <= 0 || part.kind != MessageKind::Data || part.id != first.id
        || part.offset != train_.offset
        || static_cast<size_t>(got) > first.dataSize - train_.offset)
        return false;
    train_.offset += static_cast<uint32_t>(got);
    if (train_.offset == first.dataSize)
        finishTrain();
    return true;
}

void SimConnection::finishTrain()
{
    const Train train = train_;
    train_ = Train {};
    {
        std::lock_guard lock(mutex_);
        receivingId_ = 0;
        abortReceiving_ = false;
    }
    if (train.into)
        train.into->done(*train.into, train.first.error, train.first.length);
}

/* Completes everything with ERROR_DEVICE_NOT_CONNECTED; nothing more goes either way.
 * readMutex_ held. */
void SimConnection::lose()
{
    UsbTransfer *receiving = train_.into;
    train_ = Train {};
    {
        std::lock_guard send(sendMutex_);
        queue_.clear();
        outputQueued_ = false;
    }
    std::map<uint64_t, InFlight> orphans;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        orphans.swap(inFlight_);
        dropped_.clear();
        receivingId_ = 0;
        abortReceiving_ = false;
        if (!closing_) {
            PLOG(SimSocket, Info) << "connection to " << path_ << " lost";
        }
    }
    /* The peer may still be reading. */
    shutdown(fd_.get(), SHUT_RDWR);
    if (receiving)
        receiving->done(*receiving, ERROR_DEVICE_NOT_CONNECTED, 0);
    for (auto &[id, entry] : orphans)
        entry.transfer->done(*entry.transfer, ERROR_DEVICE_NOT_CONNECTED, 0);
}

void SimConnection::close()
{
    std::lock_guard read(readMutex_);
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        ended_ = true;
    }
    shutdown(fd_.get(), SHUT_RDWR);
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
    if (const DWORD error = connectAndAsk(fd.get(), path_, answer))
        return error;
    if (answer)
        return answer;
    connection_ = std::make_shared<SimConnection>(path_, std::move(fd), chunk);
    return 0;
}

} // namespace

std::unique_ptr<UsbBackend> createSimSocketBackend(const std::string &socketPath)
{
    return std::make_unique<SimSocketBackend>(socketPath);
}

} // namespace platform::device
