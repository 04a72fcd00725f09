/*
 * The control language: parsing (answers and refusals) and each command's effect on the
 * engine.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "sim/engine/control.h"
#include "sim/engine/tests/engine_harness.h"

namespace sim::test {
namespace {

TEST(ControlTest, SheetsLoadAStackWithItsMarks)
{
    Engine engine;
    // Options apply to the 1-based sheets: duplex-lines sets front 5 and back 6 on all three,
    // "blank 2 back" only the second's back, "blank 3" both sides of the third, "multifeed 1 4"
    // and "jam 3 2" put line numbers on the first and third, "jam-before 2" marks the second.
    EXPECT_EQ(runControlCommand(engine,
                                "sheets 3 duplex-lines 5 6 blank 2 back blank 3 "
                                "multifeed 1 4 jam 3 2 jam-before 2"),
              "ok 3 sheets");
    auto feeder = engine.state().feeder;
    ASSERT_EQ(feeder.size(), 3u);
    Sheet first, second, third;
    first.frontLines = second.frontLines = third.frontLines = 5;
    first.backLines = second.backLines = third.backLines = 6;
    first.multifeedAtLine = 4;
    second.blankBack = true;
    second.jamBeforeFeed = true;
    third.blankFront = third.blankBack = true;
    third.jamAtLine = 2;
    EXPECT_EQ(feeder[0], first);
    EXPECT_EQ(feeder[1], second);
    EXPECT_EQ(feeder[2], third);
    // Loading a stack turns the default paper supply off.
    EXPECT_FALSE(engine.state().paper); /* the stack is all there is */
    // The answer counts the whole stack, so one more sheet on three gives 4.
    EXPECT_EQ(runControlCommand(engine, "sheets 1"), "ok 4 sheets");
}

TEST(ControlTest, AnswersOkOrTheReasonOfARefusal)
{
    // A command line and the prefix its answer must start with.
    struct Case {
        const char *line;
        const char *answer; /* the start of it */
    };
    // All cases share one engine, so order matters: each rule line adds to the same list, which is
    // why the counts run 1 to 9 until "rule clear" empties it.
    const Case cases[] = {
        {"", "error: empty line"},
        {"bogus", "error: unknown command 'bogus'"},
        {"rule 0xE3 * 1 check cover-open", "ok 1 rules"},
        {"rule 0xA8 0xA0 2 check 3 0x80 0x04", "ok 2 rules"},
        {"rule 0xA8 0xA0 0 hang data", "ok 3 rules"},
        {"rule 0xA8 * 1 disconnect mid-data 10 reconnect 50", "ok 4 rules"},
        {"rule 0xA8 * 1 delay 5", "ok 5 rules"},
        {"rule 0xA8 * 1 stall status", "ok 6 rules"},
        {"rule 0xA8 * 1 short-data 0", "ok 7 rules"},
        {"rule 0xA8 * 1 short-status 1", "ok 8 rules"},
        {"rule 0xA8 * 1 status 8", "ok 9 rules"},
        {"rule clear", "ok"},
        {"rule 0x1FF * 1 status 8", "error: bad opcode '0x1FF'"},
        {"rule 0xA8 * x status 8", "error: bad occurrence 'x'"},
        {"rule 0xA8 * 1 check 16 0 0", "error: bad sense key '16'"},
        {"rule 0xA8 * 1 hang forever", "error: unknown phase 'forever'"},
        {"rule 0xA8 * 1 explode", "error: unknown action 'explode'"},
        {"rule 0xA8 * 1 status", "error: missing status byte"},
        {"rule 0xA8 * 1 status 8 extra", "error: unexpected 'extra'"},
        {"condition jam on", "ok"},
        {"condition ready on", "error: unknown condition 'ready'"},
        {"condition jam maybe", "error: expected on or off, got 'maybe'"},
        {"condition clear", "ok"},
        {"not-ready 3", "ok"},
        {"not-ready -1", "error: bad count '-1'"},
        {"cover-open off", "ok"},
        {"lamp-warming 2", "ok"},
        {"calibration-sheet on", "ok"},
        {"calibration steps 4 polls 1", "ok"},
        {"paper off tray 0x10", "ok"},
        {"press 3,5 long 7", "ok"},
        {"press 3,x long 7", "error: bad button index 'x'"},
        {"press 3 hard 7", "error: expected short or long, got 'hard'"},
        {"inquiry set 0 6", "ok"},
        {"inquiry set 1000 6", "error: beyond the record"},
        {"inquiry size 100", "ok"},
        {"nvram head short size 100", "ok"},
        {"lcd strings 2 header 3", "ok"},
        {"firmware reboot on", "ok"},
        {"duplex 3 lines 16", "ok"},
        {"background dark", "ok"},
        {"sheets 2 lines 5", "ok 2 sheets"},
        {"sheets 1 blank 2", "error: bad sheet index '2'"},
        {"sheets 1 blank 0", "error: sheet indices start at 1"},
        {"sheets 1 crumpled", "error: unknown sheet option 'crumpled'"},
        {"sheets 1 multifeed 1", "error: missing line"},
        {"flatbed lines 7 blank", "ok"},
        {"flatbed blank lines 7", "error: unexpected 'lines'"},
        {"exif make off", "ok"},
        {"exif model off", "error: expected make"},
        {"stale 1 2 3", "ok"},
        {"stale", "error: missing byte"},
        {"stream off", "ok"},
        {"disconnect after 5 reconnect 10", "ok"},
        {"reconnect after 20", "ok"},
        {"reconnect soon", "error: unexpected 'soon'"},
        {"violations", "ok 0"},
        {"log clear", "ok"},
        {"log", "ok 0 commands"},
        {"help", "ok "},
    };
    Engine engine;
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.line);
        std::string answer = runControlCommand(engine, tc.line);
        // Only the prefix is compared, so "help" passes with any text after "ok ".
        EXPECT_EQ(answer.substr(0, std::strlen(tc.answer)), tc.answer) << answer;
    }
    // None of these lines, refused or not, may count as a protocol violation.
    EXPECT_EQ(engine.violations(), 0u);
}

