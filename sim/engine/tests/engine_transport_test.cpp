/*
 * The engine's transport: framing of both generations, data lengths, the bulk-in queue,
 * pending reads, pipe resets, violations, disconnection and shared connections.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "sim/engine/tests/engine_harness.h"

namespace sim::test {
namespace {

using TransportTest = GenerationTest<Generation::New>;
using ClassicTransportTest = GenerationTest<Generation::Classic>;

TEST_F(TransportTest, NewCommandTravelsAsVendorRequestWithThreeByteStatus)
{
    auto r = client_.command(newCdb(opcode::kRequestSenseNew, 44, 1), {}, 44);
    EXPECT_EQ(r.cdb.error, 0u);
    EXPECT_EQ(r.cdb.bytes, 12u);
    EXPECT_EQ(r.data.bytes, 44u);
    EXPECT_EQ(r.status.data, (Bytes {0, 0, 0}));

    auto log = engine_.commandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].opcode, opcode::kRequestSenseNew);
    EXPECT_EQ(log[0].length, 44u);
    EXPECT_EQ(log[0].dataBytes, 44u);
    EXPECT_EQ(log[0].status, 0);
}

TEST_F(ClassicTransportTest, SixByteBlockPaddedToTenWithOneByteStatus)
{
    auto r = client_.command(classicCdb(opcode::kTestUnitReady));
    EXPECT_EQ(r.cdb.bytes, 10u);
    EXPECT_EQ(r.status.data, Bytes {0});

    /* READ with its 24-bit length and the qualifier the classic READ always carries */
    r = client_.command(classicReadSend(opcode::kRead, 0xA0, 0x0A0D, 1), {}, 1);
    EXPECT_EQ(r.data.data, Bytes {1});
    EXPECT_EQ(r.status.data, Bytes {0});
    auto log = engine_.commandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].dataType, 0xA0);
    EXPECT_EQ(log[1].length, 1u);
}

TEST_F(TransportTest, DataInDeliversAtMostTheRequestedLength)
{
    /* the record is longer than asked: the engine cuts it to the block's length */
    auto r = client_.command(newCdb(opcode::kInquiryNew, 5), {}, 200);
    EXPECT_EQ(r.data.bytes, 5u);
    EXPECT_EQ(r.statusByte(), 0);
    /* the record is shorter than the read: a short read, then the status */
    r = client_.command(newCdb(opcode::kInquiryNew, 255), {}, 255);
    EXPECT_EQ(r.data.bytes, 144u);
    EXPECT_EQ(r.statusByte(), 0);
}

TEST_F(TransportTest, ShortReadLeavesTheRestQueued)
{
    ASSERT_EQ(client_.sendCdb(newCdb(opcode::kInquiryNew, 144)).error, 0u);
    auto first = client_.run(Client::bulkIn(100));
    auto second = client_.run(Client::bulkIn(100));
    auto status = client_.run(Client::bulkIn(3));
    EXPECT_EQ(first.bytes, 100u);
    EXPECT_EQ(second.bytes, 44u); /* the rest of the data packet, not the status */
    EXPECT_EQ(status.data, (Bytes {0, 0, 0}));
    Bytes whole = first.data;
    whole.insert(whole.end(), second.data.begin(), second.data.end());
    EXPECT_EQ(whole[5], 6); /* one record, in order */
    EXPECT_EQ(be16(whole, 3), 144u);
}

TEST_F(TransportTest, PendingReadIsCompletedByLaterData)
{
    Transfer read = client_.start(Client::bulkIn(5));
    EXPECT_FALSE(read.done());
    ASSERT_EQ(client_.sendCdb(newRead(dtc::kLamp, 5)).error, 0u);
    auto r = read.wait();
    EXPECT_EQ(r.data, (Bytes {0, 0, 0, 0, 1}));
    EXPECT_EQ(client_.run(Client::bulkIn(3)).data, (Bytes {0, 0, 0}));
    EXPECT_EQ(read.calls(), 1);
}

