/*
 * The socket server of a simulated device: accepting, reading requests, writing completions.
 */
#include "sim/server/usb_socket_server.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <poll.h>
#include <set>
#include <unistd.h>
#include <vector>

#include <sys/eventfd.h>
#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/base/spin_wait.h"
#include "platform/base/winerror.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/device/usb_socket_ring.h"

#include "sim/server/unix_listener.h"

PLATFORM_LOG_CATEGORY(SimServer, "Sim.Server")

namespace sim {

namespace usbsock = platform::device::usbsock;
using usbsock::MessageHeader;
using usbsock::MessageKind;

/* One client connection: shared by its reader thread and the completions in flight, so the
 * socket stays open until the last completion has been written (or has failed). */
struct UsbSocketServer::Connection {
    platform::UniqueFd fd;
    size_t chunk = 0;
    std::mutex sendMutex; /* guards the sends, ringWritten and the answer box */
    /* Made by the reader thread at the open, under sendMutex; empty when it could not be.
     * ringMade tells end() that it is there. */
    usbsock::RingMapping ring;
    std::atomic<bool> ringMade {false};
    uint64_t ringWritten = 0;
    /* The function's expected next answer, written at ringWritten (sendMutex). */
    struct Staged {
        std::shared_ptr<const void> keep;
        std::span<const uint8_t> bytes;
        uint64_t at = 0;
    } staged;
    /* The client may write its first messages and Cancels into the ring's mailbox. */
    bool mailbox = false;
    /* The client reads completions from the ring's answer box (set at the open, sendMutex). */
    bool answerBox = false;
    uint64_t socketAnswers = 0; /* completions sent on the socket meanwhile (sendMutex) */
    /* A first message came on the socket: the client does not use the mailbox. Reader only. */
    bool socketRequests = false;
    std::vector<uint8_t> mailed; /* reader only: the inline payload of a mailed message */
    uint64_t requestsRead = 0; /* reader thread only: first messages and Cancels */
    platform::SpinPredictor spins; /* reader thread only */
    /* A large answer went: its client takes longer to copy it out than a spin lasts. */
    std::atomic<bool> answeredLarge {false};
    uint64_t id = 0; /* the function's connection, once connected */
    bool connected = false; /* reader thread only */
    std::atomic<bool> finished {false};
    std::vector<uint8_t> first = std::vector<uint8_t>(usbsock::kInlineMax); /* reader only */

    void send(const MessageHeader &header, const uint8_t *data, uint32_t size)
    {
        std::lock_guard lock(sendMutex);
        /* A client that went away misses its completions; its reader sees the end. */
        if (!sendInRing(header, data, size) && !post(header, data, size)) {
            countSocketAnswer();
            usbsock::sendTrain(fd.get(), header, data, size, chunk);
        }
        /* After the answer went: the client finds whatever the doorbell counts. */
        if (ring)
            ring.answers().fetch_add(1, std::memory_order_release);
        if (size > usbsock::kQuickAnswerMax)
            answeredLarge = true;
    }

    /* Writes the bytes the function expects to answer with next where that answer will go,
     * while the client copies out the last one; the answer then goes without a copy. */
    void stageAhead(const AnswerAhead &ahead)
    {
        std::lock_guard lock(sendMutex);
        const auto size = static_cast<uint32_t>(ahead.bytes.size());
        uint32_t offset = 0;
        if (ahead.bytes.size() > usbsock::kRingBytes || !placeInRing(size, offset))
            return;
        std::memcpy(ring.bytes() + offset, ahead.bytes.data(), size);
        staged = {ahead.keep, ahead.bytes, ringWritten};
    }

    /* Where an answer of `size` bytes goes in the ring; false when it does not go there (too
     * small, or the client has not consumed enough). sendMutex held. */
    bool placeInRing(uint32_t size, uint32_t &offset, uint64_t *next = nullptr) const
    {
        if (!ring || size <= usbsock::kInlineMax || size > usbsock::kRingBytes)
            return false;
        /* A client that claims more than it was given only spoils its own answers. */
        const uint64_t consumed
            = std::min(ring.consumed().load(std::memory_order_acquire), ringWritten);
        const uint64_t behind = usbsock::ringPlace(ringWritten, size, offset);
        if (next)
            *next = behind;
        return behind - consumed <= usbsock::kRingBytes;
    }