TEST(ControlTest, CommandsReachTheEngine)
{
    Engine engine;
    Client client(engine);
    // Rule fields are opcode 0xA8, data type 0xA0, occurrence 1 and the action; the lamp read
    // below is the first match and ends with status 8 after its 5 data bytes, as the log line
    // checked later shows.
    EXPECT_EQ(runControlCommand(engine, "rule 0xA8 0xA0 1 status 8"), "ok 1 rules");
    EXPECT_EQ(client.command(newRead(dtc::kLamp, 5), {}, 5).statusByte(), 8);

    // The count is 1, not 2, once the first rule has fired.
    EXPECT_EQ(runControlCommand(engine, "rule 0xE3 * 1 check cover-open"), "ok 1 rules");
    client.command(newCdb(opcode::kInquiryNew, 5), {}, 5);
    // This REQUEST SENSE is answered with CHECK CONDITION (status 2); the cover-open sense it
    // leaves pending is what the next REQUEST SENSE returns.
    auto rs = client.command(newCdb(opcode::kRequestSenseNew, 44, 1), {}, 44);
    EXPECT_EQ(rs.statusByte(), 2);
    EXPECT_EQ(requestSenseNew(client), (KeyAscAscq {2, 0x80, 0x02}));

    EXPECT_EQ(runControlCommand(engine, "condition locked on"), "ok");
    // Passing 1 asks for the current condition rather than the pending sense; a condition set here
    // shows until "condition clear".
    EXPECT_EQ(requestSenseNew(client, 1), (KeyAscAscq {2, 0x15, 0x04}));
    EXPECT_EQ(runControlCommand(engine, "condition clear"), "ok");
    EXPECT_EQ(requestSenseNew(client, 1), (KeyAscAscq {0, 0, 0}));

    EXPECT_EQ(runControlCommand(engine, "press 3,5 long 7"), "ok");
    auto record = client.run(Client::interruptIn(16)).data;
    // The interrupt record carries 0xC2, the two button indices in bytes 1 and 2, and the number 7
    // in byte 6.
    EXPECT_EQ((Bytes {record[0], record[1], record[2], record[6]}), (Bytes {0xC2, 3, 5, 7}));

    EXPECT_EQ(runControlCommand(engine, "inquiry size 100"), "ok");
    // The announced inquiry size is the big-endian 16-bit value at bytes 3-4 of the 5-byte head.
    EXPECT_EQ(be16(client.command(newCdb(opcode::kInquiryNew, 5), {}, 5).data.data, 3), 100u);

    EXPECT_EQ(runControlCommand(engine, "stale 9 8"), "ok");
    // The scripted stale bytes come back on the next bulk-in, only those 2 although 10 were asked
    // for.
    EXPECT_EQ(client.run(Client::bulkIn(10)).data, (Bytes {9, 8}));

    std::string log = runControlCommand(engine, "log");
    // Seven commands: the lamp read, two inquiries, the REQUEST SENSE the rule hit and three
    // requestSenseNew calls; the interrupt and bulk-in transfers do not count. "ok 7 commands", a
    // newline and "op" are 16 characters.
    EXPECT_EQ(log.substr(0, 16), "ok 7 commands\nop");
    EXPECT_NE(log.find("op=0xA8 type=0x00A0 len=5 data=5 status=8"), std::string::npos) << log;
    EXPECT_EQ(runControlCommand(engine, "log clear"), "ok");
    EXPECT_TRUE(engine.commandLog().empty());

    EXPECT_EQ(runControlCommand(engine, "disconnect reconnect 10"), "ok");
    // The disconnect takes effect at once: the engine is absent straight after the answer.
    EXPECT_FALSE(engine.present());
    EXPECT_EQ(runControlCommand(engine, "violations"), "ok 0");
}

TEST(ControlTest, ViolationCounterIsReported)
{
    Engine engine;
    Client client(engine);
    // Four zero bytes sent bulk-out raise the violation counter to 1.
    client.run(Client::bulkOut(Bytes(4, 0)));
    EXPECT_EQ(runControlCommand(engine, "violations"), "ok 1");
}

} // namespace
} // namespace sim::test