TEST_F(TransportTest, PendingReadIsEndedByCancelOnlyOnce)
{
    uint64_t id = 0;
    Transfer read = client_.start(Client::bulkIn(5), &id);
    engine_.cancel(client_.connection(), id);
    EXPECT_EQ(read.wait().error, uint32_t(ERROR_OPERATION_ABORTED));
    engine_.cancel(client_.connection(), id); /* completed: ignored */
    engine_.cancel(client_.connection(), 999); /* unknown: ignored */
    EXPECT_EQ(read.calls(), 1);
    /* the cancelled read took nothing: the next command's data goes to the next read */
    auto r = client_.command(newRead(dtc::kLamp, 5), {}, 5);
    EXPECT_EQ(r.data.bytes, 5u);
}

TEST_F(TransportTest, BulkInResetDropsDataAndStatusButKeepsPendingSense)
{
    /* a failing read command: one byte of data, then CHECK */
    ASSERT_EQ(client_.sendCdb(newRead(dtc::kImage, 1000)).error, 0u);
    EXPECT_EQ(client_.run(Client::resetPipe(kReadDataPipe)).error, 0u);
    /* the command ended with the reset: a new block is no violation, and its reads get its
     * own data and status, not the dropped ones */
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {2, 0x04, 0x00}));
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {0, 0, 0}));
}

TEST_F(TransportTest, BulkOutResetAbortsTheDataOutPhase)
{
    ASSERT_EQ(client_.sendCdb(newSend(dtc::kSendNvram, 135)).error, 0u);
    EXPECT_EQ(client_.run(Client::bulkOut(Bytes(50, 0))).bytes, 50u);
    EXPECT_EQ(client_.run(Client::resetPipe(kWriteDataPipe)).error, 0u);
    auto r = client_.command(newRead(dtc::kLamp, 5), {}, 5);
    EXPECT_EQ(r.statusByte(), 0);
    EXPECT_EQ(engine_.nvram(), NvramStore::defaults());
}

TEST_F(TransportTest, DataOutMayComeInSeveralWrites)
{
    Bytes block(22, 0);
    block[2] = 2;
    block[3] = 22;
    block[4] = 0x11;
    ASSERT_EQ(client_.sendCdb(newSend(dtc::kMatrix, 22)).error, 0u);
    EXPECT_EQ(client_.run(Client::bulkOut(Bytes(block.begin(), block.begin() + 10))).bytes, 10u);
    EXPECT_EQ(client_.run(Client::bulkOut(Bytes(block.begin() + 10, block.end()))).bytes, 12u);
    EXPECT_EQ(client_.run(Client::bulkIn(3)).data, (Bytes {0, 0, 0}));
    EXPECT_EQ(engine_.block(dtc::kMatrix), block);
}