    /* An answer too large to go inline goes through the ring while the client has consumed
     * enough of it; true when it went so. sendMutex held. */
    bool sendInRing(MessageHeader header, const uint8_t *data, uint32_t size)
    {
        uint32_t offset = 0;
        uint64_t next = 0;
        if (!placeInRing(size, offset, &next))
            return false;
        /* The bytes staged here are these very bytes: their buffer never changes and lives
         * while staged. */
        const bool ahead = staged.keep && staged.at == ringWritten && staged.bytes.data() == data
            && staged.bytes.size() == size;
        staged = {};
        if (!ahead)
            std::memcpy(ring.bytes() + offset, data, size);
        ringWritten = next;
        header.flags = usbsock::kInRing;
        header.offset = offset;
        header.dataSize = 0;
        if (!post(header, nullptr, 0)) {
            countSocketAnswer();
            usbsock::sendParts(fd.get(), header, nullptr, 0);
        }
        return true;
    }

    /* A completion whose payload travels with it goes into the answer box while the client
     * has read every one sent on the socket, and wakes a client that sleeps; false when it
     * must go on the socket, or nowhere once the connection has ended. sendMutex held. */
    bool post(MessageHeader header, const uint8_t *payload, uint32_t size)
    {
        if (!answerBox || size > usbsock::kInlineMax
            || ring.serverGone().load(std::memory_order_relaxed))
            return false;
        if (size) {
            header.flags |= usbsock::kInline;
            header.dataSize = size;
        }
        /* A client that claims more than it was sent only spoils the order of its own. */
        if (ring.socketAnswersRead().load(std::memory_order_acquire) < socketAnswers
            || !ring.answerBox().put(header, payload, size))
            return false;
        /* A full socket wakes the client all the same. */
        if (ring.clientAsleep().load(std::memory_order_seq_cst))
            usbsock::sendWake(fd.get(), MSG_DONTWAIT);
        return true;
    }

    /* A completion goes on the socket: the later ones follow it there until the client has
     * read it. sendMutex held. */
    void countSocketAnswer()
    {
        if (answerBox)
            ++socketAnswers;
    }

    /* Ends the connection: its client's later requests fail, and its reader sees the end.
     * Without the send lock, which a send to a client that does not read holds: the shutdown
     * ends that send. */
    void end()
    {
        if (ringMade.load(std::memory_order_acquire))
            ring.serverGone().store(1, std::memory_order_release);
        shutdown(fd.get(), SHUT_RDWR);
    }

    /* Tells a client that waits for room in the mailbox that a record was read. */
    void giveRoom()
    {
        if (!ring.clientWantsRoom().load(std::memory_order_seq_cst))
            return;
        ring.clientWantsRoom().store(0, std::memory_order_relaxed);
        std::lock_guard lock(sendMutex);
        usbsock::sendWake(fd.get(), 0);
    }

    /* The completion of a transfer that never reached the function. */
    void sendAborted(uint64_t transferId)
    {
        MessageHeader completion;
        completion.kind = MessageKind::Completion;
        completion.id = transferId;
        completion.error = ERROR_OPERATION_ABORTED;
        send(completion, nullptr, 0);
    }
};

/* The connections by the function's ids, for its hints of answers ahead. The function's
 * listener holds it, so a hint that comes after a connection or the server is gone finds
 * nobody. */
struct UsbSocketServer::AheadTargets {
    std::mutex mutex;
    std::map<uint64_t, std::weak_ptr<Connection>> byId;

    void stage(const AnswerAhead &ahead)
    {
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard lock(mutex);
            const auto found = byId.find(ahead.connection);
            if (found != byId.end())
                connection = found->second.lock();
        }
        if (connection)
            connection->stageAhead(ahead);
    }
};

UsbSocketServer::UsbSocketServer(UsbFunction &function, std::filesystem::path socketPath)
    : function_(function), path_(std::move(socketPath)),
      aheadTargets_(std::make_shared<AheadTargets>())
{
}

UsbSocketServer::~UsbSocketServer()
{
    stop();
}

