/*
 * Fault injection: rule matching by opcode, data type and occurrence, and every action in
 * the phase it aims at.
 */
#include <algorithm>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "sim/engine/tests/engine_harness.h"

namespace sim::test {
namespace {

// Builds an Action from its kind, the phase it targets and a value whose meaning depends on the
// kind, such as a status byte, a byte count or a delay. Phase defaults to Command and value to 0,
// so act(Kind::Delay) is a zero delay.
Action act(Action::Kind kind, Phase phase = Phase::Command, uint32_t value = 0)
{
    Action a;
    a.kind = kind;
    a.phase = phase;
    a.value = value;
    return a;
}

// A rule that matches only New READ commands for the lamp data type. Occurrence 1 fires on the
// first such command. As OccurrencesCountAmongMatchingCommandsOnly shows, 2 fires on the second,
// and 0 fires on every match without being spent.
InjectionRule lampRule(Action action, uint32_t occurrence = 1)
{
    InjectionRule r;
    r.opcode = opcode::kReadNew;
    r.dataType = dtc::kLamp;
    r.occurrence = occurrence;
    r.action = action;
    return r;
}

// Marks a case whose phase never ran, so the table loop skips that phase's checks. It differs from
// the 0xFFFFFFFF that Transfer::wait returns on a timeout.
constexpr uint32_t kNoPhase = 0xFFFFFFFE; /* the phase was not reached */

/* What each action does to a 5-byte READ (lamp status) as a driver runs it, and what the
 * command log shows of it: the status only once the whole status packet was read, the data
 * bytes the client took. */
TEST(InjectionActionTest, ActionsOnAReadCommand)
{
    using Kind = Action::Kind;
    // The Check action also needs its sense set. InjectedCheckReplacesTheCommandAndSetsTheSense
    // shows that the next REQUEST SENSE reports this sense.
    Action check = act(Kind::Check);
    check.sense = makeSense(2, 0x80, 0x02);
    // loggedStatus -1 means the command log holds no status. The status field is the three-byte
    // status packet the client read.
    struct Case {
        const char *name;
        Action action;
        uint32_t cdbError;
        uint32_t dataError, dataBytes;
        uint32_t statusError;
        Bytes status;
        int loggedStatus;
        uint32_t loggedBytes;
    };
    // "none" uses a zero delay so that a rule still matches and is spent while changing nothing.
    // In "check", one byte comes back in the data phase and the status byte is 2. In "short
    // status", only one status byte arrives, so the log keeps -1 even though the client got a
    // status.
    const Case cases[] = {
        {"none", act(Kind::Delay, Phase::Command, 0), 0, 0, 5, 0, {0, 0, 0}, 0, 5},
        {"check", check, 0, 0, 1, 0, {0, 0, 2}, 2, 1},
        {"status byte 8", act(Kind::StatusByte, Phase::Status, 8), 0, 0, 5, 0, {0, 0, 8}, 8, 5},
        {"short data", act(Kind::ShortData, Phase::Data, 2), 0, 0, 2, 0, {0, 0, 0}, 0, 2},
        {"zero-length data", act(Kind::ShortData, Phase::Data, 0), 0, 0, 0, 0, {0, 0, 0}, 0, 0},
        {"short status", act(Kind::ShortStatus, Phase::Status, 1), 0, 0, 5, 0, {0}, -1, 5},
        {"stall command",
         act(Kind::Stall, Phase::Command),
         ERROR_GEN_FAILURE,
         kNoPhase,
         0,
         kNoPhase,
         {},
         -1,
         0},
        {"stall data", act(Kind::Stall, Phase::Data), 0, ERROR_GEN_FAILURE, 0, kNoPhase, {}, -1, 0},
        {"stall status", act(Kind::Stall, Phase::Status), 0, 0, 5, ERROR_GEN_FAILURE, {}, -1, 5},
    };
    // Each case gets a fresh engine and client, so rules, the command log and the violation count
    // start empty.
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Engine engine;
        Client client(engine);
        engine.addRule(lampRule(tc.action));
        auto r = client.command(newRead(dtc::kLamp, 5), {}, 5);
        EXPECT_EQ(r.cdb.error, tc.cdbError);
        // When a phase is not reached, Client::command leaves that Result default-constructed, so
        // there is nothing meaningful to compare.
        if (tc.dataError != kNoPhase) {
            EXPECT_EQ(r.data.error, tc.dataError);
            EXPECT_EQ(r.data.bytes, tc.dataBytes);
        }
        if (tc.statusError != kNoPhase) {
            EXPECT_EQ(r.status.error, tc.statusError);
            EXPECT_EQ(r.status.data, tc.status);
        }
        // Each case runs exactly one command before the follow-up, so the single log entry belongs
        // to the injected command.
        ASSERT_EQ(engine.commandLog().size(), 1u);
        EXPECT_EQ(engine.commandLog()[0].status, tc.loggedStatus);
        EXPECT_EQ(engine.commandLog()[0].dataBytes, tc.loggedBytes);
        /* the rule is spent, the engine idle (after the resets a driver makes on failure) */
        client.run(Client::resetPipe(kReadDataPipe));
        auto next = client.command(newRead(dtc::kLamp, 5), {}, 5);
        EXPECT_EQ(next.data.data, (Bytes {0, 0, 0, 0, 1}));
        EXPECT_EQ(next.statusByte(), 0);
        EXPECT_EQ(engine.violations(), 0u);
    }
}

// Check replaces execution, not the transfers. The 135 data bytes are still accepted, but the
// NVRAM keeps its defaults and the status byte is 2.
TEST(InjectionActionTest, InjectedCheckReplacesTheCommandAndSetsTheSense)
{
    Engine engine;
    Client client(engine);
    InjectionRule r;
    r.opcode = opcode::kSendNew;
    r.dataType = dtc::kSendNvram;
    r.action = act(Action::Kind::Check);
    r.action.sense = makeSense(4, 0x44, 0x03);
    engine.addRule(r);
    // A 135-byte block filled with 0xEE, whose first seven bytes are then overwritten with the
    // head.
    Bytes block(135, 0xEE);
    const uint8_t head[] = {0, 0, 2, 0, 135, 0, 0x12};
    std::copy(std::begin(head), std::end(head), block.begin());
    auto res = client.command(newSend(dtc::kSendNvram, 135), block);
    EXPECT_EQ(res.data.bytes, 135u); /* the data phase ran */
    EXPECT_EQ(res.statusByte(), 2);
    EXPECT_EQ(engine.nvram(), NvramStore::defaults()); /* but nothing was written */
    EXPECT_EQ(requestSenseNew(client), (KeyAscAscq {4, 0x44, 0x03}));
    EXPECT_EQ(engine.violations(), 0u);
}

// The lamp rule's occurrence counts only lamp READs, so the button-status read before it does not
// advance it. The inquiry rule has occurrence 0 and no data type set, so it fires on every
// inquiry.
TEST(InjectionRuleTest, OccurrencesCountAmongMatchingCommandsOnly)
{
    Engine engine;
    Client client(engine);
    engine.addRule(lampRule(act(Action::Kind::StatusByte, Phase::Status, 8), 2));
    Action every = act(Action::Kind::StatusByte, Phase::Status, 9);
    InjectionRule anyType;
    anyType.opcode = opcode::kInquiryNew;
    anyType.occurrence = 0;
    anyType.action = every;
    engine.addRule(anyType);

    // Runs a command with no out data and reads the status byte, which is 8 or 9 only when a rule
    // fired.
    auto status = [&](Bytes cdb, uint32_t in) { return client.command(cdb, {}, in).statusByte(); };
    EXPECT_EQ(status(newRead(dtc::kButtonStatus, 20), 20), 0); /* other type: not counted */
    EXPECT_EQ(status(newRead(dtc::kLamp, 5), 5), 0);
    EXPECT_EQ(status(newRead(dtc::kLamp, 5), 5), 8);
    EXPECT_EQ(status(newRead(dtc::kLamp, 5), 5), 0); /* spent */
    EXPECT_EQ(status(newCdb(opcode::kInquiryNew, 5), 5), 9);
    EXPECT_EQ(status(newCdb(opcode::kInquiryNew, 5), 5), 9); /* every time */
    // Only the unspent every-time inquiry rule is left. clearRules removes it, and the next
    // inquiry reports status 0.
    EXPECT_EQ(engine.ruleCount(), 1u);
    engine.clearRules();
    EXPECT_EQ(status(newCdb(opcode::kInquiryNew, 5), 5), 0);
    EXPECT_EQ(engine.violations(), 0u);
}

// A Hang never completes by itself: only cancel ends the pending transfer, with
// ERROR_OPERATION_ABORTED. For the command phase, the control transfer itself hangs, so it is
// started rather than run.
TEST(InjectionActionTest, HangsEndOnlyByCancel)
{
    struct Case {
        const char *name;
        Phase phase;
    };
    for (const auto &tc : {Case {"command", Phase::Command}, Case {"data", Phase::Data},
                           Case {"status", Phase::Status}}) {
        SCOPED_TRACE(tc.name);
        Engine engine;
        Client client(engine);
        engine.addRule(lampRule(act(Action::Kind::Hang, tc.phase)));
        uint64_t id = 0;
        Transfer hung;
        if (tc.phase == Phase::Command) {
            hung = client.start(Client::controlOut(newRead(dtc::kLamp, 5)), &id);
        } else {
            ASSERT_EQ(client.sendCdb(newRead(dtc::kLamp, 5)).error, 0u);
            // To reach the status phase the five data bytes are read first, and the pending
            // transfer is then the three-byte status read. In the data phase, the five-byte data
            // read itself hangs.
            if (tc.phase == Phase::Status) {
                EXPECT_EQ(client.run(Client::bulkIn(5)).bytes, 5u);
            }
            hung = client.start(Client::bulkIn(tc.phase == Phase::Data ? 5 : 3), &id);
        }
        EXPECT_FALSE(hung.done());
        engine.cancel(client.connection(), id);
        EXPECT_EQ(hung.wait().error, uint32_t(ERROR_OPERATION_ABORTED));
        /* the log shows no status, and only the data that went out */
        ASSERT_EQ(engine.commandLog().size(), 1u);
        // A cancelled command logs no status. Its data count is 5 only when the data phase
        // finished before the status hang.
        EXPECT_EQ(engine.commandLog()[0].status, -1);
        EXPECT_EQ(engine.commandLog()[0].dataBytes, tc.phase == Phase::Status ? 5u : 0u);
        /* the driver's recovery: reset both pipes, then the next command works */
        client.run(Client::resetPipe(kReadDataPipe));
        client.run(Client::resetPipe(kWriteDataPipe));
        EXPECT_EQ(client.command(newRead(dtc::kLamp, 5), {}, 5).statusByte(), 0);
        EXPECT_EQ(engine.violations(), 0u);
    }
}

// A Hang with no data type set matches any New SEND. The 22-byte bulk-out transfer stays pending
// until cancel, and the log records none of its bytes.
TEST(InjectionActionTest, HangInTheDataOutPhase)
{
    Engine engine;
    Client client(engine);
    InjectionRule r;
    r.opcode = opcode::kSendNew;
    r.action = act(Action::Kind::Hang, Phase::Data);
    engine.addRule(r);
    ASSERT_EQ(client.sendCdb(newSend(dtc::kMatrix, 22)).error, 0u);
    uint64_t id = 0;
    Transfer write = client.start(Client::bulkOut(Bytes(22, 0)), &id);
    EXPECT_FALSE(write.done());
    engine.cancel(client.connection(), id);
    EXPECT_EQ(write.wait().error, uint32_t(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(engine.commandLog().back().status, -1);
    EXPECT_EQ(engine.commandLog().back().dataBytes, 0u);
    client.run(Client::resetPipe(kWriteDataPipe));
    EXPECT_EQ(client.command(newRead(dtc::kLamp, 5), {}, 5).statusByte(), 0);
    EXPECT_EQ(engine.violations(), 0u);
}

// The first delay holds back the answer, so the bulk-in data read stays pending until it is
// cancelled. The read pipe is then reset, and the spent rule leaves room for the second, short
// delay.
TEST(InjectionActionTest, DelayedAnswerArrivesLater)
{
    Engine engine;
    Client client(engine);
    /* a delay far beyond the test: the answer is not there, and a cancel ends the wait */
    engine.addRule(lampRule(act(Action::Kind::Delay, Phase::Command, 600000)));
    ASSERT_EQ(client.sendCdb(newRead(dtc::kLamp, 5)).error, 0u);
    uint64_t id = 0;
    Transfer waiting = client.start(Client::bulkIn(5), &id);
    EXPECT_FALSE(waiting.done());
    engine.cancel(client.connection(), id);
    EXPECT_EQ(waiting.wait().error, uint32_t(ERROR_OPERATION_ABORTED));
    client.run(Client::resetPipe(kReadDataPipe));

    /* a short delay: the answer comes by itself */
    engine.addRule(lampRule(act(Action::Kind::Delay, Phase::Command, 20)));
    auto r = client.command(newRead(dtc::kLamp, 5), {}, 5);
    EXPECT_EQ(r.data.data, (Bytes {0, 0, 0, 0, 1}));
    EXPECT_EQ(r.statusByte(), 0);
    EXPECT_EQ(engine.violations(), 0u);
}

// The client resets the read pipe before the delayed inquiry answers, then sleeps past the delay.
// The late answer must not land in the next command's data. The log keeps the inquiry with no
// status and no data bytes.
TEST(InjectionActionTest, DelayedAnswerOfAnEndedCommandNeverArrives)
{
    Engine engine;
    Client client(engine);
    InjectionRule r;
    r.opcode = opcode::kInquiryNew;
    r.action = act(Action::Kind::Delay, Phase::Command, 30);
    engine.addRule(r);
    ASSERT_EQ(client.sendCdb(newCdb(opcode::kInquiryNew, 5)).error, 0u);
    client.run(Client::resetPipe(kReadDataPipe)); /* the client gave up on it */
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); /* past the delay */
    auto next = client.command(newRead(dtc::kLamp, 5), {}, 5);
    EXPECT_EQ(next.data.data, (Bytes {0, 0, 0, 0, 1})); /* not the inquiry head */
    EXPECT_EQ(next.statusByte(), 0);
    const std::vector<CommandRecord> log = engine.commandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].status, -1) << "the inquiry never answered";
    EXPECT_EQ(log[0].dataBytes, 0u);
    EXPECT_EQ(log[1].status, 0);
    EXPECT_EQ(engine.violations(), 0u);
}

