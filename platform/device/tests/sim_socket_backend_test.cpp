/*
 * Device files on a simulator endpoint, against a small scripted server in the test process
 * that speaks the socket format: opening, each transfer kind on the wire, pended reads,
 * chunked large transfers both ways, cancel without the server's help, a server that never
 * answers, and a server that goes away or breaks the format; the waits that read the socket
 * for each other, and writes to a server that does not read.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/unique_handle.h"
#include "platform/base/unix_socket.h"
#include "platform/device/device_list.h"
#include "platform/device/fileapi.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/device/usb_socket_ring.h"
#include "platform/device/usbscan.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/world/world.h"

namespace {

using namespace platform::device;
using usbsock::MessageHeader;
using usbsock::MessageKind;

constexpr DWORD kOpenFlags = FILE_FLAG_OVERLAPPED;
constexpr auto kPatience = std::chrono::seconds(30);

/* One request as the server received it; cut when the client ended its train early. */
struct Request {
    int connection;
    MessageHeader header;
    std::vector<uint8_t> data;
    bool cut = false;
};

/* Role: a scripted server on one socket path: answers opens (or refuses them), records every
 * request and completes transfers when the test says so. Thread-safe: one reader thread per
 * connection; mutex_ guards the records, each connection's send lock its trains. */
class ScriptedServer
{
public:
    explicit ScriptedServer(const std::string &name)
        : path_((platform::world::runDir() / (name + ".sock")).string())
    {
        listener_.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        EXPECT_TRUE(platform::bindUnixSocket(listener_.get(), path_));
        EXPECT_EQ(listen(listener_.get(), 8), 0);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~ScriptedServer()
    {
        shutdown(listener_.get(), SHUT_RDWR);
        acceptor_.join();
        dropAll();
        for (std::thread &reader : readers_)
            reader.join();
        std::filesystem::remove(path_);
    }

    const std::string &path() const { return path_; }

    void refuseOpens(DWORD error)
    {
        std::lock_guard lock(mutex_);
        openError_ = error;
    }

    /* From the next open on, each connection gets an answer ring of its own, or, when given,
     * this descriptor in its place. */
    void offerRings(platform::UniqueFd instead = {})
    {
        std::lock_guard lock(mutex_);
        offerRings_ = true;
        ringInstead_ = std::move(instead);
    }

    /* Completes a read through its connection's ring: the answer at the place the ring's
     * order gives it, or at `offset` when a test forces one. */
    void completeInRing(const Request &request, DWORD bytes, const std::vector<uint8_t> &data,
                        std::optional<uint32_t> offset = {})
    {
        Connection &c = find(request.connection);
        std::lock_guard lock(c.sendMutex);
        usbsock::sendParts(c.fd.get(), ringCompletion(c, request, bytes, data, offset), nullptr, 0);
    }

    /* From the next open on, a client that asks for an answer box gets one (with a ring). */
    void offerAnswerBoxes()
    {
        std::lock_guard lock(mutex_);
        offerAnswerBoxes_ = true;
    }

    /* The flags of the connection's open. */
    uint32_t openFlags(int connection) { return find(connection).openFlags; }

    /* Completes a transfer through the answer box: inline, or with its answer in the ring. */
    void post(const Request &request, DWORD bytes, const std::vector<uint8_t> &data,
              bool inRing = false)
    {
        if (inRing) {
            Connection &c = find(request.connection);
            MessageHeader header;
            {
                std::lock_guard lock(c.sendMutex);
                header = ringCompletion(c, request, bytes, data, std::nullopt);
            }
            postRaw(request.connection, header, {});
            return;
        }
        MessageHeader header;
        header.kind = MessageKind::Completion;
        header.id = request.header.id;
        header.length = bytes;
        if (!data.empty()) {
            header.flags = usbsock::kInline;
            header.dataSize = static_cast<uint32_t>(data.size());
        }
        postRaw(request.connection, header, data);
    }

    /* Writes one message as it is into the answer box, and wakes a client that sleeps. */
    void postRaw(int connection, const MessageHeader &header, const std::vector<uint8_t> &data)
    {
        Connection &c = find(connection);
        EXPECT_TRUE(
            c.ring.answerBox().put(header, data.data(), static_cast<uint32_t>(data.size())));
        wakeIfAsleep(c);
    }

    /* Writes a record into the answer box whose size is no multiple of 8. */
    void breakAnswerBox(int connection)
    {
        Connection &c = find(connection);
        const usbsock::MessageBox box = c.ring.answerBox();
        const uint32_t size = usbsock::boxRecordSize(0) + 4;
        std::memcpy(box.area(), &size, sizeof(size));
        box.written().store(size + 4, std::memory_order_seq_cst);
        wakeIfAsleep(c);
    }

    /* Whether a thread of the client sleeps on the connection within the patience. */
    bool waitClientAsleep(int connection)
    {
        const usbsock::RingMapping &ring = find(connection).ring;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!ring.clientAsleep().load(std::memory_order_seq_cst)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    /* The completions the client says it has read from the socket. */
    uint64_t socketAnswersRead(int connection)
    {
        return find(connection).ring.socketAnswersRead().load(std::memory_order_acquire);
    }

    /* How far the client says it has consumed its connection's ring. */
    uint64_t ringConsumed(int connection)
    {
        return find(connection).ring.consumed().load(std::memory_order_acquire);
    }

    /* Sends one message as it is, its payload behind the header. */
    void sendOne(int connection, const MessageHeader &header, const std::vector<uint8_t> &data)
    {
        Connection &c = find(connection);
        std::lock_guard lock(c.sendMutex);
        usbsock::sendParts(c.fd.get(), header, data.data(), data.size());
    }

    /* Rings the connection's doorbell for an answer it never sends. */
    void ringWithoutAnswer(int connection)
    {
        find(connection).ring.answers().fetch_add(1, std::memory_order_release);
    }

    /* Sends Wakes, as fast as the socket takes them, until `stop` is set; several threads
     * may, as a Wake is one datagram. */
    void wakeUntil(int connection, const std::atomic<bool> &stop)
    {
        const int fd = find(connection).fd.get();
        while (!stop.load()) {
            if (usbsock::sendWake(fd, MSG_DONTWAIT) == usbsock::Sent::Gone)
                return;
        }
    }

    /* Opens are read but never answered, as by a server that has stopped. */
    void ignoreOpens()
    {
        std::lock_guard lock(mutex_);
        ignoreOpens_ = true;
    }

    /* From the next request on, its data is left in the socket until releaseReads(), as by a
     * device that has stopped reading. */
    void holdReads()
    {
        std::lock_guard lock(mutex_);
        holdReads_ = true;
    }
    void releaseReads()
    {
        std::lock_guard lock(mutex_);
        holdReads_ = false;
        changed_.notify_all();
    }

    /* The next request that is no Open, waited for. */
    Request next()
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return !requests_.empty(); }));
        if (requests_.empty())
            return {};
        Request request = std::move(requests_.front());
        requests_.pop_front();
        return request;
    }

    /* Sends a completion train; header fields beyond the completion's may be forced. */
    void complete(const Request &request, DWORD error, DWORD bytes,
                  const std::vector<uint8_t> &data = {})
    {
        MessageHeader header;
        header.kind = MessageKind::Completion;
        header.id = request.header.id;
        header.error = error;
        header.length = bytes;
        sendRaw(request.connection, header, data);
    }

    /* The first message of a completion train announcing dataSize bytes, and data messages
     * of that train, sent apart so a test can stop half-way. */
    void completionHead(const Request &request, DWORD bytes, uint32_t dataSize)
    {
        MessageHeader header;
        header.kind = MessageKind::Completion;
        header.id = request.header.id;
        header.length = bytes;
        header.dataSize = dataSize;
        Connection &c = find(request.connection);
        std::lock_guard lock(c.sendMutex);
        usbsock::sendParts(c.fd.get(), header, nullptr, 0);
    }
    void completionData(const Request &request, const std::vector<uint8_t> &data, uint32_t offset,
                        uint32_t size)
    {
        MessageHeader header;
        header.kind = MessageKind::Data;
        header.id = request.header.id;
        header.offset = offset;
        Connection &c = find(request.connection);
        std::lock_guard lock(c.sendMutex);
        usbsock::sendParts(c.fd.get(), header, data.data() + offset, size);
    }

    /* Sends without checking: a client that rejects the train may hang up half-way. */
    void sendRaw(int connection, const MessageHeader &header, const std::vector<uint8_t> &data)
    {
        Connection &c = find(connection);
        std::lock_guard lock(c.sendMutex);
        usbsock::sendTrain(c.fd.get(), header, data.data(), static_cast<uint32_t>(data.size()),
                           c.chunk);
    }

    /* Closes every connection, as a server that dies. */
    void dropAll()
    {
        std::lock_guard lock(mutex_);
        for (auto &connection : connections_)
            shutdown(connection->fd.get(), SHUT_RDWR);
    }

    /* Waits until the client has read everything sent on the connection. */
    bool waitTaken(int connection)
    {
        const int fd = find(connection).fd.get();
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        int unread = 0;
        while (ioctl(fd, SIOCOUTQ, &unread) == 0 && unread > 0
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return unread == 0;
    }

    /* Waits until the connection has closed from the client's side. */
    bool waitClosed(int connection)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience,
                                 [&] { return connections_.at(connection)->closed; });
    }