bool UsbSocketServer::start()
{
    platform::UniqueFd listener = listenUnix(path_, SOCK_SEQPACKET);
    platform::UniqueFd wake(eventfd(0, EFD_CLOEXEC));
    if (!listener || !wake)
        return false;
    listener_ = std::move(listener);
    wake_ = std::move(wake);
    function_.setAnswerAheadListener(
        [targets = aheadTargets_](const AnswerAhead &ahead) { targets->stage(ahead); });
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void UsbSocketServer::stop()
{
    if (!acceptor_.joinable())
        return;
    function_.setAnswerAheadListener({});
    const uint64_t one = 1;
    if (write(wake_.get(), &one, sizeof(one)) != sizeof(one)) {
        PLOG(SimServer, Error) << "cannot wake the accepting thread";
    }
    acceptor_.join();
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (Worker &worker : workers)
        worker.connection->end();
    for (Worker &worker : workers)
        worker.thread.join();
    listener_.reset();
    wake_.reset();
    std::error_code error;
    std::filesystem::remove(path_, error);
}

void UsbSocketServer::setPresent(bool present)
{
    std::lock_guard lock(mutex_);
    present_ = present;
    if (present)
        return;
    for (Worker &worker : workers_)
        worker.connection->end();
}

void UsbSocketServer::reapFinished()
{
    std::list<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            const auto next = std::next(it);
            if (it->connection->finished)
                finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    for (Worker &worker : finished)
        worker.thread.join();
}

void UsbSocketServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            PLOG(SimServer, Error) << "poll: " << std::strerror(errno);
            return;
        }
        if (fds[1].revents)
            return;
        platform::UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd)
            continue;
        reapFinished();
        auto connection = std::make_shared<Connection>();
        connection->chunk = usbsock::sizeSocket(fd.get());
        connection->fd = std::move(fd);
        std::lock_guard lock(mutex_);
        workers_.push_back({connection, std::thread([this, connection] { serve(connection); })});
    }
}

/* One request as it came off the socket: its header and the bytes it carried, or cut: the
 * client cancelled it while its bytes were on their way. */
struct UsbSocketServer::Incoming {
    MessageHeader header;
    std::vector<uint8_t> data;
    bool cut = false;
};

void UsbSocketServer::serve(const std::shared_ptr<Connection> &connection)
{
    std::vector<Incoming> batch;
    while (receiveBatch(*connection, batch)) {
        withdrawCancelled(*connection, batch);
        const bool go = std::all_of(batch.begin(), batch.end(),
                                    [&](Incoming &request) { return handle(connection, request); });
        if (!go)
            break;
    }
    if (connection->connected) {
        {
            std::lock_guard lock(aheadTargets_->mutex);
            aheadTargets_->byId.erase(connection->id);
        }
        function_.disconnect(connection->id);
    }
    connection->end();
    connection->finished = true;
}

/* What a reader that found the mailbox empty learnt from the socket. */
enum class UsbSocketServer::SocketNews { LookAgain, Request, Gone };

/* Sleeps on the socket of a client that may write into the mailbox, with the reader's asleep
 * word raised so that the client sends a Wake for what it writes meanwhile. A Wake is taken;
 * a first message (from a client that does not use the mailbox) is left to be read. */
UsbSocketServer::SocketNews UsbSocketServer::awaitSocket(Connection &connection)
{
    const usbsock::RingMapping &ring = connection.ring;
    ring.serverAsleep().store(1, std::memory_order_seq_cst);
    if (ring.mailbox().holds()) {
        ring.serverAsleep().store(0, std::memory_order_relaxed);
        return SocketNews::LookAgain;
    }
    MessageHeader header;
    ssize_t got;
    do {
        got = recv(connection.fd.get(), &header, sizeof(header), MSG_PEEK);
    } while (got < 0 && errno == EINTR);
    ring.serverAsleep().store(0, std::memory_order_relaxed);
    /* What was written before the client went away is still carried out. */
    if (got != static_cast<ssize_t>(sizeof(header)))
        return ring.mailbox().holds() ? SocketNews::LookAgain : SocketNews::Gone;
    if (header.kind == MessageKind::Wake) {
        usbsock::receiveParts(connection.fd.get(), header, nullptr, 0);
        return SocketNews::LookAgain;
    }
    /* The data of a train, or a Cancel in their place, follow its first message, which the
     * mailbox holds by now. */
    const bool ofATrain = header.kind == MessageKind::Data || header.kind == MessageKind::Cancel;
    if (ofATrain && ring.mailbox().holds())
        return SocketNews::LookAgain;
    if (header.kind == MessageKind::Data) {
        PLOG(SimServer, Warn) << "data of no request on " << header.id;
        return SocketNews::Gone;
    }
    return SocketNews::Request;
}

/* The next first message: from the mailbox, with its inline payload in connection.mailed, or
 * from the socket, with its inline payload in connection.first (`got` bytes). False when the
 * connection ended or broke the format. */