// With midData, value 2 lets two data bytes through before the device drops, and the status read
// fails with ERROR_DEVICE_NOT_CONNECTED. Otherwise the command phase fails. In both cases,
// presence goes false and then true after reconnectMs.
TEST(InjectionActionTest, DisconnectNowOrInMidData)
{
    for (bool midData : {false, true}) {
        SCOPED_TRACE(midData ? "mid-data" : "now");
        Engine engine;
        PresenceRecorder presence(engine);
        Client client(engine);
        Action a = act(Action::Kind::Disconnect, midData ? Phase::Data : Phase::Command, 2);
        a.midData = midData;
        a.reconnectMs = 10;
        engine.addRule(lampRule(a));
        auto r = client.command(newRead(dtc::kLamp, 5), {}, 5);
        if (midData) {
            EXPECT_EQ(r.cdb.error, 0u);
            EXPECT_EQ(r.data.bytes, 2u);
            EXPECT_EQ(r.status.error, uint32_t(ERROR_DEVICE_NOT_CONNECTED));
        } else {
            EXPECT_EQ(r.cdb.error, uint32_t(ERROR_DEVICE_NOT_CONNECTED));
        }
        EXPECT_EQ(presence.waitFor(2), (std::vector<bool> {false, true}));
        // The test opens a new Client, and so a new connection, after the reconnect before running
        // the next command.
        Client again(engine);
        EXPECT_EQ(again.command(newRead(dtc::kLamp, 5), {}, 5).statusByte(), 0);
        EXPECT_EQ(engine.violations(), 0u);
    }
}