private:
    struct Connection {
        platform::UniqueFd fd;
        size_t chunk = 0;
        std::mutex sendMutex;
        usbsock::RingMapping ring;
        uint64_t ringWritten = 0;
        uint32_t openFlags = 0;
        bool closed = false;
    };

    /* Writes the answer into the connection's ring at the place its order gives it, or at
     * `offset`, and gives the completion that tells of it. c.sendMutex held. */
    static MessageHeader ringCompletion(Connection &c, const Request &request, DWORD bytes,
                                        const std::vector<uint8_t> &data,
                                        std::optional<uint32_t> offset)
    {
        uint32_t at = 0;
        c.ringWritten = usbsock::ringPlace(c.ringWritten, static_cast<uint32_t>(data.size()), at);
        at = offset.value_or(at);
        std::copy(data.begin(), data.end(), c.ring.bytes() + at);
        MessageHeader header;
        header.kind = MessageKind::Completion;
        header.id = request.header.id;
        header.length = bytes;
        header.flags = usbsock::kInRing;
        header.offset = at;
        return header;
    }

    static void wakeIfAsleep(Connection &c)
    {
        if (!c.ring.clientAsleep().load(std::memory_order_seq_cst))
            return;
        std::lock_guard lock(c.sendMutex);
        usbsock::sendWake(c.fd.get(), 0);
    }

    bool ignoring()
    {
        std::lock_guard lock(mutex_);
        return ignoreOpens_;
    }

    /* The descriptor to pass with the connection's open answer, -1 for none. */
    int ringFor(Connection &c)
    {
        std::lock_guard lock(mutex_);
        if (!offerRings_)
            return -1;
        if (ringInstead_)
            return ringInstead_.get();
        c.ring = usbsock::RingMapping::create();
        return c.ring.fd();
    }

    void waitWhileHeld()
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return !holdReads_; }));
    }

    Connection &find(int index)
    {
        std::lock_guard lock(mutex_);
        return *connections_.at(index);
    }

    void acceptLoop()
    {
        for (;;) {
            platform::UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!fd)
                return;
            std::lock_guard lock(mutex_);
            auto connection = std::make_unique<Connection>();
            connection->chunk = usbsock::sizeSocket(fd.get());
            connection->fd = std::move(fd);
            connections_.push_back(std::move(connection));
            const int index = static_cast<int>(connections_.size() - 1);
            readers_.emplace_back([this, index] { readLoop(index); });
        }
    }

    void readLoop(int index)
    {
        Connection &c = find(index);
        for (;;) {
            Request request {index, {}, {}};
            std::vector<uint8_t> first(usbsock::kInlineMax);
            const ssize_t got
                = usbsock::receiveParts(c.fd.get(), request.header, first.data(), first.size());
            if (got < 0)
                break;
            waitWhileHeld();
            if (!usbsock::receivePayload(c.fd.get(), request.header, first.data(), got,
                                         request.data, request.cut))
                break;
            if (request.header.kind == MessageKind::Open && ignoring()) {
                continue;
            }
            if (request.header.kind == MessageKind::Open) {
                MessageHeader answer;
                answer.kind = MessageKind::OpenResult;
                {
                    std::lock_guard lock(mutex_);
                    answer.error = openError_;
                    c.openFlags = request.header.flags;
                    if (offerAnswerBoxes_)
                        answer.flags = request.header.flags & usbsock::kAnswerBox;
                }
                std::lock_guard lock(c.sendMutex);
                if (const int ring = answer.error ? -1 : ringFor(c); ring >= 0)
                    usbsock::sendWithDescriptor(c.fd.get(), answer, ring);
                else
                    usbsock::sendParts(c.fd.get(), answer, nullptr, 0);
                if (answer.error)
                    break;
                continue;
            }
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        c.closed = true;
        changed_.notify_all();
    }

    const std::string path_;
    platform::UniqueFd listener_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<std::thread> readers_;
    std::deque<Request> requests_;
    DWORD openError_ = 0;
    bool ignoreOpens_ = false;
    bool holdReads_ = false;
    bool offerRings_ = false;
    bool offerAnswerBoxes_ = false;
    platform::UniqueFd ringInstead_;
};

struct Overlapped {
    Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(ov.hEvent); }
    bool signaled() const { return WaitForSingleObject(ov.hEvent, 0) == WAIT_OBJECT_0; }
    OVERLAPPED ov {};
};

std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 16));
    return bytes;
}

class SimSocketFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        entry_.vid = 0xF1A5;
        entry_.pid = 0x0D5E;
        entry_.instance = "SIM&socket";
        entry_.endpointKind = EndpointKind::Simulator;
        entry_.endpoint = server_.path();
        ASSERT_TRUE(plug(entry_));
        handle_ = open();
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(handle_));
        }
    }

    HANDLE open(DWORD flags = kOpenFlags)
    {
        return CreateFileW(interfacePath(entry_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    }

    /* The device entry of a scanner served by another server, plugged. */
    DeviceEntry plugOn(const ScriptedServer &server, const std::string &instance)
    {
        DeviceEntry entry = entry_;
        entry.instance = instance;
        entry.endpoint = server.path();
        EXPECT_TRUE(plug(entry));
        return entry;
    }

    static HANDLE openEntry(const DeviceEntry &entry)
    {
        return CreateFileW(interfacePath(entry).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, kOpenFlags, nullptr);
    }

    /* Runs a wait on a thread of its own; one that has not ended within the patience fails
     * the test and is ended by cancelling every transfer of the file. */
    DWORD boundedWait(const std::function<DWORD()> &wait)
    {
        std::future<DWORD> waiting = std::async(std::launch::async, wait);
        if (waiting.wait_for(kPatience) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            DWORD pipe = ALL_PIPE;
            Overlapped cancel;
            DeviceIoControl(handle_, IOCTL_CANCEL_IO, &pipe, sizeof(pipe), nullptr, 0, nullptr,
                            &cancel.ov);
        }
        return waiting.get();
    }

    /* Waits for the transfer's end; answers its error and stores its bytes. */
    DWORD finish(Overlapped &o, DWORD &bytes, HANDLE handle = nullptr)
    {
        EXPECT_EQ(WaitForSingleObject(o.ov.hEvent, 30000), WAIT_OBJECT_0);
        return GetOverlappedResult(handle ? handle : handle_, &o.ov, &bytes, TRUE) ? 0
                                                                                   : GetLastError();
    }

    ScriptedServer server_ {"backend"};
    DeviceEntry entry_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST_F(SimSocketFiles, OpenFailures)
{
    DeviceEntry stale = entry_;
    stale.instance = "SIM&stale";
    stale.endpoint = (platform::world::runDir() / "stale.sock").string();
    {
        /* A socket file with nobody listening any more. */
        platform::UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET, 0));
        ASSERT_TRUE(platform::bindUnixSocket(fd.get(), stale.endpoint));
    }
    DeviceEntry missing = entry_;
    missing.instance = "SIM&missing";
    missing.endpoint = (platform::world::runDir() / "missing.sock").string();
    DeviceEntry tooLong = entry_;
    tooLong.instance = "SIM&long";
    tooLong.endpoint = "/" + std::string(200, 'x');
    for (const DeviceEntry &entry : {stale, missing, tooLong}) {
        SCOPED_TRACE(entry.instance);
        ASSERT_TRUE(plug(entry));
        SetLastError(0);
        EXPECT_EQ(CreateFileW(interfacePath(entry).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              kOpenFlags, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }

    /* The server's refusal is passed on; once it serves again, opens work. */
    server_.refuseOpens(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    server_.refuseOpens(ERROR_ACCESS_DENIED);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    server_.refuseOpens(0);
    HANDLE again = open();
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

/* Every kind of transfer arrives with its fields, and its completion comes back. */
TEST_F(SimSocketFiles, TransfersOnTheWire)
{
    DWORD bytes = 0;
    const std::vector<uint8_t> out = {1, 2, 3, 4, 5};
    Overlapped write;
    EXPECT_FALSE(WriteFile(handle_, out.data(), 5, nullptr, &write.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    Request request = server_.next();
    EXPECT_EQ(request.header.kind, MessageKind::BulkOut);
    EXPECT_EQ(request.header.length, 5u);
    EXPECT_EQ(request.data, out);
    server_.complete(request, 0, 3);
    EXPECT_EQ(finish(write, bytes), 0u);
    EXPECT_EQ(bytes, 3u);

    std::vector<uint8_t> command = {0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C};
    IO_BLOCK_EX block {0x1234, 12, command.data(), 0x0056, 4, 0x40, 0};
    Overlapped controlOut;
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_SEND_USB_REQUEST, &block, sizeof(block), nullptr, 0,
                                 nullptr, &controlOut.ov));
    request = server_.next();
    EXPECT_EQ(request.header.kind, MessageKind::Control);
    EXPECT_EQ(request.header.bmRequestType, 0x40);
    EXPECT_EQ(request.header.bRequest, 4);
    EXPECT_EQ(request.header.wValue, 0x1234);
    EXPECT_EQ(request.header.wIndex, 0x0056);
    EXPECT_EQ(request.data, command);
    server_.complete(request, 0, 12);
    EXPECT_EQ(finish(controlOut, bytes), 0u);
    EXPECT_EQ(bytes, 12u);

    std::vector<uint8_t> in(8, 0xEE);
    IO_BLOCK_EX inBlock {0, 8, in.data(), 0, 5, 0x40, 1};
    Overlapped controlIn;
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_SEND_USB_REQUEST, &inBlock, sizeof(inBlock),
                                 nullptr, 0, nullptr, &controlIn.ov));
    request = server_.next();
    EXPECT_EQ(request.header.bmRequestType, 0xC0);
    EXPECT_EQ(request.header.length, 8u);
    EXPECT_TRUE(request.data.empty());
    server_.complete(request, 0, 2, {0xAB, 0xCD});
    EXPECT_EQ(finish(controlIn, bytes), 0u);
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(in, (std::vector<uint8_t> {0xAB, 0xCD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    DWORD pipe = WRITE_DATA_PIPE;
    Overlapped reset;
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_RESET_PIPE, &pipe, sizeof(pipe), nullptr, 0,
                                 nullptr, &reset.ov));
    request = server_.next();
    EXPECT_EQ(request.header.kind, MessageKind::ResetPipe);
    EXPECT_EQ(request.header.pipe, static_cast<uint32_t>(WRITE_DATA_PIPE));
    server_.complete(request, ERROR_GEN_FAILURE, 0);
    EXPECT_EQ(finish(reset, bytes), static_cast<DWORD>(ERROR_GEN_FAILURE));

    std::vector<uint8_t> event(16, 0);
    Overlapped wait;
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event.data(), 16,
                                 nullptr, &wait.ov));
    request = server_.next();
    EXPECT_EQ(request.header.kind, MessageKind::InterruptIn);
    EXPECT_EQ(request.header.length, 16u);
    server_.complete(request, 0, 16, pattern(16, 9));
    EXPECT_EQ(finish(wait, bytes), 0u);
    EXPECT_EQ(event, pattern(16, 9));
}

/* A read pends as long as the device has nothing; transfers complete in any order, and a
 * synchronous handle waits inside the call. */
TEST_F(SimSocketFiles, PendedReadsCompleteInAnyOrder)
{
    std::vector<uint8_t> first(4, 0), second(4, 0);
    Overlapped a, b;
    EXPECT_FALSE(ReadFile(handle_, first.data(), 4, nullptr, &a.ov));
    EXPECT_FALSE(ReadFile(handle_, second.data(), 4, nullptr, &b.ov));
    const Request ra = server_.next();
    const Request rb = server_.next();
    EXPECT_FALSE(a.signaled());
    EXPECT_FALSE(HasOverlappedIoCompleted(&a.ov));
    server_.complete(rb, 0, 1, {0x22});
    DWORD bytes = 0;
    EXPECT_EQ(finish(b, bytes), 0u);
    EXPECT_EQ(bytes, 1u);
    EXPECT_FALSE(a.signaled());
    server_.complete(ra, 0, 4, {1, 2, 3, 4});
    EXPECT_EQ(finish(a, bytes), 0u);
    EXPECT_EQ(first, (std::vector<uint8_t> {1, 2, 3, 4}));
    EXPECT_EQ(second[0], 0x22);

    HANDLE sync = open(0);
    ASSERT_NE(sync, INVALID_HANDLE_VALUE);
    std::thread device([&] {
        const Request request = server_.next();
        server_.complete(request, 0, 2, {7, 8});
    });
    std::vector<uint8_t> buffer(2, 0);
    EXPECT_TRUE(ReadFile(sync, buffer.data(), 2, &bytes, nullptr));
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(buffer, (std::vector<uint8_t> {7, 8}));
    device.join();
    EXPECT_TRUE(CloseHandle(sync));
}

/* Transfers far above one socket message go in chunks, byte-exact both ways. */
TEST_F(SimSocketFiles, LargeTransfersInChunks)
{
    for (const size_t size : {size_t(16) << 20, (size_t(5) << 20) + 3}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> out = pattern(size, 1);
        Overlapped write;
        EXPECT_FALSE(WriteFile(handle_, out.data(), static_cast<DWORD>(size), nullptr, &write.ov));
        /* What the socket did not take at once goes out while the caller waits. */
        std::thread device([&] {
            const Request request = server_.next();
            EXPECT_TRUE(request.data == out);
            server_.complete(request, 0, static_cast<DWORD>(size));
        });
        DWORD bytes = 0;
        EXPECT_EQ(finish(write, bytes), 0u);
        EXPECT_EQ(bytes, size);
        device.join();

        std::vector<uint8_t> in(size + 100, 0);
        Overlapped read;
        EXPECT_FALSE(
            ReadFile(handle_, in.data(), static_cast<DWORD>(in.size()), nullptr, &read.ov));
        /* The answer is read while the caller waits: the server's send waits until then. */
        const std::vector<uint8_t> answer = pattern(size, 2);
        device = std::thread([&] {
            const Request request = server_.next();
            server_.complete(request, 0, static_cast<DWORD>(size), answer);
        });
        EXPECT_EQ(finish(read, bytes), 0u);
        device.join();
        EXPECT_EQ(bytes, size);
        EXPECT_TRUE(std::equal(answer.begin(), answer.end(), in.begin()));
        EXPECT_EQ(in[size], 0);
    }
}

/* A payload up to kInlineMax bytes travels in one message with its header, a larger one as a
 * train; both arrive byte-exact. */
TEST_F(SimSocketFiles, SmallPayloadsTravelWithTheirHeader)
{
    for (const size_t size : {size_t(1), usbsock::kInlineMax, usbsock::kInlineMax + 1}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> out = pattern(size, 4);
        Overlapped write;
        EXPECT_FALSE(WriteFile(handle_, out.data(), static_cast<DWORD>(size), nullptr, &write.ov));
        const Request request = server_.next();
        EXPECT_EQ(request.header.flags, size <= usbsock::kInlineMax ? usbsock::kInline : 0u);
        EXPECT_TRUE(request.data == out);
        server_.complete(request, 0, static_cast<DWORD>(size));
        DWORD bytes = 0;
        EXPECT_EQ(finish(write, bytes), 0u);
        EXPECT_EQ(bytes, size);
    }
}

/* Answers through the ring land byte-exact in each read's buffer, in the ring's order and
 * across its laps, and the client gives each one's room back once it is copied; an answer to
 * a cancelled read gives its room back all the same. This server never rings the doorbell:
 * the reads are found by the poll. */
TEST_F(SimSocketFiles, AnswersThroughTheRing)
{
    ScriptedServer server("ring");
    server.offerRings();
    HANDLE handle = openEntry(plugOn(server, "SIM&ring"));
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    uint64_t position = 0;
    uint32_t offset = 0;
    const size_t sizes[] = {700 << 10, 700 << 10, 700 << 10, 5000, usbsock::kRingBytes};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        std::vector<uint8_t> in(sizes[i] + 16, 0);
        Overlapped read;
        EXPECT_FALSE(ReadFile(handle, in.data(), static_cast<DWORD>(in.size()), nullptr, &read.ov));
        const Request request = server.next();
        const std::vector<uint8_t> answer = pattern(sizes[i], static_cast<uint8_t>(i));
        server.completeInRing(request, static_cast<DWORD>(answer.size()), answer);
        DWORD bytes = 0;
        EXPECT_EQ(finish(read, bytes, handle), 0u);
        EXPECT_EQ(bytes, sizes[i]);
        EXPECT_TRUE(std::equal(answer.begin(), answer.end(), in.begin()));
        EXPECT_EQ(in[sizes[i]], 0);
        position = usbsock::ringPlace(position, static_cast<uint32_t>(sizes[i]), offset);
        EXPECT_EQ(server.ringConsumed(request.connection), position);
    }

    std::vector<uint8_t> dropped(8000, 0), kept(8000, 0);
    Overlapped cancelled, read;
    EXPECT_FALSE(ReadFile(handle, dropped.data(), 8000, nullptr, &cancelled.ov));
    const Request first = server.next();
    EXPECT_TRUE(CancelIo(handle));
    DWORD bytes = 0;
    EXPECT_EQ(finish(cancelled, bytes, handle), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(ReadFile(handle, kept.data(), 8000, nullptr, &read.ov));
    server.next(); /* the Cancel */
    const Request second = server.next();
    server.completeInRing(first, 8000, pattern(8000, 20));
    server.completeInRing(second, 8000, pattern(8000, 21));
    EXPECT_EQ(finish(read, bytes, handle), 0u);
    EXPECT_EQ(kept, pattern(8000, 21));
    EXPECT_EQ(dropped, std::vector<uint8_t>(8000, 0));
    position = usbsock::ringPlace(usbsock::ringPlace(position, 8000, offset), 8000, offset);
    EXPECT_EQ(server.ringConsumed(second.connection), position);
    EXPECT_TRUE(CloseHandle(handle));
}

/* A client asks for its completions in the answer box. A waiter that sleeps is woken for what
 * goes there; a completion on the socket is read behind those in the box, and counted, so the
 * server may use the box again; an answer in the ring comes through the box as well. */
TEST_F(SimSocketFiles, CompletionsThroughTheAnswerBox)
{
    ScriptedServer server("box");
    server.offerRings();
    server.offerAnswerBoxes();
    HANDLE handle = openEntry(plugOn(server, "SIM&box"));
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);

    std::vector<uint8_t> asleep(100, 0);
    Overlapped first;
    EXPECT_FALSE(ReadFile(handle, asleep.data(), 100, nullptr, &first.ov));
    const Request request = server.next();
    EXPECT_EQ(server.openFlags(request.connection), usbsock::kAnswerBox);
    DWORD bytes = 0;
    std::future<DWORD> waiting
        = std::async(std::launch::async, [&] { return finish(first, bytes, handle); });
    ASSERT_TRUE(server.waitClientAsleep(request.connection));
    server.post(request, 100, pattern(100, 1));
    EXPECT_EQ(waiting.get(), 0u);
    EXPECT_EQ(bytes, 100u);
    EXPECT_EQ(asleep, pattern(100, 1));

    const size_t sizes[] = {50, 60, 8000};
    std::vector<std::vector<uint8_t>> in;
    std::vector<Overlapped> reads(std::size(sizes));
    std::vector<Request> requests;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        in.emplace_back(sizes[i], 0);
        EXPECT_FALSE(
            ReadFile(handle, in[i].data(), static_cast<DWORD>(sizes[i]), nullptr, &reads[i].ov));
        requests.push_back(server.next());
    }
    server.post(requests[0], 50, pattern(50, 2));
    server.complete(requests[1], 0, 60, pattern(60, 3));
    EXPECT_EQ(finish(reads[0], bytes, handle), 0u);
    EXPECT_EQ(finish(reads[1], bytes, handle), 0u);
    EXPECT_EQ(server.socketAnswersRead(request.connection), 1u);
    server.post(requests[2], 8000, pattern(8000, 4), true);
    EXPECT_EQ(finish(reads[2], bytes, handle), 0u);
    for (size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(in[i], pattern(sizes[i], static_cast<uint8_t>(i + 2)));
    EXPECT_EQ(server.ringConsumed(request.connection), 8000u);
    EXPECT_TRUE(CloseHandle(handle));
}