bool UsbSocketServer::nextFirst(Connection &connection, MessageHeader &header, bool &mailed,
                                ssize_t &got)
{
    for (;;) {
        if (connection.mailbox) {
            const usbsock::Boxed taken = connection.ring.mailbox().take(header, connection.mailed);
            if (taken == usbsock::Boxed::Broken) {
                PLOG(SimServer, Warn) << "a client broke its mailbox";
                return false;
            }
            if (taken == usbsock::Boxed::Message) {
                connection.giveRoom();
                mailed = true;
                got = static_cast<ssize_t>(connection.mailed.size());
                return true;
            }
            const SocketNews news = awaitSocket(connection);
            if (news == SocketNews::LookAgain)
                continue;
            if (news == SocketNews::Gone)
                return false;
        }
        got = usbsock::receiveParts(connection.fd.get(), header, connection.first.data(),
                                    connection.first.size());
        if (got < 0)
            return false;
        if (header.kind == MessageKind::Wake)
            continue;
        if (header.kind != MessageKind::Open)
            connection.socketRequests = true;
        mailed = false;
        return true;
    }
}

/* Reads one request and its data; false when the connection ended or broke the format. */
bool UsbSocketServer::receive(Connection &connection, Incoming &request)
{
    MessageHeader &header = request.header;
    /* The client's next request usually comes within a spin: waiting for it without a sleep
     * spares the exchange two context switches. */
    const usbsock::RingMapping &ring = connection.ring;
    if (!connection.answeredLarge.exchange(false) && ring) {
        connection.spins.spin([&] {
            return ring.mailbox().holds()
                || ring.requests().load(std::memory_order_relaxed) > connection.requestsRead;
        });
    }
    bool mailed = false;
    ssize_t got = 0;
    if (!nextFirst(connection, header, mailed, got))
        return false;
    const bool in = header.kind == MessageKind::BulkIn || header.kind == MessageKind::InterruptIn
        || (header.kind == MessageKind::Control && (header.bmRequestType & 0x80) != 0);
    const bool sendsData
        = header.kind == MessageKind::BulkOut || (header.kind == MessageKind::Control && !in);
    if (header.dataSize != (sendsData ? header.length : 0)) {
        PLOG(SimServer, Warn) << "request " << header.id << " carries " << header.dataSize
                              << " bytes for a length of " << header.length;
        return false;
    }
    const uint8_t *first = mailed ? connection.mailed.data() : connection.first.data();
    const bool taken = usbsock::receivePayload(connection.fd.get(), header, first, got,
                                               request.data, request.cut);
    /* The client rings for what it sends on the socket once its ring is there, after the
     * open. */
    if (connection.ring && !mailed)
        connection.requestsRead += request.cut ? 2 : 1;
    return taken;
}

/* The next request, and every one that has already arrived behind it; false when the
 * connection ended before any. */
bool UsbSocketServer::receiveBatch(Connection &connection, std::vector<Incoming> &batch)
{
    batch.clear();
    batch.emplace_back();
    if (!receive(connection, batch.back())) {
        batch.clear();
        return false;
    }
    for (;;) {
        if (connection.mailbox && connection.ring.mailbox().holds()) {
            batch.emplace_back();
            if (!receive(connection, batch.back())) {
                batch.pop_back();
                return true;
            }
            continue;
        }
        /* A client that writes into the mailbox sends nothing else a batch would take; a
         * Wake it sent for what is read already waits for the next sleep. */
        if (connection.mailbox && !connection.socketRequests)
            return true;
        pollfd waiting {connection.fd.get(), POLLIN, 0};
        if (poll(&waiting, 1, 0) <= 0 || !(waiting.revents & POLLIN))
            return true;
        batch.emplace_back();
        if (!receive(connection, batch.back())) {
            /* What arrived whole is still carried out; the end shows at the next read. */
            batch.pop_back();
            return true;
        }
    }
}

/* A transfer whose cancel arrived with it never reaches the device, as a host controller
 * takes back a transfer that the device has not accepted yet: it completes aborted, and its
 * cancel goes with it. So a device that was stopped with requests waiting does not carry out,
 * once it runs again, what its client gave up on. A pipe reset is never withdrawn: it is the
 * client's recovery, which the device must see when it runs again. */
