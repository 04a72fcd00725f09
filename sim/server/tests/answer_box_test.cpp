/*
 * The answer box, from a client that reads it by hand: completions go into it until it is
 * full, then on the socket, and stay there until the client says it has read those; a client
 * that sleeps gets a Wake for what goes into the box.
 */
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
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

std::vector<uint8_t> answerOf(uint64_t transfer, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(transfer * 31 + i);
    return bytes;
}

/* Role: a device that answers every bulk-in at once with bytes made from the transfer's id.
 * Thread-safe: it keeps nothing. */
class AnsweringDevice : public sim::UsbFunction
{
public:
    uint32_t connect(uint64_t &connection) override
    {
        connection = 1;
        return 0;
    }
    void disconnect(uint64_t) override { }
    void submit(uint64_t, uint64_t transfer, sim::TransferRequest request,
                sim::TransferDone done) override
    {
        const std::vector<uint8_t> answer = answerOf(transfer, request.inLength);
        done(0, request.inLength, answer);
    }
    void cancel(uint64_t, uint64_t) override { }
    void setPresenceListener(std::function<void(bool)>) override { }
};

class AnswerBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scanner_.plug());
        c_.emplace(scanner_.socketPath(), usbsock::kAnswerBox);
        ASSERT_TRUE(c_->ring);
    }

    /* Mails bulk-ins with the ids from `first` to `last` and waits until every one is
     * answered. */
    void ask(uint64_t first, uint64_t last)
    {
        for (uint64_t id = first; id <= last; ++id) {
            MessageHeader header;
            header.kind = MessageKind::BulkIn;
            header.id = id;
            header.length = kAnswer;
            ASSERT_TRUE(c_->ring.mailbox().put(header, nullptr, 0));
        }
        ASSERT_EQ(usbsock::sendWake(c_->fd.get(), 0), usbsock::Sent::Whole);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (c_->ring.answers().load(std::memory_order_acquire) < last) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "unanswered";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void expectInTheBox(uint64_t id)
    {
        MessageHeader answer;
        std::vector<uint8_t> payload;
        ASSERT_EQ(c_->ring.answerBox().take(answer, payload), usbsock::Boxed::Message);
        EXPECT_EQ(answer.kind, MessageKind::Completion);
        EXPECT_EQ(answer.id, id);
        EXPECT_EQ(answer.flags, usbsock::kInline);
        EXPECT_EQ(payload, answerOf(id, kAnswer));
    }

    void expectOnTheSocket(uint64_t id)
    {
        MessageHeader answer;
        std::vector<uint8_t> payload(usbsock::kInlineMax);
        ASSERT_EQ(usbsock::receiveParts(c_->fd.get(), answer, payload.data(), payload.size()),
                  static_cast<ssize_t>(kAnswer));
        EXPECT_EQ(answer.kind, MessageKind::Completion);
        EXPECT_EQ(answer.id, id);
        EXPECT_EQ(payload, answerOf(id, kAnswer));
    }

    /* An answer as large as travels inline: the box holds the fewest. */
    static constexpr uint32_t kAnswer = usbsock::kInlineMax;

    AnsweringDevice device_;
    sim::SimulatedScanner scanner_ {device_, "answerbox"};
    std::optional<sim::test::RawConnection> c_;
};

TEST_F(AnswerBox, CompletionsFillTheBoxThenWaitOnTheSocketUntilTheClientHasReadThose)
{
    EXPECT_EQ(c_->openFlags, usbsock::kMailbox | usbsock::kAnswerBox);
    const uint64_t fit = usbsock::kBoxBytes / usbsock::boxRecordSize(kAnswer);
    const uint64_t spilled = fit + 5;
    ask(1, spilled);
    for (uint64_t id = 1; id <= fit; ++id)
        expectInTheBox(id);
    for (uint64_t id = fit + 1; id <= spilled; ++id)
        expectOnTheSocket(id);

    /* The box has room, but the client has not said it read the socket's. */
    ask(spilled + 1, spilled + 1);
    EXPECT_FALSE(c_->ring.answerBox().holds());
    expectOnTheSocket(spilled + 1);
    c_->ring.socketAnswersRead().store(spilled + 1 - fit, std::memory_order_release);
    ask(spilled + 2, spilled + 2);
    expectInTheBox(spilled + 2);

    /* A client asleep on the socket is woken. */
    c_->ring.clientAsleep().store(1, std::memory_order_seq_cst);
    ask(spilled + 3, spilled + 3);
    MessageHeader wake;
    ASSERT_EQ(usbsock::receiveParts(c_->fd.get(), wake, nullptr, 0), 0);
    EXPECT_EQ(wake.kind, MessageKind::Wake);
    expectInTheBox(spilled + 3);
}

} // namespace