/* A ring the server passes that could fault or does not fit is a device that does not work:
 * the open fails. */
TEST_F(SimSocketFiles, AnUnusableRingFailsTheOpen)
{
    struct Case {
        const char *what;
        size_t size;
        unsigned seals;
    };
    const Case cases[] = {
        {"unsealed", usbsock::kRingHead + usbsock::kRingBytes, 0},
        {"resizable", usbsock::kRingHead + usbsock::kRingBytes, F_SEAL_SHRINK},
        {"too small", usbsock::kRingHead, usbsock::kRingSeals},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform::UniqueFd fd(memfd_create("ring", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        ASSERT_EQ(ftruncate(fd.get(), static_cast<off_t>(c.size)), 0);
        if (c.seals) {
            ASSERT_EQ(fcntl(fd.get(), F_ADD_SEALS, c.seals), 0);
        }
        ScriptedServer server("badring");
        server.offerRings(std::move(fd));
        const DeviceEntry entry = plugOn(server, "SIM&badring");
        SetLastError(0);
        EXPECT_EQ(openEntry(entry), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    }
}

/* A cancel ends the transfer at once, as a host controller does, without waiting for the
 * server: the server is told, and its late answer (aborted, or with data) is dropped. */
TEST_F(SimSocketFiles, CancelCompletesWithoutTheServer)
{
    std::vector<uint8_t> buffer(4, 0);
    for (const DWORD late : {DWORD(ERROR_OPERATION_ABORTED), DWORD(0)}) {
        SCOPED_TRACE(late);
        Overlapped other, read;
        EXPECT_FALSE(ReadFile(handle_, buffer.data(), 4, nullptr, &other.ov));
        const Request untouched = server_.next();
        std::thread canceller([&] {
            EXPECT_FALSE(ReadFile(handle_, buffer.data(), 4, nullptr, &read.ov));
            EXPECT_TRUE(CancelIo(handle_));
            EXPECT_TRUE(HasOverlappedIoCompleted(&read.ov));
        });
        canceller.join();
        DWORD bytes = 99;
        EXPECT_EQ(finish(read, bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
        EXPECT_EQ(bytes, 0u);
        const Request request = server_.next();
        const Request cancel = server_.next();
        EXPECT_EQ(cancel.header.kind, MessageKind::Cancel);
        EXPECT_EQ(cancel.header.id, request.header.id);
        server_.complete(request, late, late ? 0 : 4,
                         late ? std::vector<uint8_t> {} : std::vector<uint8_t> {9, 9, 9, 9});
        EXPECT_FALSE(other.signaled());
        server_.complete(untouched, 0, 2, {5, 6});
        EXPECT_EQ(finish(other, bytes), 0u);
        EXPECT_EQ(bytes, 2u);
    }
    EXPECT_EQ(buffer, (std::vector<uint8_t> {5, 6, 0, 0})) << "a late answer wrote into the buffer";
}

/* A cancel while the answer's data is arriving ends the transfer between two data messages;
 * the rest of its data is read and dropped, and the next transfer gets its own. */
TEST_F(SimSocketFiles, CancelWhileTheDataArrives)
{
    const std::vector<uint8_t> answer = pattern(3000, 4);
    std::vector<uint8_t> buffer(3000, 0);
    Overlapped read;
    EXPECT_FALSE(ReadFile(handle_, buffer.data(), 3000, nullptr, &read.ov));
    const Request request = server_.next();
    server_.completionHead(request, 3000, 3000);
    server_.completionData(request, answer, 0, 1000);
    /* A wait that is over at once still reads what has arrived. */
    EXPECT_FALSE(read.signaled());
    ASSERT_TRUE(server_.waitTaken(request.connection));

    DWORD pipe = READ_DATA_PIPE;
    Overlapped cancel;
    EXPECT_TRUE(DeviceIoControl(handle_, IOCTL_CANCEL_IO, &pipe, sizeof(pipe), nullptr, 0, nullptr,
                                &cancel.ov));
    DWORD bytes = 99;
    EXPECT_EQ(finish(read, bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(bytes, 0u);

    server_.completionData(request, answer, 1000, 2000);
    std::vector<uint8_t> next(4, 0);
    Overlapped again;
    EXPECT_FALSE(ReadFile(handle_, next.data(), 4, nullptr, &again.ov));
    const Request second = server_.next();
    EXPECT_EQ(second.header.kind, MessageKind::BulkIn);
    server_.complete(second, 0, 4, {1, 2, 3, 4});
    EXPECT_EQ(finish(again, bytes), 0u);
    EXPECT_EQ(next, (std::vector<uint8_t> {1, 2, 3, 4}));
    EXPECT_TRUE(std::all_of(buffer.begin() + 1000, buffer.end(), [](uint8_t b) { return b == 0; }))
        << "data after the abort landed in the buffer";
}

/* A server that takes the connection but never answers the open, as a stopped one: the open
 * gives up within its bound as on a device that does not respond. */
TEST_F(SimSocketFiles, OpenOfAServerThatNeverAnswers)
{
    ScriptedServer silent("silent");
    silent.ignoreOpens();
    EXPECT_EQ(openEntry(plugOn(silent, "SIM&silent")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

/* The transfers in flight when the server breaks: a read of 4 bytes and a write of 4. */
struct Pending {
    Request read;
    Request write;
};

/* A server that goes away, or answers out of format, ends every transfer in flight with
 * ERROR_DEVICE_NOT_CONNECTED; later starts fail at once the same way, and a new open is
 * needed. A completion that reports other bytes than its data carries is out of format, and
 * so is an answer that is not where the ring's order puts it, or that says it is in a ring
 * the server never passed. */
TEST_F(SimSocketFiles, LostConnectionFailsEverything)
{
    enum class Offer { Socket, Ring, AnswerBox };
    struct Case {
        const char *what;
        void (*breakIt)(ScriptedServer &server, const Pending &pending);
        Offer offer = Offer::Socket;
    };
    const Case cases[] = {
        {"server gone", [](ScriptedServer &server, const Pending &) { server.dropAll(); }},
        {"overflowing answer",
         [](ScriptedServer &server, const Pending &pending) {
             server.complete(pending.read, 0, 4, std::vector<uint8_t>(5, 1));
         }},
        {"read reporting more bytes than arrived",
         [](ScriptedServer &server, const Pending &pending) {
             server.complete(pending.read, 0, 4, {1, 2});
         }},
        {"read reporting fewer bytes than arrived",
         [](ScriptedServer &server, const Pending &pending) {
             server.complete(pending.read, 0, 1, {1, 2, 3});
         }},
        {"read reporting bytes without data",
         [](ScriptedServer &server, const Pending &pending) {
             server.complete(pending.read, 0, 4);
         }},
        {"write answered with data",
         [](ScriptedServer &server, const Pending &pending) {
             server.complete(pending.write, 0, 4, {1, 2, 3, 4});
         }},
        {"unknown transfer",
         [](ScriptedServer &server, const Pending &pending) {
             Request other = pending.read;
             other.header.id += 1000;
             server.complete(other, 0, 0);
         }},
        {"unexpected message",
         [](ScriptedServer &server, const Pending &pending) {
             MessageHeader header;
             header.kind = MessageKind::OpenResult;
             server.sendRaw(pending.read.connection, header, {});
         }},
        {"inline answer shorter than it says",
         [](ScriptedServer &server, const Pending &pending) {
             MessageHeader header;
             header.kind = MessageKind::Completion;
             header.id = pending.read.header.id;
             header.length = 4;
             header.dataSize = 4;
             header.flags = usbsock::kInline;
             server.sendOne(pending.read.connection, header, {1, 2});
         }},
        {"error above 16 bits",
         [](ScriptedServer &server, const Pending &pending) {
             server.complete(pending.write, 0x10000, 4);
         }},
        {"doorbell ahead of the ring",
         [](ScriptedServer &server, const Pending &pending) {
             server.ringWithoutAnswer(pending.read.connection);
         },
         Offer::Ring},
        {"answer in a ring never passed",
         [](ScriptedServer &server, const Pending &pending) {
             MessageHeader header;
             header.kind = MessageKind::Completion;
             header.id = pending.read.header.id;
             header.length = 4;
             header.flags = usbsock::kInRing;
             server.sendOne(pending.read.connection, header, {});
         }},
        {"ring answer out of its place",
         [](ScriptedServer &server, const Pending &pending) {
             server.completeInRing(pending.read, 4, {1, 2, 3, 4}, 64);
         },
         Offer::Ring},
        {"ring answer beyond the read's room",
         [](ScriptedServer &server, const Pending &pending) {
             server.completeInRing(pending.read, 5, {1, 2, 3, 4, 5});
         },
         Offer::Ring},
        {"answer box broken",
         [](ScriptedServer &server, const Pending &pending) {
             server.breakAnswerBox(pending.read.connection);
         },
         Offer::AnswerBox},
        {"answer box message that is no completion",
         [](ScriptedServer &server, const Pending &pending) {
             MessageHeader header;
             header.kind = MessageKind::Wake;
             server.postRaw(pending.read.connection, header, {});
         },
         Offer::AnswerBox},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server("lost");
        if (c.offer != Offer::Socket)
            server.offerRings();
        if (c.offer == Offer::AnswerBox)
            server.offerAnswerBoxes();
        HANDLE handle = openEntry(plugOn(server, "SIM&lost"));
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        std::vector<uint8_t> buffer(4, 0), event(16, 0);
        const std::vector<uint8_t> sent = {9, 8, 7, 6};
        std::vector<uint8_t> out = sent;
        Overlapped read, wait, write;
        EXPECT_FALSE(ReadFile(handle, buffer.data(), 4, nullptr, &read.ov));
        EXPECT_FALSE(DeviceIoControl(handle, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event.data(),
                                     16, nullptr, &wait.ov));
        EXPECT_FALSE(WriteFile(handle, out.data(), 4, nullptr, &write.ov));
        Pending pending;
        pending.read = server.next();
        server.next();
        pending.write = server.next();
        ASSERT_EQ(pending.write.header.kind, MessageKind::BulkOut);
        c.breakIt(server, pending);
        DWORD bytes = 99;
        for (Overlapped *o : {&read, &wait, &write}) {
            EXPECT_EQ(WaitForSingleObject(o->ov.hEvent, 30000), WAIT_OBJECT_0);
            EXPECT_FALSE(GetOverlappedResult(handle, &o->ov, &bytes, TRUE));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
            EXPECT_EQ(bytes, 0u);
        }
        Overlapped later;
        EXPECT_FALSE(ReadFile(handle, buffer.data(), 4, nullptr, &later.ov));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
        EXPECT_EQ(out, sent); /* no answer wrote into the bytes to send */
        EXPECT_TRUE(CloseHandle(handle));
        EXPECT_TRUE(server.waitClosed(pending.read.connection));
    }
}

/* Two device files are two connections; closing one leaves the other working, and a close
 * with a transfer in flight cancels it without waiting for the server's answer. */
TEST_F(SimSocketFiles, TwoFilesTwoConnections)
{
    HANDLE second = open();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> a(1, 0), b(1, 0);
    Overlapped ra, rb;
    EXPECT_FALSE(ReadFile(handle_, a.data(), 1, nullptr, &ra.ov));
    const Request first = server_.next();
    EXPECT_FALSE(ReadFile(second, b.data(), 1, nullptr, &rb.ov));
    const Request other = server_.next();
    EXPECT_NE(first.connection, other.connection);

    EXPECT_TRUE(CloseHandle(second));
    const Request cancel = server_.next();
    EXPECT_EQ(cancel.header.kind, MessageKind::Cancel);
    EXPECT_EQ(cancel.connection, other.connection);
    EXPECT_EQ(cancel.header.id, other.header.id);
    EXPECT_TRUE(server_.waitClosed(other.connection));

    server_.complete(first, 0, 1, {0x42});
    DWORD bytes = 0;
    EXPECT_EQ(finish(ra, bytes), 0u);
    EXPECT_EQ(a[0], 0x42);
}

/* Every wait on a connection reads it for all: a completion read by another thread's wait
 * wakes the wait of its owner, on the transfer's event or in GetOverlappedResult for a
 * transfer without one. Rounds, as which thread reads is the scheduler's choice. */
TEST_F(SimSocketFiles, ACompletionReadByAnotherWaitWakesItsOwner)
{
    for (const bool withEvent : {true, false}) {
        SCOPED_TRACE(withEvent ? "event" : "no event");
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> mine(1, 0), theirs(1, 0);
            Overlapped a, b;
            OVERLAPPED plain {};
            LPOVERLAPPED owner = withEvent ? &a.ov : &plain;
            EXPECT_FALSE(ReadFile(handle_, mine.data(), 1, nullptr, owner));
            EXPECT_FALSE(ReadFile(handle_, theirs.data(), 1, nullptr, &b.ov));
            const Request ra = server_.next();
            const Request rb = server_.next();
            std::thread other([&] {
                DWORD bytes = 0;
                EXPECT_EQ(finish(b, bytes), 0u);
            });
            std::thread device([&] {
                server_.complete(ra, 0, 1, {0x11});
                server_.complete(rb, 0, 1, {0x22});
            });
            const DWORD error = boundedWait([&] {
                if (owner->hEvent && WaitForSingleObject(owner->hEvent, INFINITE) != WAIT_OBJECT_0)
                    return DWORD(WAIT_FAILED);
                DWORD bytes = 0;
                return GetOverlappedResult(handle_, owner, &bytes, TRUE) ? 0 : GetLastError();
            });
            device.join();
            other.join();
            EXPECT_EQ(error, 0u);
            EXPECT_EQ(mine[0], 0x11);
            EXPECT_EQ(theirs[0], 0x22);
        }
    }
}

/* A wait that reads the socket for a transfer still wakes at once for its other objects and
 * for new input: the buttons thread's stop event, and a message-loop wait's posted message. */
TEST_F(SimSocketFiles, AWaitOnATransferWakesForItsOtherObjectsAndInput)
{
    struct Case {
        const char *what;
        void (*wake)(HANDLE stop, DWORD waiter);
        DWORD (*wait)(HANDLE transfer, HANDLE stop);
    };
    const Case cases[] = {
        {"stop event", [](HANDLE stop, DWORD) { SetEvent(stop); },
         [](HANDLE transfer, HANDLE stop) {
             const HANDLE waits[2] = {transfer, stop};
             return WaitForMultipleObjects(2, waits, FALSE, 30000);
         }},
        {"posted message",
         [](HANDLE, DWORD waiter) { EXPECT_TRUE(PostThreadMessageW(waiter, WM_USER, 0, 0)); },
         [](HANDLE transfer, HANDLE) {
             return MsgWaitForMultipleObjects(1, &transfer, FALSE, 30000, QS_ALLINPUT);
         }},
    };
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); /* this thread's queue */
    const DWORD self = GetCurrentThreadId();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(4, 0);
        Overlapped read;
        const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_FALSE(ReadFile(handle_, buffer.data(), 4, nullptr, &read.ov));
        server_.next();
        std::thread waker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); /* into the wait */
            c.wake(stop, self);
        });
        EXPECT_EQ(c.wait(read.ov.hEvent, stop), WAIT_OBJECT_0 + 1);
        waker.join();
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) { }
        EXPECT_TRUE(CancelIo(handle_));
        DWORD bytes = 0;
        EXPECT_EQ(finish(read, bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
        CloseHandle(stop);
    }
}

/* A library's unload code runs under the loader's lock, and a driver's unload waits there for
 * its threads. A thread's first wait on a transfer must end without that lock. */
TEST_F(SimSocketFiles, AThreadsFirstWaitOnATransferEndsWhileALibraryUnloads)
{
    struct Waiter {
        HANDLE go;
        HANDLE stop;
        HANDLE transfer;
        DWORD result = WAIT_FAILED;
    };
    std::vector<uint8_t> buffer(4, 0);
    Overlapped read;
    EXPECT_FALSE(ReadFile(handle_, buffer.data(), 4, nullptr, &read.ov));
    server_.next();
    Waiter waiter {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                   CreateEventW(nullptr, TRUE, TRUE, nullptr), read.ov.hEvent};
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            Waiter &w = *static_cast<Waiter *>(parameter);
            WaitForSingleObject(w.go, INFINITE); /* no transfer in this wait */
            const HANDLE waits[2] = {w.transfer, w.stop};
            w.result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            return 0;
        },
        &waiter, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    struct Unload {
        HANDLE go;
        HANDLE thread;
        DWORD ended = WAIT_FAILED;
    } unload {waiter.go, thread};
    void *module = dlopen(UNLOAD_HOOK_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using SetHook = void (*)(void (*)(void *), void *);
    const auto setHook = reinterpret_cast<SetHook>(dlsym(module, "setUnloadHook"));
    ASSERT_NE(setHook, nullptr);
    setHook(
        [](void *context) {
            Unload &u = *static_cast<Unload *>(context);
            SetEvent(u.go);
            u.ended = WaitForSingleObject(u.thread, 5000);
        },
        &unload);
    dlclose(module);

    EXPECT_EQ(unload.ended, WAIT_OBJECT_0) << "the thread's wait stood still in the unload";
    EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(waiter.result, WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(CancelIo(handle_));
    DWORD bytes = 0;
    EXPECT_EQ(finish(read, bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(thread);
    CloseHandle(waiter.go);
    CloseHandle(waiter.stop);
}

/* A write larger than the socket takes answers ERROR_IO_PENDING at once while the device
 * does not read, and completes once it reads. Cancelled meanwhile, it completes aborted at
 * once: the device sees its train cut short and never the write queued behind it, and the
 * connection goes on working. */
TEST_F(SimSocketFiles, AWriteNeverWaitsForTheDeviceAndItsCancelKeepsTheConnection)
{
    const size_t size = size_t(16) << 20;
    const std::vector<uint8_t> out = pattern(size, 3);
    const std::vector<uint8_t> tail = {1, 2, 3};
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "read at last");
        server_.holdReads();
        Overlapped big, small;
        /* The starts (and CancelIo, which ends the caller's own transfers) on a thread, so
         * that a start that waits for the device fails the test instead of hanging it. */
        std::future<std::vector<DWORD>> started = std::async(std::launch::async, [&] {
            std::vector<DWORD> answers;
            answers.push_back(
                WriteFile(handle_, out.data(), static_cast<DWORD>(size), nullptr, &big.ov)
                    ? 0
                    : GetLastError());
            answers.push_back(
                WriteFile(handle_, tail.data(), 3, nullptr, &small.ov) ? 0 : GetLastError());
            if (cancel) {
                EXPECT_TRUE(CancelIo(handle_));
            }
            return answers;
        });
        const bool atOnce = started.wait_for(kPatience) == std::future_status::ready;
        if (!atOnce)
            server_.releaseReads();
        ASSERT_TRUE(atOnce) << "a write waited for the device";
        EXPECT_EQ(started.get(), (std::vector<DWORD> {ERROR_IO_PENDING, ERROR_IO_PENDING}));
        DWORD bytes = 99;
        if (cancel) {
            EXPECT_TRUE(HasOverlappedIoCompleted(&big.ov));
            EXPECT_TRUE(HasOverlappedIoCompleted(&small.ov));
            EXPECT_EQ(finish(big, bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
            EXPECT_EQ(finish(small, bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
            EXPECT_EQ(bytes, 0u);
        } else {
            EXPECT_FALSE(big.signaled());
        }
        server_.releaseReads();

        std::vector<uint8_t> in(4, 0);
        Overlapped read;
        EXPECT_FALSE(ReadFile(handle_, in.data(), 4, nullptr, &read.ov));
        std::thread device([&] {
            const Request first = server_.next();
            EXPECT_EQ(first.header.kind, MessageKind::BulkOut);
            EXPECT_EQ(first.cut, cancel);
            if (cancel) {
                server_.complete(first, ERROR_OPERATION_ABORTED, 0);
            } else {
                EXPECT_TRUE(first.data == out);
                server_.complete(first, 0, static_cast<DWORD>(size));
                const Request second = server_.next();
                EXPECT_EQ(second.data, tail);
                server_.complete(second, 0, 3);
            }
            const Request next = server_.next();
            EXPECT_EQ(next.header.kind, MessageKind::BulkIn);
            server_.complete(next, 0, 4, {4, 3, 2, 1});
        });
        if (!cancel) {
            EXPECT_EQ(finish(big, bytes), 0u);
            EXPECT_EQ(bytes, size);
            EXPECT_EQ(finish(small, bytes), 0u);
            EXPECT_EQ(bytes, 3u);
        }
        EXPECT_EQ(finish(read, bytes), 0u);
        EXPECT_EQ(in, (std::vector<uint8_t> {4, 3, 2, 1}));
        device.join();
    }
}

/* A server that sends Wakes without end holds no wait beyond its time-out: each look at the
 * connection reads a bounded share of them. */
TEST_F(SimSocketFiles, WakesWithoutEndHoldNoWaitBeyondItsTimeOut)
{
    std::vector<uint8_t> buffer(4, 0);
    Overlapped read;
    EXPECT_FALSE(ReadFile(handle_, buffer.data(), 4, nullptr, &read.ov));
    const Request request = server_.next();
    std::atomic<bool> stop {false};
    /* More than one reader can take. */
    std::vector<std::thread> wakers;
    for (int i = 0; i < 3; ++i)
        wakers.emplace_back([&] { server_.wakeUntil(request.connection, stop); });
    std::future<DWORD> waiting = std::async(std::launch::async, [&] {
        const DWORD result = WaitForSingleObject(read.ov.hEvent, 200);
        stop = true;
        return result;
    });
    const bool ended = waiting.wait_for(kPatience) == std::future_status::ready;
    stop = true;
    for (std::thread &waker : wakers)
        waker.join();
    EXPECT_TRUE(ended) << "the wait outlived its time-out";
    EXPECT_EQ(waiting.get(), static_cast<DWORD>(WAIT_TIMEOUT));
    /* Behind the Wakes the socket still holds, which the wait reads. */
    std::thread device([&] { server_.complete(request, 0, 4, {1, 2, 3, 4}); });
    DWORD bytes = 0;
    EXPECT_EQ(finish(read, bytes), 0u);
    device.join();
    EXPECT_EQ(buffer, (std::vector<uint8_t> {1, 2, 3, 4}));
}

/* The CPU time the calling thread has used. */
std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

/* Once the connection has ended, what its server counted on the doorbell and never sent is
 * not waited for: a later wait on a transfer's event sleeps, where it spun. */
TEST_F(SimSocketFiles, AWaitAfterTheConnectionEndedSleeps)
{
    ScriptedServer server("ended");
    server.offerRings();
    HANDLE handle = openEntry(plugOn(server, "SIM&ended"));
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> buffer(4, 0);
    Overlapped read;
    EXPECT_FALSE(ReadFile(handle, buffer.data(), 4, nullptr, &read.ov));
    const Request request = server.next();
    server.ringWithoutAnswer(request.connection);
    server.dropAll();
    DWORD bytes = 0;
    EXPECT_EQ(finish(read, bytes, handle), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

    ResetEvent(read.ov.hEvent);
    const auto cpu = threadCpuTime();
    EXPECT_EQ(WaitForSingleObject(read.ov.hEvent, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    /* A sleep costs next to nothing; a spin costs the wait's length, however much of it the
     * machine gives. */
    EXPECT_LT(threadCpuTime() - cpu, std::chrono::milliseconds(100));
    EXPECT_TRUE(CloseHandle(handle));
}

/* A cancel from another thread racing the start: the transfer ends once, aborted before its
 * request went (then it never goes), or after (then its Cancel follows it), or it was not yet
 * started and runs; never is a request sent behind its own Cancel. Rounds, as the scheduler
 * decides the race; a read behind each round shows what the server got before it. */
TEST_F(SimSocketFiles, ACancelRacingTheStart)
{
    const std::vector<uint8_t> out = {1, 2, 3, 4};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Overlapped write;
        std::atomic<int> ready {0};
        const auto together = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) { }
        };
        std::thread starter([&] {
            together();
            WriteFile(handle_, out.data(), 4, nullptr, &write.ov);
        });
        std::thread canceller([&] {
            together();
            DWORD pipe = ALL_PIPE;
            Overlapped cancel;
            DeviceIoControl(handle_, IOCTL_CANCEL_IO, &pipe, sizeof(pipe), nullptr, 0, nullptr,
                            &cancel.ov);
        });
        starter.join();
        canceller.join();
        const bool aborted = HasOverlappedIoCompleted(&write.ov);

        std::vector<uint8_t> marker(1, 0);
        Overlapped behind;
        EXPECT_FALSE(ReadFile(handle_, marker.data(), 1, nullptr, &behind.ov));
        std::vector<Request> before;
        Request request = server_.next();
        /* An Open kind is the nothing of a next() that waited in vain. */
        for (;
             request.header.kind != MessageKind::BulkIn && request.header.kind != MessageKind::Open;
             request = server_.next())
            before.push_back(std::move(request));
        std::vector<MessageKind> kinds;
        for (const Request &r : before)
            kinds.push_back(r.header.kind);
        using Kinds = std::vector<MessageKind>;
        if (aborted) {
            EXPECT_TRUE(kinds.empty()
                        || kinds == (Kinds {MessageKind::BulkOut, MessageKind::Cancel}))
                << "a request went behind its Cancel";
        } else {
            ASSERT_EQ(kinds, Kinds {MessageKind::BulkOut});
            server_.complete(before[0], 0, 4);
        }
        DWORD bytes = 0;
        EXPECT_EQ(finish(write, bytes), aborted ? DWORD(ERROR_OPERATION_ABORTED) : 0u);
        server_.complete(request, 0, 1, {7});
        EXPECT_EQ(finish(behind, bytes), 0u);
    }
}

} // namespace