void UsbSocketServer::withdrawCancelled(Connection &connection, std::vector<Incoming> &batch)
{
    std::set<uint64_t> withdrawn;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].header.kind != MessageKind::Cancel)
            continue;
        const uint64_t target = batch[i].header.id;
        const auto request = std::find_if(batch.begin(), batch.begin() + long(i), [&](auto &r) {
            return r.header.id == target && r.header.kind != MessageKind::Cancel
                && r.header.kind != MessageKind::Open && r.header.kind != MessageKind::ResetPipe;
        });
        if (request != batch.begin() + long(i))
            withdrawn.insert(target);
    }
    if (withdrawn.empty())
        return;
    std::erase_if(batch, [&](const Incoming &request) {
        if (!withdrawn.contains(request.header.id) || request.header.kind == MessageKind::Open)
            return false;
        if (request.header.kind != MessageKind::Cancel)
            connection.sendAborted(request.header.id);
        return true;
    });
}

/* Carries out one request; false when the connection is to end. */
bool UsbSocketServer::handle(const std::shared_ptr<Connection> &connection, Incoming &incoming)
{
    const MessageHeader &header = incoming.header;
    if (header.kind == MessageKind::Open && !connection->connected) {
        MessageHeader answer;
        answer.kind = MessageKind::OpenResult;
        {
            std::lock_guard lock(mutex_);
            answer.error = present_ ? 0 : ERROR_FILE_NOT_FOUND;
        }
        if (!answer.error)
            answer.error = function_.connect(connection->id);
        connection->connected = answer.error == 0;
        if (connection->connected) {
            {
                std::lock_guard lock(aheadTargets_->mutex);
                aheadTargets_->byId[connection->id] = connection;
            }
            std::lock_guard lock(connection->sendMutex);
            connection->ring = usbsock::RingMapping::create();
            if (connection->ring) {
                connection->ringMade.store(true, std::memory_order_release);
                connection->mailbox = true;
                connection->answerBox = (header.flags & usbsock::kAnswerBox) != 0;
                answer.flags = usbsock::kMailbox | (header.flags & usbsock::kAnswerBox);
                usbsock::sendWithDescriptor(connection->fd.get(), answer, connection->ring.fd());
                return true;
            }
            PLOG(SimServer, Warn) << "no answer ring for a client of " << path_.string() << ": "
                                  << std::strerror(errno);
        }
        connection->send(answer, nullptr, 0);
        return connection->connected;
    }
    if (!connection->connected || header.kind == MessageKind::Open) {
        PLOG(SimServer, Warn) << "request out of turn on " << path_.string();
        return false;
    }

    if (incoming.cut) {
        /* Never carried out: the client gave up on it before it had arrived whole. */
        connection->sendAborted(header.id);
        return true;
    }

    TransferRequest request;
    request.bmRequestType = header.bmRequestType;
    request.bRequest = header.bRequest;
    request.wValue = header.wValue;
    request.wIndex = header.wIndex;
    bool in = false;
    switch (header.kind) {
    case MessageKind::BulkOut:
        request.type = TransferType::BulkOut;
        break;
    case MessageKind::BulkIn:
        request.type = TransferType::BulkIn;
        in = true;
        break;
    case MessageKind::InterruptIn:
        request.type = TransferType::InterruptIn;
        in = true;
        break;
    case MessageKind::Control:
        request.type = TransferType::Control;
        in = (header.bmRequestType & 0x80) != 0;
        break;
    case MessageKind::ResetPipe:
        request.type = TransferType::ResetPipe;
        request.pipe = header.pipe;
        break;
    case MessageKind::Cancel:
        function_.cancel(connection->id, header.id);
        return true;
    default:
        PLOG(SimServer, Warn) << "unknown request " << static_cast<int>(header.kind);
        return false;
    }
    if (in)
        request.inLength = header.length;
    request.out = std::move(incoming.data);

    const uint64_t id = header.id;
    const uint32_t room = in ? header.length : 0;
    function_.submit(
        connection->id, id, std::move(request),
        [connection, id, in, room](uint32_t error, uint32_t bytes, std::span<const uint8_t> data) {
            MessageHeader completion;
            completion.kind = MessageKind::Completion;
            completion.id = id;
            completion.error = error;
            const uint32_t payload
                = in ? static_cast<uint32_t>(std::min<size_t>(data.size(), room)) : 0;
            completion.length = in ? payload : bytes;
            connection->send(completion, data.data(), payload);
        });
    return true;
}

} // namespace sim