// ShortData on a write accepts only 100 of the 135 bytes. The short block ends with status 2 and
// the sense 5/1A/00.
TEST(InjectionActionTest, ShortDataOnAWriteEndsTheDataPhase)
{
    Engine engine;
    Client client(engine);
    InjectionRule r;
    r.opcode = opcode::kSendNew;
    r.dataType = dtc::kSendNvram;
    r.action = act(Action::Kind::ShortData, Phase::Data, 100);
    engine.addRule(r);
    Bytes block {0, 0, 2, 0, 135, 0, 0x12};
    block.resize(135, 0);
    auto res = client.command(newSend(dtc::kSendNvram, 135), block);
    EXPECT_EQ(res.data.bytes, 100u);
    EXPECT_EQ(res.statusByte(), 2); /* the block arrived short */
    EXPECT_EQ(requestSenseNew(client), (KeyAscAscq {5, 0x1A, 0x00}));
    EXPECT_EQ(engine.violations(), 0u);
}

// editState grows or shrinks the inquiry data and writes its size big-endian into bytes 3 and 4,
// which be16 reads back from the five-byte head.
TEST(InjectionScenarioTest, MalformedInquirySizes)
{
    for (uint32_t size : {100u, 300u}) {
        SCOPED_TRACE(size);
        Engine engine;
        Client client(engine);
        engine.editState([&](ScannerState &s) {
            s.inquiry.resize(size, 0);
            s.inquiry[3] = uint8_t(size >> 8);
            s.inquiry[4] = uint8_t(size);
        });
        auto head = client.command(newCdb(opcode::kInquiryNew, 5), {}, 5);
        EXPECT_EQ(be16(head.data.data, 3), size);
        /* one length byte: the driver can ask size mod 256 at most */
        auto r = client.command(newCdb(opcode::kInquiryNew, uint8_t(size)), {}, 255);
        EXPECT_EQ(r.data.bytes, size % 256);
        EXPECT_EQ(engine.violations(), 0u);
    }
}

} // namespace
} // namespace sim::test
