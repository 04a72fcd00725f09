/*
 * The readiness, sense, identification, media, unit-control and window commands of both
 * generations against a scripted fake device: their CDBs and data blocks, how they read the
 * answers, and the codes they leave.
 */
#include <functional>

#include "platform/base/winerror.h"

#include "scanlld/sorrel/tests/SorrelFakeScanner.h"

namespace sorrel_test {
namespace {

using Unit = FakeScanner;
using Command = std::function<BOOL(CSorrelInterface &)>;

TEST_F(Unit, CommandsWithoutDataSendTheirCdbAndLogEntryAndExit)
{
    // Each case names a command that moves no data and the bytes its CDB must carry. An empty
    // extraLine means no further log line is checked for that command.
    struct Case {
        bool newGeneration;
        Command command;
        Bytes cdb;
        std::u16string name;
        std::u16string extraLine;
    };
    // ResetUnit shares opcode 0x00 with TestUnitReady and differs only by 0x01 in byte 5. Scan
    // takes no argument but still sends 0x80 in byte 5. The new-generation forms carry the control
    // byte in the last of twelve bytes, e.g. ReserveUnitNew(2) ends in 2 at index 11, where the
    // classic ReserveUnit puts it at index 5.
    const Case cases[] = {
        {false,
         [](CSorrelInterface &u) { return u.TestUnitReady(); },
         {0x00},
         u"TestUnitReady",
         u""},
        {false,
         [](CSorrelInterface &u) { return u.ReserveUnit(2); },
         {0x16, 0, 0, 0, 0, 2},
         u"ReserveUnit",
         u"Control: 0x02"},
        {true,
         [](CSorrelInterface &u) { return u.ReserveUnitNew(2); },
         {0xE6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
         u"ReserveUnit",
         u"Control: 0x02"},
        {false,
         [](CSorrelInterface &u) { return u.ReleaseUnit(1); },
         {0x17, 0, 0, 0, 0, 1},
         u"ReleaseUnit",
         u"Control: 0x01"},
        {true,
         [](CSorrelInterface &u) { return u.ReleaseUnitNew(0x80); },
         {0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
         u"ReleaseUnit",
         u"Control: 0x80"},
        {false,
         [](CSorrelInterface &u) { return u.Scan(); },
         {0x1B, 0, 0, 0, 0, 0x80},
         u"Scan",
         u""},
        {false,
         [](CSorrelInterface &u) { return u.ObjectPosition(); },
         {0x31},
         u"ObjectPosition",
         u"Position: 0x00"},
        {false,
         [](CSorrelInterface &u) { return u.ResetUnit(); },
         {0x00, 0, 0, 0, 0, 0x01},
         u"Reset Unit",
         u""},
        {true,
         [](CSorrelInterface &u) { return u.ResetFWNew(); },
         {0xFF},
         u"ResetFWNew",
         u"Detected no data condition and incorrect direction flag, correcting"},
    };
    // The log sink is cleared for each case, so lines() sees only this command's log. commands()
    // keeps growing across cases, so the count taken before the call is what proves exactly one
    // CDB went out.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        sink_->clear();
        // The cases mix both generations, so the protocol is switched per case rather than once
        // for the test.
        unit_.SetNewProtocol(c.newGeneration);
        const size_t before = commands().size();
        commandWithStatus(0);
        EXPECT_TRUE(c.command(unit_));
        ASSERT_EQ(commands().size(), before + 1);
        EXPECT_EQ(commands().back(), wire(c.cdb));
        const std::vector<std::u16string> all = lines();
        ASSERT_FALSE(all.empty());
        // A prefix match is used because an entry line may carry more after "Entered";
        // TestUnitReadyNew, for instance, logs "TestUnitReady Entered." with a full stop.
        EXPECT_TRUE(all.front().starts_with(c.name + u" Entered"));
        EXPECT_EQ(all.back(), c.name + u" Exit. [TRUE]");
        if (!c.extraLine.empty()) {
            EXPECT_TRUE(logged(c.extraLine));
        }
    }
}

// Besides its CDB, Scan writes its preview and quality settings to the interface-data log; here
// preview reads FALSE and quality TRUE.
TEST_F(Unit, ScanDumpsItsSettings)
{
    commandWithStatus(0);
    EXPECT_TRUE(unit_.Scan());
    EXPECT_TRUE(logged(u"Preview: [FALSE]\nQuality: [TRUE]\n", kInterfaceData));
}

// On the new generation, ReleaseUnitAuto with control 1 sends a release with control 1 and then a
// second one with control 2. If the first fails, the second is never sent and the result is FALSE.
// Control 0, or the classic generation, sends a single release.
TEST_F(Unit, ReleaseUnitAutoEndsTheJobAfterAnAbortOnNew)
{
    struct Case {
        const char *name;
        bool newGeneration;
        BYTE control;
        bool firstFails;
        std::vector<Bytes> cdbs;
        BOOL result;
    };
    const Case cases[] = {
        {"New abort",
         true,
         1,
         false,
         {{0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
         TRUE},
        {"New abort failing", true, 1, true, {{0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, FALSE},
        {"New page end", true, 0, false, {{0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, TRUE},
        {"classic abort", false, 1, false, {{0x17, 0, 0, 0, 0, 1, 0, 0, 0, 0}}, TRUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unit_.SetNewProtocol(c.newGeneration);
        const size_t before = commands().size();
        // A failing case scripts only the failure. Otherwise one status 0 is scripted per expected
        // CDB, so the two-step abort finds an answer for both commands.
        if (c.firstFails) {
            fake_->script(FakeOp::Control, FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED));
        } else {
            for (size_t i = 0; i < c.cdbs.size(); ++i)
                commandWithStatus(0);
        }
        EXPECT_EQ(unit_.ReleaseUnitAuto(c.control), c.result);
        const std::vector<Bytes> sent = commands();
        // Only this case's commands are compared, sliced from the count taken before the call.
        EXPECT_EQ(std::vector<Bytes>(sent.begin() + before, sent.end()), c.cdbs);
    }
}

// ObjectPositionNew logs "Function not supported" and returns TRUE without sending a single
// command.
TEST_F(Unit, ObjectPositionNewSendsNothing)
{
    useNew();
    EXPECT_TRUE(unit_.ObjectPositionNew());
    EXPECT_EQ(lines(),
              (std::vector<std::u16string> {u"ObjectPosition Entered", u"Function not supported",
                                            u"ObjectPosition Exit. [TRUE]"}));
    EXPECT_TRUE(commands().empty());
}

// TestUnitReadyNew sends one sense command (0xE3, length 44 in byte 10, 1 in byte 11) and judges
// readiness from the sense it reads. Key 0 means ready, even with ASC 0x80/ASCQ 0x03, which still
// leaves SR_ERR_NO_DOCUMENT. Key 6 is not ready but leaves SR_ERR_OK. A transport failure gives
// LLD_ERR_CANNOT_CONNECT, except WAIT_TIMEOUT, which gives LLD_ERR_TIMEOUT.
TEST_F(Unit, TestUnitReadyNewJudgesTheCurrentSense)
{
    struct Case {
        const char *name;
        std::function<void(Unit &)> script;
        BOOL ready;
        int error;
    };
    // The factory returns a script step that answers one sense command with a new-format block
    // holding the given key, ASC and ASCQ.
    const auto sense = [](BYTE key, BYTE asc, BYTE ascq) {
        return [=](Unit &t) { t.readCommand(newSenseBlock(key, asc, ascq)); };
    };
    // The command is accepted, then the bulk-in read fails with the given code, and two pipe
    // resets are scripted for the recovery that follows the failure.
    const auto dataPhaseFails = [](DWORD error) {
        return [=](Unit &t) {
            t.acceptCommand();
            t.fake_->script(FakeOp::BulkIn, FakeStep::fail(error));
            t.pipeResets(2);
        };
    };
    const Case cases[] = {
        {"ready", sense(0, 0, 0), TRUE, SR_ERR_NO_SENSE},
        {"not ready", sense(2, 0, 0), FALSE, SR_ERR_NOT_READY},
        {"key 0 with a code", sense(0, 0x80, 0x03), TRUE, SR_ERR_NO_DOCUMENT},
        {"unit attention", sense(6, 0, 0), FALSE, SR_ERR_OK},
        {"cover open", sense(2, 0x80, 0x02), FALSE, SR_ERR_ADF_COVER_OPEN},
        {"lost in the command phase",
         [](Unit &t) {
             // A failed control transfer loses the command before any data phase, yet it still
             // counts as the one command sent.
             t.fake_->script(FakeOp::Control, FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED));
         },
         FALSE, LLD_ERR_CANNOT_CONNECT},
        {"unclassified failure", dataPhaseFails(ERROR_OPERATION_ABORTED), FALSE,
         LLD_ERR_CANNOT_CONNECT},
        {"time-out", dataPhaseFails(WAIT_TIMEOUT), FALSE, LLD_ERR_TIMEOUT},
    };
    useNew();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink_->clear();
        const size_t before = commands().size();
        c.script(*this);
        EXPECT_EQ(unit_.TestUnitReadyNew(), c.ready);
        EXPECT_EQ(unit_.LastError(), c.error);
        // m_bInSense has to be back at 0 on every path, failing ones included.
        EXPECT_EQ(unit_.m_bInSense, 0);
        ASSERT_EQ(commands().size(), before + 1);
        EXPECT_EQ(commands().back(), wire({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1}));
        EXPECT_EQ(lines().front(), u"TestUnitReady Entered.");
        // Unlike the data-less commands above, TestUnitReadyNew logs no "Exit" line in any case.
        for (const std::u16string &line : lines())
            EXPECT_FALSE(line.starts_with(u"TestUnitReady Exit"));
    }
}

// A time-out in the data phase makes WaitForUnitReady give up after one command with
// LLD_ERR_TIMEOUT instead of retrying. The caller's time-out of 1234 is put back afterwards.
TEST_F(Unit, WaitForUnitReadyStopsAtATimeOut)
{
    useNew();
    unit_.SetTimeout(1234);
    acceptCommand();
    fake_->script(FakeOp::BulkIn, FakeStep::fail(WAIT_TIMEOUT));
    pipeResets(2);
    EXPECT_EQ(unit_.WaitForUnitReady(), LLD_ERR_TIMEOUT);
    EXPECT_EQ(commands().size(), 1u);
    EXPECT_EQ(unit_.Timeout(), 1234u);
    /* The pipe resets after the time-out wait the short time-out of an engine that does not
     * answer. */
    EXPECT_EQ(deviceLines(u"Timeout set to"),
              (std::vector<std::u16string> {u"Timeout set to 3000 ms", u"Timeout set to 1000 ms"}));
    // Because the engine did not answer within the time-out, the unit marks it silent.
    EXPECT_TRUE(unit_.EngineSilent());
}

// On the classic generation, each attempt is a TEST UNIT READY answered with status 2, followed by
// a sense read with key 2 and ASC 0x80. Ten such attempts make 20 commands, after which
// SR_ERR_BUSY is returned and the caller's time-out is restored.
TEST_F(Unit, WaitForUnitReadyTriesTenTimesAgainstADeviceNeverReady)
{
    unit_.SetTimeout(1234);
    for (int i = 0; i < 10; ++i) {
        // Status 2 is the CHECK CONDITION status, so each attempt is followed by a sense read.
        commandWithStatus(2);
        readCommand(classicSense(2, 0x80, 0x00));
    }
    EXPECT_EQ(unit_.WaitForUnitReady(), SR_ERR_BUSY);
    EXPECT_EQ(commands().size(), 20u);
    EXPECT_EQ(commands().front(), wire({0x00}));
    EXPECT_EQ(unit_.Timeout(), 1234u);
}

// On the new generation, each attempt is a single sense command. The two not-ready answers are
// retried, and the first key-0 answer ends the wait with 0 after three commands. The time-out
// reads 5000 ms afterwards.
TEST_F(Unit, WaitForUnitReadyEndsAtTheFirstReadyAnswer)
{
    useNew();
    readCommand(newSenseBlock(2, 0, 0));
    readCommand(newSenseBlock(2, 0x80, 0));
    readCommand(newSenseBlock(0, 0, 0));
    EXPECT_EQ(unit_.WaitForUnitReady(), 0);
    EXPECT_EQ(commands().size(), 3u);
    EXPECT_EQ(unit_.Timeout(), 5000u);
}

// The extended flag selects a sense length of 32 rather than 22, and that length goes in CDB byte
// 4.
TEST_F(Unit, ClassicRequestSenseAsksTheFormatsLengthAndConvertsToHostOrder)
{
    for (BYTE extended : {0, 1}) {
        SCOPED_TRACE(int(extended));
        sink_->clear();
        unit_.SetExtendedFormat(extended);
        const BYTE length = extended ? 32 : 22;
        Bytes answer = classicSense(3, 0x80, 0x04, length);
        // Bytes 5 and 6 of the answer, 0x03 and 0xE8, must come back as InfoBytes 1000 (0x03E8),
        // which shows the value is read most-significant byte first and converted to host order.
        answer[5] = 0x03;
        answer[6] = 0xE8;
        readCommand(answer);
        SorrelSenseData sense;
        EXPECT_TRUE(unit_.RequestSense(sense));
        EXPECT_EQ(commands().back(), wire({0x03, 0, 0, 0, length, 0}));
        EXPECT_EQ(sense.get(SorrelSenseData::InfoBytes), 1000u);
        EXPECT_EQ(sense.get(SorrelSenseData::ASCQ), 0x04);
        EXPECT_EQ(unit_.m_bInSense, 0);
        // The converted sense is dumped to the interface-data log, and that dump is the last line
        // there.
        EXPECT_EQ(lines(kInterfaceData).back(), sense.Dump());
        EXPECT_EQ(lines().back(), u"RequestSense Exit. [TRUE]");
    }
}

// The block is cut to nine bytes, so the information field never arrives. The value 0x10 placed in
// byte 12 before truncation must not appear, and the preset 0xEEEEEEEE in InfoBytes must come back
// as 0. With TRUE as the second argument, the CDB ends in 0, where TestUnitReadyNew's sense
// command ends in 1.
TEST_F(Unit, NewRequestSenseTakesOnlyTheBytesThatArrived)
{
    useNew();
    Bytes block = newSenseBlock(3, 0x80, 0x21);
    block[12] = 0x10; /* information, bytes 9-12, did not arrive */
    block.resize(9);
    readCommand(block);
    SorrelSenseData sense;
    sense.set(SorrelSenseData::InfoBytes, DWORD {0xEEEEEEEE});
    EXPECT_TRUE(unit_.RequestSenseNew(sense, TRUE));
    EXPECT_EQ(commands().back(), wire({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0}));
    EXPECT_EQ(sense.get(SorrelSenseData::ASCQ), 0x21);
    EXPECT_EQ(sense.get(SorrelSenseData::InfoBytes), 0u);
    EXPECT_EQ(unit_.m_bInSense, 0);
}

// MediaCheck puts the check type (3) in CDB byte 3, asks for one byte in byte 4, and stores that
// byte as the ADF status.
TEST_F(Unit, ClassicMediaCheckReadsOneStatusByte)
{
    readCommand({0x11});
    BYTE status = 0;
    EXPECT_TRUE(unit_.MediaCheck(&status, 3));
    EXPECT_EQ(status, 0x11);
    EXPECT_EQ(commands().back(), wire({0x08, 0, 0, 3, 1, 0}));
    EXPECT_TRUE(logged(u"Check Type: 0x03"));
    EXPECT_TRUE(logged(u"ADF Status : 0x11"));

    // When the write of the CDB fails, MediaCheck returns FALSE and leaves the caller's status
    // byte at 0x77.
    status = 0x77;
    fake_->script(FakeOp::BulkOut, FakeStep::fail(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(unit_.MediaCheck(&status, 3));
    EXPECT_EQ(status, 0x77);
}

// MediaCheckNew reads five bytes whose last byte is the ADF status, and that status reaches the
// caller in every case. A status of 0 triggers a sense command, whose key then decides the result
// and the error. A lost sense command gives FALSE with LLD_ERR_CANNOT_CONNECT.
TEST_F(Unit, NewMediaCheckConsultsTheSenseWhenNoPaperIsReported)
{
    struct Case {
        const char *name;
        BYTE adfStatus;
        std::function<void(Unit &)> sense;
        BOOL result;
        int error;
    };
    const auto sense = [](BYTE key, BYTE asc, BYTE ascq) {
        return [=](Unit &t) { t.readCommand(newSenseBlock(key, asc, ascq)); };
    };
    const Case cases[] = {
        {"paper present", 0x11, nullptr, TRUE, SR_ERR_OK},
        {"no paper", 0x00, sense(0, 0x80, 0x03), FALSE, SR_ERR_NO_DOCUMENT},
        {"no sense", 0x00, sense(0, 0, 0), TRUE, SR_ERR_NO_SENSE},
        {"unit attention", 0x00, sense(6, 0, 0), TRUE, SR_ERR_OK},
        {"sense lost", 0x00,
         [](Unit &t) {
             t.fake_->script(FakeOp::Control, FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED));
         },
         FALSE, LLD_ERR_CANNOT_CONNECT},
    };
    useNew();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = commands().size();
        readCommand({0, 0, 0, 0, c.adfStatus});
        if (c.sense)
            c.sense(*this);
        BYTE status = 0xEE;
        EXPECT_EQ(unit_.MediaCheckNew(&status), c.result);
        EXPECT_EQ(status, c.adfStatus);
        EXPECT_EQ(unit_.LastError(), c.error);
        const std::vector<Bytes> sent = commands();
        // Only the cases with an ADF status of 0 send the second, sense command.
        ASSERT_EQ(sent.size(), before + (c.sense ? 2 : 1));
        EXPECT_EQ(sent[before], wire({0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}));
        if (c.sense) {
            EXPECT_EQ(sent.back(), wire({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1}));
        }
    }
}

// Classic Inquiry first reads five bytes. For device type 6, it re-reads 5 plus the additional
// length in byte 4, so 5 + 48 = 53 bytes. Bytes 40–41, 0x04 and 0xB0, convert to MaxGrayXRes 1200
// (0x04B0).
TEST_F(Unit, ClassicInquiryReadsTheAnnouncedLengthAndConverts)
{
    Bytes head(5);
    head[0] = 6;
    head[4] = 48;
    readCommand(head);
    Bytes full(53);
    full[0] = 6;
    full[4] = 48;
    full[40] = 0x04;
    full[41] = 0xB0;
    readCommand(full);
    SorrelInq inquiry;
    EXPECT_TRUE(unit_.Inquiry(inquiry));
    EXPECT_EQ(commands(),
              (std::vector<Bytes> {wire({0x12, 0, 0, 0, 5, 0}), wire({0x12, 0, 0, 0, 53, 0})}));
    EXPECT_EQ(inquiry.get(SorrelInq::MaxGrayXRes), 1200);
    EXPECT_EQ(lines(kInterfaceData).back(), inquiry.Dump());

    /* Another device type: the first five bytes only. */
    head[0] = 3;
    // With device type 3, only the five-byte head is read: one more command makes three, byte 0 is
    // copied, and byte 40 keeps its preset 0x77.
    readCommand(head);
    SorrelInq other;
    other.bytes[40] = 0x77;
    EXPECT_TRUE(unit_.Inquiry(other));
    EXPECT_EQ(commands().size(), 3u);
    EXPECT_EQ(other.bytes[0], 3);
    EXPECT_EQ(other.bytes[40], 0x77);
}

// InquiryNew reads a five-byte head whose bytes 3–4 give the record size, high byte first. The
// second INQUIRY asks that size clipped to 255, because the CDB carries the length in a single
// byte: 0x0080 asks 0x80, while 0x0120 and 0x00FF both ask 255. Sizes of 5 and 2 bring no second
// INQUIRY.
TEST_F(Unit, NewInquiryAsksTheRecordSizeInOneByte)
{
    struct Case {
        WORD size;
        int secondLength; /* 0: no second INQUIRY */
    };
    const Case cases[] = {{0x0080, 0x80}, {0x0120, 255}, {0x00FF, 255}, {5, 0}, {2, 0}};
    useNew();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const size_t before = commands().size();
        Bytes head(5);
        head[3] = static_cast<uint8_t>(c.size >> 8);
        head[4] = static_cast<uint8_t>(c.size);
        readCommand(head);
        Bytes block(c.secondLength);
        if (c.secondLength) {
            block[5] = 6;
            // Record bytes 103–111 carry nine level values, which InquiryNew copies into
            // m_abyInqLevels.
            for (int i = 0; i < 9; ++i)
                block[103 + i] = static_cast<uint8_t>(0x30 + i);
            readCommand(block);
        }
        SorrelInq inquiry;
        EXPECT_TRUE(unit_.InquiryNew(inquiry));
        const std::vector<Bytes> sent = commands();
        ASSERT_EQ(sent.size(), before + (c.secondLength ? 2 : 1));
        EXPECT_EQ(sent[before], wire({0xE2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}));
        if (c.secondLength) {
            EXPECT_EQ(
                sent.back(),
                wire({0xE2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.secondLength), 0}));
            EXPECT_EQ(inquiry.get(SorrelInq::ProductQualifier), 6);
            EXPECT_EQ(Bytes(unit_.m_abyInqLevels, unit_.m_abyInqLevels + 9),
                      Bytes(block.begin() + 103, block.begin() + 112));
        } else {
            // Without a second read, ProductQualifier keeps the 0 of the head's byte 5.
            EXPECT_EQ(inquiry.get(SorrelInq::ProductQualifier), 0);
        }
    }
}

// The window is built with host-order values (data length 62, X resolution 300, width 0x00012345)
// so the wire-order tests can see each one swapped.
SorrelWindowData classicWindow()
{
    SorrelWindowData window;
    window.set(SorrelWindowData::Data::Length, WORD {62});
    window.set(SorrelWindowData::Desc::XRes, WORD {300});
    window.set(SorrelWindowData::Desc::Width, DWORD {0x00012345});
    return window;
}

// SetWindow writes a ten-byte CDB with 70 in byte 8, then a 70-byte block. In that block, the
// length 62 sits at bytes 6–7 as 0x00 0x3E, 300 at bytes 10–11 as 0x01 0x2C, and the width at
// bytes 22–25 as 0, 1, 0x23, 0x45. The caller's window comes back unchanged, and its dump is
// logged.
TEST_F(Unit, ClassicSetWindowSendsTheHeaderAndDescriptorInWireOrder)
{
    acceptCommand();
    acceptData();
    status(0);
    SorrelWindowData window = classicWindow();
    const SorrelWindowData original = window;
    EXPECT_TRUE(unit_.SetWindow(window));

    const std::vector<Bytes> writes = fake_->bulkWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], wire({0x24, 0, 0, 0, 0, 0, 0, 0, 70, 0}));
    ASSERT_EQ(writes[1].size(), 70u);
    EXPECT_EQ(Bytes(writes[1].begin() + 6, writes[1].begin() + 8), (Bytes {0x00, 62}));
    EXPECT_EQ(Bytes(writes[1].begin() + 10, writes[1].begin() + 12), (Bytes {0x01, 0x2C}));
    EXPECT_EQ(Bytes(writes[1].begin() + 22, writes[1].begin() + 26), (Bytes {0, 1, 0x23, 0x45}));
    EXPECT_EQ(Bytes(window.bytes, window.bytes + SorrelWindowData::kSize),
              Bytes(original.bytes, original.bytes + SorrelWindowData::kSize));
    EXPECT_TRUE(logged(original.Dump(), kInterfaceData));
}

// A data length of 116 is refused with SR_ERR_PARAM_LIST_LENGTH before any command goes out, and
// the caller's length stays at 116.
TEST_F(Unit, ClassicSetWindowRefusesALengthBeyondTheRecord)
{
    SorrelWindowData window = classicWindow();
    window.set(SorrelWindowData::Data::Length, WORD {116});
    EXPECT_FALSE(unit_.SetWindow(window));
    EXPECT_EQ(unit_.LastError(), SR_ERR_PARAM_LIST_LENGTH);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(window.get(SorrelWindowData::Data::Length), 116);
}

// SetWindowNew sends CDB 0xE4 with 96 in byte 10 and a 96-byte block carrying 96 at bytes 3–4. An
// ADF value of 0xB0 becomes 0x80 in the caller's window, with feeder code 0, 5 at bytes 43–44 and
// m_bNoFeederWindow cleared. ADF 0 leaves the feeder code zero and sets the flag to 1.
TEST_F(Unit, NewSetWindowSendsTheNewBlockAndNotesAMissingFeederCode)
{
    struct Case {
        BYTE adf;
        BYTE adfAfter;
        Bytes feederCode;
        BYTE noFeeder;
    };
    const Case cases[] = {{0xB0, 0x80, {0, 5}, 0}, {0x00, 0x00, {0, 0}, 1}};
    useNew();
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.adf));
        fake_->script(FakeOp::Control, FakeStep::complete());
        acceptData();
        status(0);
        SorrelWindowData window = classicWindow();
        window.set(SorrelWindowData::Desc::ADF, c.adf);
        window.set(SorrelWindowData::Desc::SetCapEx1, BYTE {0x08});
        // The flag is preset to the opposite of the expected value, so each case proves that
        // SetWindowNew writes it.
        unit_.m_bNoFeederWindow = !c.noFeeder;
        EXPECT_TRUE(unit_.SetWindowNew(window));

        EXPECT_EQ(commands().back(), wire({0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 96, 0}));
        const Bytes sent = fake_->bulkWrites().back();
        ASSERT_EQ(sent.size(), 96u);
        EXPECT_EQ(Bytes(sent.begin() + 3, sent.begin() + 5), (Bytes {0, 96}));
        EXPECT_EQ(Bytes(sent.begin() + 43, sent.begin() + 45), c.feederCode);
        EXPECT_EQ(window.get(SorrelWindowData::Desc::ADF), c.adfAfter);
        EXPECT_EQ(unit_.m_bNoFeederWindow, c.noFeeder);
    }
}

} // namespace
} // namespace sorrel_test