TEST_F(TransportTest, ResetOfAnUnknownPipeIsAnInvalidParameter)
{
    EXPECT_EQ(client_.run(Client::resetPipe(7)).error, uint32_t(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(client_.run(Client::resetPipe(kEventPipe)).error, 0u);
}

/* Each violation counts, fails its transfer with a stall, and leaves the engine idle. */
TEST(TransportViolationTest, ViolationsAreCountedAndAbortTheCommand)
{
    struct Case {
        const char *name;
        Generation generation;
        std::function<uint32_t(Client &)> offend; /* answers the offending transfer's error */
    };
    const Case cases[] = {
        {"block while a command is open", Generation::New,
         [](Client &c) {
             c.sendCdb(newRead(dtc::kLamp, 5));
             return c.run(Client::controlOut(newCdb(opcode::kInquiryNew, 5))).error;
         }},
        {"bulk-out while idle on New", Generation::New,
         [](Client &c) { return c.run(Client::bulkOut(Bytes(10, 0))).error; }},
        {"control block of 10 bytes", Generation::New,
         [](Client &c) { return c.run(Client::controlOut(Bytes(10, 0))).error; }},
        {"other vendor request", Generation::New,
         [](Client &c) {
             auto r = Client::controlOut(newCdb(opcode::kInquiryNew, 5));
             r.bRequest = 5;
             return c.run(r).error;
         }},
        {"data-out beyond the announced length", Generation::New,
         [](Client &c) {
             c.sendCdb(newSend(dtc::kMatrix, 22));
             return c.run(Client::bulkOut(Bytes(23, 0))).error;
         }},
        {"classic block of 6 bytes", Generation::Classic,
         [](Client &c) { return c.run(Client::bulkOut(Bytes(6, 0))).error; }},
        {"classic block while a command is open", Generation::Classic,
         [](Client &c) {
             c.sendCdb(classicCdb(opcode::kInquiry, 5));
             return c.run(Client::bulkOut(Bytes(10, 0))).error;
         }},
        {"vendor request on classic", Generation::Classic,
         [](Client &c) { return c.run(Client::controlOut(newCdb(opcode::kInquiryNew))).error; }},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Engine engine(EngineOptions {tc.generation, {}, false});
        Client client(engine);
        EXPECT_EQ(tc.offend(client), uint32_t(ERROR_GEN_FAILURE));
        EXPECT_EQ(engine.violations(), 1u);
        /* idle again, with nothing of the aborted command left on bulk-in */
        auto r = tc.generation == Generation::New
            ? client.command(newRead(dtc::kLamp, 5), {}, 5)
            : client.command(classicReadSend(opcode::kRead, 0xA0, 0x0A0D, 1), {}, 1);
        EXPECT_EQ(r.statusByte(), 0);
        EXPECT_EQ(r.data.data.back(), 1); /* the lamp status, not a stale byte */
        EXPECT_EQ(engine.violations(), 1u);
    }
}

TEST_F(TransportTest, DisconnectFailsTransfersAndReconnectIsAPowerOnReset)
{
    PresenceRecorder presence(engine_);
    NvramRecord written = NvramStore::defaults();
    written[0] = 0x12;
    Bytes block {0, 0, 2, 0, 135, 0, 0x12};
    block.insert(block.end(), written.begin(), written.end());
    ASSERT_EQ(client_.command(newSend(dtc::kSendNvram, 135), block).statusByte(), 0);

    Transfer pending = client_.start(Client::bulkIn(5));
    engine_.unplug();
    EXPECT_EQ(pending.wait().error, uint32_t(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(client_.sendCdb(newCdb(opcode::kInquiryNew, 5)).error,
              uint32_t(ERROR_DEVICE_NOT_CONNECTED));
    uint64_t other = 0;
    EXPECT_EQ(engine_.connect(other), uint32_t(ERROR_FILE_NOT_FOUND));

    engine_.plug();
    /* the old connection stays dead; a new one works */
    EXPECT_EQ(client_.sendCdb(newCdb(opcode::kInquiryNew, 5)).error,
              uint32_t(ERROR_DEVICE_NOT_CONNECTED));
    Client fresh(engine_);
    auto r = fresh.command(newRead(dtc::kReadNvram, 133), {}, 133);
    ASSERT_EQ(r.data.bytes, 133u);
    EXPECT_EQ(r.data.data[5], 0x12); /* NVRAM survived */
    EXPECT_EQ(presence.changes(), (std::vector<bool> {false, true}));
}

TEST_F(TransportTest, TimedDisconnectComesBackByItself)
{
    PresenceRecorder presence(engine_);
    engine_.unplug(std::chrono::milliseconds(20), std::chrono::milliseconds(5));
    EXPECT_EQ(presence.waitFor(2), (std::vector<bool> {false, true}));
    EXPECT_TRUE(engine_.present());
}

TEST_F(TransportTest, TwoConnectionsShareTheOneEngine)
{
    Client other(engine_);
    /* the data go to whoever reads the pipe */
    ASSERT_EQ(client_.sendCdb(newRead(dtc::kLamp, 5)).error, 0u);
    EXPECT_EQ(other.run(Client::bulkIn(5)).data, (Bytes {0, 0, 0, 0, 1}));
    EXPECT_EQ(client_.run(Client::bulkIn(3)).data, (Bytes {0, 0, 0}));

    /* closing one connection ends only its own transfers */
    Transfer mine = client_.start(Client::bulkIn(5));
    Transfer theirs = other.start(Client::bulkIn(5));
    engine_.disconnect(other.connection());
    EXPECT_EQ(theirs.wait().error, uint32_t(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(mine.done());
    ASSERT_EQ(client_.sendCdb(newRead(dtc::kLamp, 5)).error, 0u);
    EXPECT_EQ(mine.wait().bytes, 5u);
    EXPECT_EQ(client_.run(Client::bulkIn(3)).bytes, 3u);
    /* a closed connection is unknown */
    EXPECT_EQ(other.run(Client::bulkIn(1)).error, uint32_t(ERROR_INVALID_HANDLE));
}

TEST_F(TransportTest, ButtonPressQueuesAnInterruptRecord)
{
    Transfer wait = client_.start(Client::interruptIn(16));
    EXPECT_FALSE(wait.done());
    engine_.pressButton({3, 5}, true, 7);
    Bytes expected(16, 0);
    expected[0] = 0xC2;
    expected[1] = 3;
    expected[2] = 5;
    expected[6] = 7;
    EXPECT_EQ(wait.wait().data, expected);
    /* a press with nobody waiting is kept for the next wait */
    engine_.pressButton({1}, false, 2);
    EXPECT_EQ(client_.run(Client::interruptIn(16)).data[0], 0x81);
}

TEST_F(TransportTest, StaleBytesAndEndlessStream)
{
    engine_.queueStaleBytes({1, 2, 3});
    EXPECT_EQ(client_.run(Client::bulkIn(1024)).data, (Bytes {1, 2, 3}));
    engine_.setEndlessStream(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client_.run(Client::bulkIn(1024)).data, Bytes(1024, 0x5A));
    engine_.setEndlessStream(false);
    Transfer idle = client_.start(Client::bulkIn(1024));
    EXPECT_FALSE(idle.done());
}

TEST(TransportLifetimeTest, DestroyingTheEngineEndsPendingTransfers)
{
    Transfer read, wait;
    {
        Engine engine;
        Client client(engine);
        read = client.start(Client::bulkIn(5));
        wait = client.start(Client::interruptIn(16));
    }
    EXPECT_EQ(read.wait().error, uint32_t(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(wait.wait().error, uint32_t(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(read.calls(), 1);
}

TEST_F(TransportTest, CompletionsRunOutsideTheEngineLock)
{
    /* a completion that calls back into the engine would deadlock under its lock */
    std::atomic<bool> reentered {false};
    engine_.submit(client_.connection(), 50, Client::bulkIn(5),
                   [&](uint32_t, uint32_t, std::span<const uint8_t>) {
                       (void)engine_.violations();
                       reentered = true;
                   });
    client_.sendCdb(newRead(dtc::kLamp, 5));
    EXPECT_TRUE(reentered);
    EXPECT_EQ(client_.run(Client::bulkIn(3)).bytes, 3u);
}

TEST(TransportThreadsTest, ConcurrentClientsKeepTheEngineConsistent)
{
    /* two clients, each running whole commands under a shared lock, as processes that share
     * the device with their own command lock do; a third thread presses buttons */
    Engine engine;
    std::mutex commandLock;
    std::atomic<int> failures {0};
    auto worker = [&] {
        Client client(engine);
        for (int i = 0; i < 50; ++i) {
            std::lock_guard lock(commandLock);
            auto r = client.command(newRead(dtc::kLamp, 5), {}, 5);
            if (r.statusByte() != 0 || r.data.bytes != 5)
                ++failures;
        }
    };
    Client buttons(engine);
    std::thread presser([&] {
        for (int i = 0; i < 50; ++i)
            engine.pressButton({uint8_t(i % 16)}, false, 1);
    });
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    presser.join();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(buttons.run(Client::interruptIn(16)).data[0], 0x81);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(engine.violations(), 0u);
    EXPECT_EQ(engine.commandLog().size(), 100u);
}

} // namespace
} // namespace sim::test
