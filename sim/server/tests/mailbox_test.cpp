/*
 * The mailbox, from a client that writes into it by hand: a server that sleeps wakes for what
 * is written, a Wake left over once the requests are read costs nothing, a train's data
 * follow its first message on the socket, and a record that breaks the format ends the
 * connection.
 */
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/usb_socket_protocol.h"
#include "platform/device/usb_socket_ring.h"

#include "sim/server/simulated_scanner.h"
#include "sim/server/tests/raw_connection.h"
#include "sim/usb/usb_function.h"

namespace {

namespace usbsock = platform::device::usbsock;
using usbsock::MessageHeader;
using usbsock::MessageKind;

constexpr auto kPatience = std::chrono::seconds(30);

/* Role: a device that keeps what bulk-out sends and answers bulk-in with it at once.
 * Thread-safe: mutex_ guards the bytes and the connection count. */
class KeepingDevice : public sim::UsbFunction
{
public:
    uint32_t connect(uint64_t &connection) override
    {
        std::lock_guard lock(mutex_);
        connection = ++connected_;
        return 0;
    }
    void disconnect(uint64_t) override
    {
        std::lock_guard lock(mutex_);
        --connected_;
        changed_.notify_all();
    }
    void submit(uint64_t, uint64_t, sim::TransferRequest request, sim::TransferDone done) override
    {
        std::unique_lock lock(mutex_);
        if (request.type == sim::TransferType::BulkIn) {
            const size_t n = std::min<size_t>(request.inLength, kept_.size());
            const std::vector<uint8_t> answer(kept_.begin(), kept_.begin() + long(n));
            kept_.erase(kept_.begin(), kept_.begin() + long(n));
            lock.unlock();
            done(0, static_cast<uint32_t>(n), answer);
            return;
        }
        kept_.insert(kept_.end(), request.out.begin(), request.out.end());
        lock.unlock();
        done(0, static_cast<uint32_t>(request.out.size()), {});
    }
    void cancel(uint64_t, uint64_t) override { }
    void setPresenceListener(std::function<void(bool)>) override { }

    bool waitConnected(uint64_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return connected_ == count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint8_t> kept_;
    uint64_t connected_ = 0;
};

class Mailbox : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scanner_.plug()); }

    /* Whether the server's reader has gone to sleep on the socket within the patience. */
    static bool asleep(const usbsock::RingMapping &ring)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!ring.serverAsleep().load(std::memory_order_seq_cst)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static void wake(const sim::test::RawConnection &c)
    {
        ASSERT_EQ(usbsock::sendWake(c.fd.get(), 0), usbsock::Sent::Whole);
    }

    static MessageHeader request(MessageKind kind, uint64_t id, uint32_t length)
    {
        MessageHeader header;
        header.kind = kind;
        header.id = id;
        header.length = length;
        if (kind == MessageKind::BulkOut)
            header.dataSize = length;
        if (kind == MessageKind::BulkOut && usbsock::travelsInline(length))
            header.flags = usbsock::kInline;
        return header;
    }

    KeepingDevice device_;
    sim::SimulatedScanner scanner_ {device_, "mailbox"};
};

