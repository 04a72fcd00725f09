/*
 * Answers told ahead: the socket server writes the bytes its device says it will answer with
 * next into the connection's ring where that answer goes, and the answer, when it comes with
 * those very bytes, only says where they are. Whatever else comes still arrives byte-exact.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/device/usb_socket_ring.h"

#include "sim/server/simulated_scanner.h"
#include "sim/server/tests/raw_connection.h"
#include "sim/usb/usb_function.h"

namespace {

namespace usbsock = platform::device::usbsock;
using usbsock::MessageHeader;
using usbsock::MessageKind;
using Buffer = std::shared_ptr<const std::vector<uint8_t>>;

constexpr uint64_t kConnection = 1;

/* Role: a device whose bulk-in answers come from buffers the test gives, and that tells its
 * transport what it expects to answer next when the test says so. Thread-safe: mutex_ guards
 * the pending reads and the listener; done() and the listener run without it. */
class AheadDevice : public sim::UsbFunction
{
public:
    uint32_t connect(uint64_t &connection) override
    {
        connection = kConnection;
        return 0;
    }
    void disconnect(uint64_t) override
    {
        for (Pending &read : take([](const Pending &) { return true; }))
            read.done(ERROR_OPERATION_ABORTED, 0, {});
    }
    void submit(uint64_t, uint64_t id, sim::TransferRequest request,
                sim::TransferDone done) override
    {
        if (request.type != sim::TransferType::BulkIn) {
            done(0, static_cast<uint32_t>(request.out.size()), {});
            return;
        }
        std::lock_guard lock(mutex_);
        pending_.push_back({id, request.inLength, std::move(done)});
        changed_.notify_all();
    }
    void cancel(uint64_t, uint64_t id) override
    {
        for (Pending &read : take([id](const Pending &p) { return p.id == id; }))
            read.done(ERROR_OPERATION_ABORTED, 0, {});
    }
    void setPresenceListener(std::function<void(bool)>) override { }
    void setAnswerAheadListener(std::function<void(const sim::AnswerAhead &)> listener) override
    {
        std::lock_guard lock(mutex_);
        ahead_ = std::move(listener);
    }

    void tellAhead(uint64_t connection, const Buffer &bytes)
    {
        std::function<void(const sim::AnswerAhead &)> listener;
        {
            std::lock_guard lock(mutex_);
            listener = ahead_;
        }
        ASSERT_TRUE(listener);
        listener({connection, bytes, std::span(*bytes)});
    }

    /* Answers the oldest bulk-in with the buffer's bytes once one pends (30 s at most). */
    bool answer(const Buffer &bytes)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !pending_.empty(); }))
            return false;
        Pending read = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        const size_t n = std::min<size_t>(read.room, bytes->size());
        read.done(0, static_cast<uint32_t>(n), std::span(bytes->data(), n));
        return true;
    }

private:
    struct Pending {
        uint64_t id;
        uint32_t room;
        sim::TransferDone done;
    };

    template<typename Match> std::vector<Pending> take(Match match)
    {
        std::lock_guard lock(mutex_);
        std::vector<Pending> taken;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (match(*it)) {
                taken.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;
    std::function<void(const sim::AnswerAhead &)> ahead_;
};

constexpr uint32_t kSize = 900 << 10;

Buffer pattern(uint8_t seed)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>(kSize);
    for (uint32_t i = 0; i < kSize; ++i)
        (*bytes)[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

class AnswersAhead : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scanner_.plug()); }

    /* A bulk-in of kSize that the device answers with `bytes`: what arrived, and whether it
     * came in the ring (where it should be) or as a train. */
    std::vector<uint8_t> read(const sim::test::RawConnection &c, const Buffer &bytes, bool &inRing)
    {
        MessageHeader request;
        request.kind = MessageKind::BulkIn;
        request.id = ++id_;
        request.length = kSize;
        EXPECT_TRUE(usbsock::sendParts(c.fd.get(), request, nullptr, 0));
        EXPECT_TRUE(device_.answer(bytes));
        MessageHeader header;
        std::vector<uint8_t> room(usbsock::kInlineMax);
        EXPECT_EQ(usbsock::receiveParts(c.fd.get(), header, room.data(), room.size()), 0);
        EXPECT_EQ(header.id, id_);
        EXPECT_EQ(header.length, kSize);
        std::vector<uint8_t> got(kSize);
        inRing = header.flags == usbsock::kInRing;
        if (inRing) {
            uint32_t offset = 0;
            position_ = usbsock::ringPlace(position_, kSize, offset);
            EXPECT_EQ(header.offset, offset);
            std::copy_n(c.ring.bytes() + header.offset, kSize, got.begin());
        } else {
            bool cut = false;
            EXPECT_TRUE(usbsock::receiveData(c.fd.get(), header, got.data(), cut));
        }
        return got;
    }

    /* Where the next answer goes in the ring. */
    uint8_t *nextPlace(const sim::test::RawConnection &c) const
    {
        uint32_t offset = 0;
        usbsock::ringPlace(position_, kSize, offset);
        return c.ring.bytes() + offset;
    }
    bool staged(const sim::test::RawConnection &c, const Buffer &bytes) const
    {
        return std::equal(bytes->begin(), bytes->end(), nextPlace(c));
    }

    AheadDevice device_;
    sim::SimulatedScanner scanner_ {device_, "ahead"};
    uint64_t id_ = 0;
    uint64_t position_ = 0;
};

TEST_F(AnswersAhead, GoWhereTheAnswerWillGoAndStandForThoseVeryBytesOnly)
{
    const sim::test::RawConnection c(scanner_.socketPath());
    ASSERT_TRUE(c.ring);
    const Buffer first = pattern(1), second = pattern(2), third = pattern(3);
    bool inRing = false;

    /* Told: written ahead; the answer with those bytes goes without a copy, so a byte the
     * client changed there meanwhile stays changed (a client spoils only its own answers). */
    device_.tellAhead(kConnection, first);
    EXPECT_TRUE(staged(c, first));
    nextPlace(c)[100] ^= 0xFF;
    std::vector<uint8_t> got = read(c, first, inRing);
    EXPECT_TRUE(inRing);
    EXPECT_EQ(got[100], static_cast<uint8_t>((*first)[100] ^ 0xFF));
    got[100] ^= 0xFF;
    EXPECT_TRUE(got == *first);

    /* Told one thing, answered another: the answer's own bytes arrive. */
    device_.tellAhead(kConnection, second);
    EXPECT_TRUE(staged(c, second));
    EXPECT_TRUE(read(c, third, inRing) == *third);
    EXPECT_TRUE(inRing);

    /* No room while the client has consumed nothing: nothing is written ahead, and the
     * answer goes as a train. */
    device_.tellAhead(kConnection, second);
    EXPECT_FALSE(staged(c, second));
    EXPECT_TRUE(read(c, second, inRing) == *second);
    EXPECT_FALSE(inRing);

    /* Told, but another answer comes first and takes the place: each arrives as it is. A
     * hint for a connection that is not there changes nothing. */
    c.ring.consumed().store(position_, std::memory_order_release);
    device_.tellAhead(kConnection, first);
    device_.tellAhead(kConnection + 1, second);
    EXPECT_TRUE(staged(c, first));
    EXPECT_TRUE(read(c, third, inRing) == *third);
    EXPECT_TRUE(read(c, first, inRing) == *first);
    EXPECT_TRUE(inRing);
}

} // namespace