TEST_F(Mailbox, ASleepingServerWakesAndTrainsFollowTheirFirstMessage)
{
    const sim::test::RawConnection c(scanner_.socketPath());
    ASSERT_TRUE(c.ring);
    EXPECT_EQ(c.openFlags, usbsock::kMailbox);
    ASSERT_TRUE(asleep(c.ring));

    /* Both requests are there before the server wakes: it reads them in one go, and the second
     * Wake waits for its next sleep. */
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(c.ring.mailbox().put(request(MessageKind::BulkOut, 1, 5), hello, 5));
    ASSERT_TRUE(c.ring.mailbox().put(request(MessageKind::BulkIn, 2, 5), nullptr, 0));
    wake(c);
    wake(c);
    MessageHeader answer;
    std::vector<uint8_t> room(usbsock::kInlineMax);
    ASSERT_EQ(usbsock::receiveParts(c.fd.get(), answer, room.data(), room.size()), 0);
    EXPECT_EQ(answer.id, 1u);
    EXPECT_EQ(answer.length, 5u);
    ASSERT_EQ(usbsock::receiveParts(c.fd.get(), answer, room.data(), room.size()), 5);
    EXPECT_EQ(answer.id, 2u);
    EXPECT_EQ(std::memcmp(room.data(), hello, 5), 0);

    /* A train: its first message in the mailbox, its data on the socket with a Wake among
     * them; the answer comes through the ring. */
    ASSERT_TRUE(asleep(c.ring));
    constexpr uint32_t kSize = 10000;
    std::vector<uint8_t> sent(kSize);
    for (uint32_t i = 0; i < kSize; ++i)
        sent[i] = static_cast<uint8_t>(i * 7 + 3);
    MessageHeader first = request(MessageKind::BulkOut, 3, kSize);
    ASSERT_TRUE(c.ring.mailbox().put(first, nullptr, 0));
    wake(c);
    MessageHeader part = first;
    part.kind = MessageKind::Data;
    part.offset = 0;
    ASSERT_TRUE(usbsock::sendParts(c.fd.get(), part, sent.data(), 6000));
    wake(c);
    part.offset = 6000;
    ASSERT_TRUE(usbsock::sendParts(c.fd.get(), part, sent.data() + 6000, kSize - 6000));
    ASSERT_EQ(usbsock::receiveParts(c.fd.get(), answer, room.data(), room.size()), 0);
    EXPECT_EQ(answer.id, 3u);
    EXPECT_EQ(answer.length, kSize);
    ASSERT_TRUE(c.ring.mailbox().put(request(MessageKind::BulkIn, 4, kSize), nullptr, 0));
    wake(c);
    ASSERT_EQ(usbsock::receiveParts(c.fd.get(), answer, room.data(), room.size()), 0);
    EXPECT_EQ(answer.id, 4u);
    ASSERT_EQ(answer.flags, usbsock::kInRing);
    ASSERT_EQ(answer.length, kSize);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), c.ring.bytes() + answer.offset));
}

TEST_F(Mailbox, ARecordThatBreaksTheFormatEndsTheConnection)
{
    struct Case {
        const char *what;
        uint32_t size; /* the record's size word */
        uint32_t written; /* the mailbox's written position */
        uint32_t inlineBytes; /* the header's dataSize, flagged inline */
    };
    const uint32_t header = usbsock::boxRecordSize(0);
    const Case cases[] = {
        {"a size that is no multiple of 8", header + 4, header + 8, 0},
        {"a size below a header", 16, 16, 0},
        {"a size above the largest record", usbsock::boxRecordSize(usbsock::kInlineMax) + 8,
         usbsock::boxRecordSize(usbsock::kInlineMax) + 8, 0},
        {"a record beyond what was written", header + 8, header, 0},
        {"an inline payload that does not fill its record", header + 16, header + 16, 2},
        {"more written than the mailbox holds", header, uint32_t(usbsock::kBoxBytes) + 8, 0},
    };
    for (const Case &broken : cases) {
        SCOPED_TRACE(broken.what);
        const sim::test::RawConnection c(scanner_.socketPath());
        ASSERT_TRUE(c.ring);
        ASSERT_TRUE(device_.waitConnected(1));
        MessageHeader message = request(MessageKind::BulkOut, 1, broken.inlineBytes);
        std::memcpy(c.ring.mailbox().area(), &broken.size, sizeof(broken.size));
        std::memcpy(c.ring.mailbox().area() + 8, &message, sizeof(message));
        c.ring.mailbox().written().store(broken.written, std::memory_order_seq_cst);
        /* A reader still awake finds the record before the Wake comes and may hang up first. */
        EXPECT_NE(usbsock::sendWake(c.fd.get(), 0), usbsock::Sent::Full);
        /* The server hangs up: the next receive sees the end, not an answer. */
        MessageHeader answer;
        EXPECT_EQ(usbsock::receiveParts(c.fd.get(), answer, nullptr, 0), -1);
        EXPECT_TRUE(device_.waitConnected(0));
    }
}

} // namespace
