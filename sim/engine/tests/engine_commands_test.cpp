/*
 * The engine's command set: sense and conditions, inquiry records, NVRAM, window, the
 * fixed blocks of READ and SEND, calibration, firmware, buttons and reset.
 */
#include <algorithm>
#include <numeric>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/world/world.h"

#include "sim/engine/tests/engine_harness.h"

namespace sim::test {
namespace {

// Runs each test on a New-generation engine with a connected client; send and read wrap the New
// SEND and READ for one data type.
class CommandsTest : public GenerationTest<Generation::New>
{
protected:
    CommandResult send(uint16_t type, const Bytes &block)
    {
        // The CDB's transfer length is the block's size, so the whole block is the data-out phase.
        return client_.command(newSend(type, uint32_t(block.size())), block);
    }
    CommandResult read(uint16_t type, uint32_t length)
    {
        // Asks for exactly length bytes back; a shorter answer shows in data.bytes.
        return client_.command(newRead(type, length), {}, length);
    }
};

using ClassicCommandsTest = GenerationTest<Generation::Classic>;

TEST_F(CommandsTest, RequestSenseTakesThePendingSenseOnce)
{
    /* an unknown opcode: no data phase, status CHECK */
    auto r = client_.command(newCdb(0x42));
    // The third byte of the status phase is the SCSI status; 2 is CHECK CONDITION.
    EXPECT_EQ(r.status.data, (Bytes {0, 0, 2}));
    // REQUEST SENSE consumes the pending sense, so the second call finds none.
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x20, 0x00}));
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {0, 0x00, 0x00}));
}

TEST_F(CommandsTest, FailingReadSendsOneByteBeforeItsCheck)
{
    // No scan is open, so the image READ fails.
    auto r = read(dtc::kImage, 65536);
    // One data byte still goes out before the CHECK status, and the command log records both.
    EXPECT_EQ(r.data.bytes, 1u);
    EXPECT_EQ(r.status.data, (Bytes {0, 0, 2}));
    auto log = engine_.commandLog();
    EXPECT_EQ(log.back().status, 2);
    EXPECT_EQ(log.back().dataBytes, 1u);
    /* the readiness test leaves the pending sense for the automatic sense */
    EXPECT_EQ(requestSenseNew(client_, 1), (KeyAscAscq {0, 0, 0}));
    // The plain REQUEST SENSE then takes the pending no-scan sense (2, 0x04, 0x00).
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {2, 0x04, 0x00}));
}

TEST_F(CommandsTest, UnknownDataTypeIsAnInvalidField)
{
    // 0x77 is no data type READ or SEND knows, so both are refused as an invalid field in the CDB
    // (5, 0x24).
    EXPECT_EQ(read(0x77, 8).statusByte(), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x24, 0x00}));
    EXPECT_EQ(send(0x77, Bytes(8, 0)).statusByte(), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x24, 0x00}));
    /* an unknown control byte of RESERVE */
    EXPECT_EQ(client_.command(newCdb(opcode::kReserveUnitNew, 0, 9)).statusByte(), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x24, 0x00}));
}

TEST(ConditionsTest, EachConditionIsReportedByTheReadinessQueries)
{
    // One case per condition, with the key, ASC and ASCQ the readiness queries must report.
    struct Case {
        Condition condition;
        KeyAscAscq sense;
        bool classicUnitReady; /* the classic TEST UNIT READY passes */
    };
    const Case cases[] = {
        {Condition::Ready, {0, 0x00, 0x00}, true},
        {Condition::NotReady, {2, 0x00, 0x00}, false},
        {Condition::Busy, {2, 0x80, 0x00}, false},
        {Condition::CoverOpen, {2, 0x80, 0x02}, false},
        {Condition::Jam, {3, 0x80, 0x01}, false},
        {Condition::NoPaper, {0, 0x80, 0x03}, true},
        {Condition::Multifeed, {3, 0x80, 0x05}, false},
        {Condition::Misfeed, {3, 0x80, 0x1D}, false},
        {Condition::Locked, {2, 0x15, 0x04}, false},
        {Condition::LampFailure, {4, 0x60, 0x00}, false},
        {Condition::UnitAttention, {6, 0x00, 0x00}, false},
    };
    // Each condition gets fresh engines, so no case sees another's condition.
    for (const auto &tc : cases) {
        SCOPED_TRACE(std::string(conditionName(tc.condition)));
        {
            Engine engine;
            Client client(engine);
            engine.setCondition(tc.condition, true);
            EXPECT_EQ(requestSenseNew(client, 1), tc.sense);
            EXPECT_EQ(engine.violations(), 0u);
        }
        {
            Engine engine(EngineOptions {Generation::Classic, {}, false});
            Client client(engine);
            engine.setCondition(tc.condition, true);
            auto tur = client.command(classicCdb(opcode::kTestUnitReady));
            // Ready and NoPaper, the two with key 0, pass the classic TEST UNIT READY; every other
            // condition answers CHECK.
            EXPECT_EQ(tur.statusByte(), tc.classicUnitReady ? 0 : 2);
            /* the classic sense record: 22 bytes without the extended format */
            auto rs = client.command(classicCdb(opcode::kRequestSense, 22), {}, 22);
            ASSERT_EQ(rs.data.bytes, 22u);
            const Bytes &d = rs.data.data;
            // Byte 2 is masked because its 0x20 bit is the ILI flag, not part of the key.
            EXPECT_EQ((KeyAscAscq {uint8_t(d[2] & 0x0F), d[12], d[13]}), tc.sense);
            EXPECT_EQ(d[0], 0x70);
            EXPECT_EQ(engine.violations(), 0u);
        }
    }
}

TEST_F(CommandsTest, NotReadyCountsDownThenTheStickyConditionsShow)
{
    // The first two readiness queries answer plain NotReady while the count runs down, although
    // the cover is already open.
    engine_.notReady(2);
    engine_.coverOpen(true);
    EXPECT_EQ(requestSenseNew(client_, 1), (KeyAscAscq {2, 0, 0}));
    EXPECT_EQ(requestSenseNew(client_, 1), (KeyAscAscq {2, 0, 0}));
    // With the count spent, the sticky cover-open condition shows until it is cleared.
    EXPECT_EQ(requestSenseNew(client_, 1), (KeyAscAscq {2, 0x80, 0x02}));
    engine_.coverOpen(false);
    EXPECT_EQ(requestSenseNew(client_, 1), (KeyAscAscq {0, 0, 0}));
}

TEST_F(CommandsTest, NewInquiryRecordAsTheDriverReadsIt)
{
    // The record is read in two steps: a 5-byte head whose bytes 3-4 give the full size, then the
    // whole record.
    auto head = client_.command(newCdb(opcode::kInquiryNew, 5), {}, 5);
    ASSERT_EQ(head.data.bytes, 5u);
    uint32_t size = be16(head.data.data, 3);
    // Above 112 so the fixed fields checked below exist, below 256 because the size goes into a
    // one-byte CDB length.
    ASSERT_GT(size, 112u);
    ASSERT_LT(size, 256u);
    auto r = client_.command(newCdb(opcode::kInquiryNew, uint8_t(size)), {}, size);
    ASSERT_EQ(r.data.bytes, size);
    const Bytes &n = r.data.data;
    EXPECT_EQ(n[5], 6); /* scanner */
    // A text field is found through a 16-bit offset stored at offsetField; the check keeps the
    // field's end within size bytes.
    auto text = [&](size_t offsetField, size_t length) {
        size_t at = be16(n, offsetField);
        EXPECT_LT(at + length, size + 1);
        return std::string(n.begin() + long(at), n.begin() + long(at + length));
    };
    EXPECT_EQ(text(8, 8), "DAMSUR  ");
    EXPECT_EQ(text(10, 16), "ORBIT SCANNER   ");
    EXPECT_EQ(text(12, 4), "1.00");
    EXPECT_EQ(be16(n, 58), 600u);
    // Bytes 66-67 hold the offset of the halftone count byte, not the count itself.
    EXPECT_EQ(n[be16(n, 66)], 2); /* halftone count */
    EXPECT_EQ(n[91] & 0x01, 0x01); /* truncation */
    EXPECT_EQ(n[89] & 0x40, 0x40); /* power times */
    EXPECT_EQ(n[96] & 0x11, 0x00); /* no LCD strings, no engine JPEG header */
    EXPECT_EQ(be32(n, 98), 0u);
}

TEST_F(ClassicCommandsTest, ClassicInquiryAnnouncesTheRestOfItsRecord)
{
    auto head = client_.command(classicCdb(opcode::kInquiry, 5), {}, 5);
    ASSERT_EQ(head.data.bytes, 5u);
    EXPECT_EQ(head.data.data[0], 6);
    // The full classic record is byte 4's additional length plus the 5 bytes up to it, capped at
    // 159; the engine must announce at least 159.
    uint32_t length = std::min<uint32_t>(head.data.data[4] + 5u, 159u);
    EXPECT_EQ(length, 159u);
    auto r = client_.command(classicCdb(opcode::kInquiry, uint8_t(length)), {}, length);
    ASSERT_EQ(r.data.bytes, 159u);
    const Bytes &d = r.data.data;
    EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "DAMSUR  ");
    EXPECT_EQ(d[51] & 0x04, 0x04); /* buttons */
    EXPECT_EQ(d[52] & 0x10, 0x10); /* colour matrix */
    EXPECT_EQ(be16(d, 44), 600u);
}

TEST_F(ClassicCommandsTest, ClassicReadChecksItsQualifier)
{
    // A classic READ of type 0xA0 with qualifier 0 is refused as an invalid CDB field.
    auto r = client_.command(classicReadSend(opcode::kRead, 0xA0, 0x0000, 1), {}, 1);
    EXPECT_EQ(r.statusByte(), 2);
    auto rs = client_.command(classicCdb(opcode::kRequestSense, 32), {}, 32);
    ASSERT_EQ(rs.data.bytes, 32u);
    // With all 32 bytes read, byte 2 is exactly 5 because ILI is clear.
    EXPECT_EQ(rs.data.data[2], 5);
    EXPECT_EQ(rs.data.data[12], 0x24);
    /* classic reset: TEST UNIT READY with control 1 */
    EXPECT_EQ(client_.command(classicCdb(opcode::kTestUnitReady, 0, 1)).statusByte(), 0);
}

TEST_F(ClassicCommandsTest, ClassicSetWindowChecksItsDescriptorLength)
{
    // A classic window: an 8-byte header whose byte 7 is the descriptor length, then a 62-byte
    // descriptor; byte 11 carries the x resolution and byte 13 is set to 100.
    auto window = [](uint8_t descriptor, uint8_t xres) {
        Bytes w(8 + 62, 0);
        w[7] = descriptor;
        w[11] = xres;
        w[13] = 100;
        w[24] = 0x04; /* width and length 1200 */
        w[25] = 0xB0;
        w[28] = 0x04;
        w[29] = 0xB0;
        return w;
    };
    Bytes good = window(62, 100);
    // Byte 8 of the 10-byte CDB is the parameter length, 70 here.
    Bytes cdb {opcode::kSetWindow, 0, 0, 0, 0, 0, 0, 0, uint8_t(good.size()), 0};
    EXPECT_EQ(client_.command(cdb, good).statusByte(), 0);
    EXPECT_EQ(engine_.window(), good);
    // A descriptor length of 63 or an x resolution of 10 is refused as an invalid parameter field,
    // and neither replaces the stored window.
    for (const Bytes &bad : {window(63, 100), window(62, 10)}) {
        EXPECT_EQ(client_.command(cdb, bad).statusByte(), 2);
        auto rs = client_.command(classicCdb(opcode::kRequestSense, 22), {}, 22);
        EXPECT_EQ(rs.data.data[12], 0x26);
    }
    EXPECT_EQ(engine_.window(), good);
}

Bytes nvramSendBlock(const NvramRecord &record)
{
    // Byte 4 is the block length: 135 is the 7 head bytes plus the 128-byte record the New read
    // returns after its 5-byte head.
    const Bytes head {0, 0, 2, 0, 135, 0, 0x12};
    Bytes block(head.size() + record.size());
    // The inner copy writes the head and returns where it ended, so the record goes straight after
    // it.
    std::copy(record.begin(), record.end(), std::copy(head.begin(), head.end(), block.begin()));
    return block;
}

TEST_F(CommandsTest, NvramRoundTripInBothHeadForms)
{
    NvramRecord record = NvramStore::defaults();
    record[73] = 0x01; /* RollerCount, most significant byte first */
    record[76] = 0x04;
    ASSERT_EQ(send(dtc::kSendNvram, nvramSendBlock(record)).statusByte(), 0);

    auto head = read(dtc::kReadNvram, 5);
    // The long head form: byte 4 is 0x85 = 133, the 128-byte record plus the head's 5 bytes.
    EXPECT_EQ(head.data.data, (Bytes {0, 0, 2, 0, 0x85}));
    auto r = read(dtc::kReadNvram, 133);
    ASSERT_EQ(r.data.bytes, 133u);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), r.data.data.begin() + 5));

    /* the other head form: size in byte 3, record at 4; and a block cut short */
    engine_.editState([](ScannerState &s) {
        s.nvramLongHead = false;
        s.nvramAnswerSize = 100;
    });
    head = read(dtc::kReadNvram, 5);
    // The short form puts the answer size 100 in byte 3 and the record from byte 4, so the fifth
    // byte is already record[0].
    EXPECT_EQ(head.data.data, (Bytes {0, 0, 0, 100, record[0]}));
    r = read(dtc::kReadNvram, 255);
    // Although 255 bytes are asked for, only the scripted 100 come, and RollerCount's first byte
    // sits at 4 + 73.
    EXPECT_EQ(r.data.bytes, 100u);
    EXPECT_EQ(r.data.data[4 + 73], 0x01);
}

TEST(NvramPersistenceTest, TwoEnginesOnOneFileShareTheRecord)
{
    EngineOptions options;
    // The path is relative to the platform world's root, as the stat call below joins them.
    options.nvramPath = "ProgramData/scansim/nvram.bin";
    NvramRecord record = NvramStore::defaults();
    record[0] = 0xAB;
    // With umask 0 the file's permission bits come from the engine alone; the old mask is restored
    // once the first engine is gone.
    const mode_t umaskBefore = umask(0);
    {
        Engine engine(options);
        Client client(engine);
        ASSERT_EQ(
            client.command(newSend(dtc::kSendNvram, 135), nvramSendBlock(record)).statusByte(), 0);
    }
    umask(umaskBefore);
    struct stat info {
    };
    ASSERT_EQ(stat((platform::world::root() / options.nvramPath).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the umask let other users in";
    // A second engine on the same path loads the record the first one sent.
    Engine engine(options);
    EXPECT_EQ(engine.nvram(), record);
    /* without a path nothing is kept */
    Engine volatileEngine;
    EXPECT_EQ(volatileEngine.nvram(), NvramStore::defaults());
}

TEST_F(CommandsTest, PowerTimesLandInNvram)
{
    // Power-time blocks are 6 bytes: 6 in byte 3 and the time big-endian in bytes 4-5, here 30 and
    // 0x012C = 300.
    ASSERT_EQ(send(dtc::kPowerSavingTimeNew, {0, 0, 0, 6, 0, 30}).statusByte(), 0);
    ASSERT_EQ(send(dtc::kPowerOffTimeNew, {0, 0, 0, 6, 0x01, 0x2C}).statusByte(), 0);
    auto nv = engine_.nvram();
    // Both land in the NVRAM record at their offsets, most significant byte first.
    EXPECT_EQ(be16(Bytes(nv.begin(), nv.end()), nvram::kPowerSavingTime), 30u);
    EXPECT_EQ(be16(Bytes(nv.begin(), nv.end()), nvram::kPowerOffTime), 300u);
}

/* Every New fixed block: the good head is stored, a changed head or length is refused. */
TEST_F(CommandsTest, FixedSendBlocksAreCheckedAgainstTheirHeads)
{
    // A block the engine accepts and a byte whose flip breaks its head.
    struct Case {
        const char *name;
        uint16_t type;
        Bytes good;
        size_t badByte; /* flipping it breaks the head */
    };
    // Builds an n-byte zero block with the listed bytes set.
    auto sized = [](size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
        Bytes b(n, 0);
        for (auto [at, v] : set)
            b[at] = v;
        return b;
    };
    const Case cases[] = {
        {"matrix", dtc::kMatrix, sized(22, {{2, 2}, {3, 22}}), 3},
        {"quantization tables", dtc::kJpegQTables, sized(132, {{2, 0x64}, {3, 0x84}}), 2},
        {"truncation head", dtc::kTruncHead, sized(10, {{2, 0x64}, {3, 10}, {5, 1}, {7, 9}}), 5},
        {"truncation tail", dtc::kTruncTail, sized(10, {{2, 0x64}, {3, 10}, {5, 1}}), 3},
        {"image processing", dtc::kImageProcessing, sized(36, {{2, 2}, {3, 36}}), 4},
        {"gamma", dtc::kGamma, sized(264, {{3, 0x01}, {4, 0x08}, {6, 1}, {7, 0x10}}), 7},
        {"indicator number", dtc::kLedNum, sized(12, {{2, 2}, {3, 12}, {4, 5}}), 2},
        {"paper control", dtc::kPaperControl, sized(7, {{2, 2}, {3, 1}}), 2},
        {"power saving", dtc::kPowerSavingTimeNew, sized(6, {{3, 6}, {5, 10}}), 3},
        {"calibration step", dtc::kCalibration, sized(8, {{3, 8}}), 3},
        {"LCD display", dtc::kLcdDisplayData,
         sized(10 + 1086, {{2, 2}, {5, 0x04}, {6, 0x48}, {9, 1}}), 9},
        {"NVRAM", dtc::kSendNvram, nvramSendBlock(NvramStore::defaults()), 6},
        {"firmware", dtc::kFlashRam, sized(9 + 40, {{2, 2}, {6, 40}, {8, 2}}), 6},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Bytes bad = tc.good;
        // Flipping 0x40 changes, e.g., matrix byte 3 from 22 to 86, so the head no longer matches
        // the block's 22 bytes.
        bad[tc.badByte] ^= 0x40;
        EXPECT_EQ(send(tc.type, bad).statusByte(), 2);
        // A broken head and one extra byte are both refused as a parameter list length error (5,
        // 0x1A).
        EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x1A, 0x00}));
        Bytes longer = tc.good;
        longer.push_back(0);
        EXPECT_EQ(send(tc.type, longer).statusByte(), 2);
        EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x1A, 0x00}));
        // After both refusals the unchanged block is accepted.
        EXPECT_EQ(send(tc.type, tc.good).statusByte(), 0);
    }
    // The matrix is stored as sent, head included.
    EXPECT_EQ(engine_.block(dtc::kMatrix), cases[0].good);
    EXPECT_EQ(engine_.block(dtc::kGamma, 1), Bytes(256, 0)); /* the table, by channel */
    EXPECT_EQ(engine_.state().buttonStatus[6], 5); /* the indicator number */
}

TEST_F(CommandsTest, BadValuesInsideABlockAreInvalidFields)
{
    // The length fields agree, so the refusal is for a value inside the block: an invalid
    // parameter field (5, 0x26), not a length error.
    Bytes gamma(16, 0);
    gamma[4] = 16;
    gamma[6] = 3; /* no fourth channel */
    gamma[7] = 0x10;
    EXPECT_EQ(send(dtc::kGamma, gamma).statusByte(), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x26, 0x00}));
    // Paper control with 3 in byte 3, where the accepted block has 1, is refused the same way.
    EXPECT_EQ(send(dtc::kPaperControl, {0, 0, 2, 3, 0, 0, 0}).statusByte(), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x26, 0x00}));
}

TEST_F(ClassicCommandsTest, ClassicSendsCheckQualifierAndLength)
{
    struct Case {
        uint8_t type;
        uint16_t qualifier;
        size_t length;
    };
    // Type, qualifier and length of each classic SEND the engine accepts; the data are length
    // bytes of 1.
    const Case good[] = {
        {0x83, 0x0D0A, 18}, {0x8B, 0x0A0D, 128}, {0x96, 1, 2}, {0x95, 1, 4},
        {0xA0, 0, 1},       {0xA2, 0, 2},        {0xA9, 0, 2}, {0xA4, 0x0A0D, 8},
        {0x85, 0x12, 128},  {0x81, 2, 256},
    };
    for (const auto &tc : good) {
        SCOPED_TRACE(int(tc.type));
        auto cdb = classicReadSend(opcode::kSend, tc.type, tc.qualifier, uint32_t(tc.length));
        EXPECT_EQ(client_.command(cdb, Bytes(tc.length, 1)).statusByte(), 0);
        // The same send with the qualifier off by 7 is refused as an invalid CDB field (0x24 at
        // sense byte 12).
        cdb = classicReadSend(opcode::kSend, tc.type, uint16_t(tc.qualifier + 7),
                              uint32_t(tc.length));
        EXPECT_EQ(client_.command(cdb, Bytes(tc.length, 1)).statusByte(), 2);
        auto rs = client_.command(classicCdb(opcode::kRequestSense, 22), {}, 22);
        EXPECT_EQ(rs.data.data[12], 0x24);
    }
    // After the loop the 256 ones sent as type 0x81 with qualifier 2 are gamma channel 2, and the
    // 0x85 send has put 1 into NVRAM byte 0.
    EXPECT_EQ(engine_.block(dtc::kGamma, 2), Bytes(256, 1));
    EXPECT_EQ(engine_.nvram()[0], 1);
}

Bytes windowNew(uint32_t xres, uint32_t bytesPerLine, uint32_t pixels, uint32_t mode,
                uint16_t feeder = 0)
{
    // Head 0, 0, 2 with 96 in byte 4, then 0x04B0 (1200) in bytes 5-6.
    Bytes w(96, 0);
    w[2] = 2;
    w[4] = 96;
    w[5] = 0x04;
    w[6] = 0xB0;
    auto put32 = [&](size_t at, uint32_t v) {
        w[at] = uint8_t(v >> 24);
        w[at + 1] = uint8_t(v >> 16);
        w[at + 2] = uint8_t(v >> 8);
        w[at + 3] = uint8_t(v);
    };
    put32(15, 1200); /* one inch square */
    put32(19, 1200);
    // Both resolutions take xres, big-endian 16 bits at 23-24 and 25-26.
    w[23] = uint8_t(xres >> 8);
    w[24] = uint8_t(xres);
    w[25] = uint8_t(xres >> 8);
    w[26] = uint8_t(xres);
    put32(27, pixels);
    put32(31, xres);
    // Bytes per line at 35 and the image mode at 39 must agree with the pixels at 27; the cases
    // below show which pairs pass.
    put32(35, bytesPerLine);
    put32(39, mode);
    // The feeder field, 16 bits at 43-44, is 0 unless given.
    w[43] = uint8_t(feeder >> 8);
    w[44] = uint8_t(feeder);
    return w;
}

TEST_F(CommandsTest, SetWindowStoresGoodWindowsOnly)
{
    struct Case {
        const char *name;
        Bytes window;
        bool good;
    };
    Bytes badHead = windowNew(100, 300, 100, 0x80);
    // Byte 6 of the head goes from 0xB0 to 0xB1.
    badHead[6] = 0xB1;
    Bytes tooWide = windowNew(100, 300, 100, 0x80);
    // Byte 17 is the third byte of the width at 15-18, which becomes 0x0000FFB0 = 65456.
    tooWide[17] = 0xFF;
    // Colour takes 3 bytes per pixel (300 for 100 pixels; 301 passes too), gray 1, line art 104
    // pixels in 13 bytes; 100 line-art pixels in 13 bytes, mode 0x20 and resolutions 30 or 2400
    // are refused.
    const Case cases[] = {
        {"colour", windowNew(100, 300, 100, 0x80), true},
        {"colour, bytes not a multiple of 3", windowNew(100, 301, 100, 0x80), true},
        {"gray", windowNew(100, 100, 100, 0x10), true},
        {"line art", windowNew(100, 13, 104, 0x01), true},
        {"colour with gray bytes", windowNew(100, 100, 100, 0x80), false},
        {"line art pixels", windowNew(100, 13, 100, 0x01), false},
        {"unknown mode", windowNew(100, 100, 100, 0x20), false},
        {"too coarse", windowNew(30, 90, 30, 0x80), false},
        {"too fine", windowNew(2400, 7200, 2400, 0x80), false},
        {"head", badHead, false},
        {"wider than the scanner", tooWide, false},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        // Clearing first makes a refused window show as empty rather than as the previous case's.
        engine_.editState([](ScannerState &s) { s.window.clear(); });
        auto r = client_.command(newCdb(opcode::kSetWindowNew, 96), tc.window);
        EXPECT_EQ(r.statusByte(), tc.good ? 0 : 2);
        EXPECT_EQ(engine_.window(), tc.good ? tc.window : Bytes {});
        if (!tc.good) {
            EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x26, 0x00}));
        }
    }
}

TEST_F(CommandsTest, ReserveWithAnEmptyFeederFails)
{
    ASSERT_EQ(client_.command(newCdb(opcode::kSetWindowNew, 96), windowNew(100, 300, 100, 0x80, 1))
                  .statusByte(),
              0);
    EXPECT_EQ(client_.command(newCdb(opcode::kReserveUnitNew, 0, 2)).statusByte(), 0);
    engine_.editState([](ScannerState &s) { s.paper = false; });
    // RESERVE 0 takes a page from the feeder, which is empty now: the empty-feeder sense (2, 0x80,
    // 0x03).
    EXPECT_EQ(client_.command(newCdb(opcode::kReserveUnitNew, 0, 0)).statusByte(), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {2, 0x80, 0x03}));
    EXPECT_EQ(read(dtc::kImage, 8).statusByte(), 2); /* no scan */
    // With the calibration sheet in, a READ of type 0 still fails, yet the media check reports
    // 0x01 in byte 4 again and RESERVE 0 opens a page.
    engine_.calibrationSheet(true);
    EXPECT_EQ(read(0x00, 1).statusByte(), 2);
    EXPECT_EQ(client_.command(newCdb(opcode::kMediaCheckNew, 5), {}, 5).data.data[4], 0x01);
    EXPECT_EQ(client_.command(newCdb(opcode::kReserveUnitNew, 0, 0)).statusByte(), 0);
    EXPECT_TRUE(engine_.state().pageOpen);
    // RELEASE with control 1 closes both the page and the job.
    EXPECT_EQ(client_.command(newCdb(opcode::kReleaseUnitNew, 0, 1)).statusByte(), 0);
    EXPECT_FALSE(engine_.state().pageOpen);
    EXPECT_FALSE(engine_.state().jobOpen);
}

TEST_F(CommandsTest, MediaCheckReportsPaperAndTray)
{
    // Byte 4 is 0x01 with paper; with paper off and tray bits 0x20 it reports 0x20.
    EXPECT_EQ(client_.command(newCdb(opcode::kMediaCheckNew, 5), {}, 5).data.data,
              (Bytes {0, 0, 0, 0, 0x01}));
    engine_.editState([](ScannerState &s) {
        s.paper = false;
        s.trayBits = 0x20;
    });
    EXPECT_EQ(client_.command(newCdb(opcode::kMediaCheckNew, 5), {}, 5).data.data[4], 0x20);
}

TEST_F(CommandsTest, CalibrationStepsAndTheirStatus)
{
    engine_.editState([](ScannerState &s) {
        // 0x123 comes back in bytes 5-7 as 1, 2, 3, one hexadecimal digit per byte.
        s.calibrationSteps = 0x123;
        // With one poll per step, the first status read after starting a step shows it running and
        // the next shows it idle.
        s.calibrationStepPolls = 1;
    });
    EXPECT_EQ(read(dtc::kCalibrationSteps, 8).data.data, (Bytes {0, 0, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(read(dtc::kCalibrationStatus, 8).data.data[4], 0); /* nothing runs */
    ASSERT_EQ(send(dtc::kCalibration, {0, 0, 0, 8, 0, 0, 0, 0}).statusByte(), 0);
    EXPECT_NE(read(dtc::kCalibrationStatus, 8).data.data[4], 0);
    EXPECT_EQ(read(dtc::kCalibrationStatus, 8).data.data[4], 0);
    EXPECT_EQ(engine_.state().stepsStarted, 1u);
    auto format = read(dtc::kCalibration, 36);
    ASSERT_EQ(format.data.bytes, 36u);
    EXPECT_EQ(be16(format.data.data, 4), 5100u);
}

TEST_F(CommandsTest, LampWarmsForTheScriptedReads)
{
    // The first two lamp reads report 2 in byte 4, the third 1.
    engine_.lampWarming(2);
    EXPECT_EQ(read(dtc::kLamp, 5).data.data[4], 2);
    EXPECT_EQ(read(dtc::kLamp, 5).data.data[4], 2);
    EXPECT_EQ(read(dtc::kLamp, 5).data.data[4], 1);
}

TEST_F(CommandsTest, ButtonStatusReportsThePressOnceAndKeepsTheNumber)
{
    // Button index 2, a short press, number 4.
    engine_.pressButton({2}, false, 4);
    Bytes first = read(dtc::kButtonStatus, 20).data.data;
    ASSERT_EQ(first.size(), 20u);
    // The first read has 0x81 in byte 4, the index in byte 5 and the number in byte 10.
    EXPECT_EQ(first[4], 0x81);
    EXPECT_EQ(first[5], 2);
    EXPECT_EQ(first[10], 4);
    Bytes second = read(dtc::kButtonStatus, 20).data.data;
    // The press is reported only once, but the number stays.
    EXPECT_EQ(second[4], 0);
    EXPECT_EQ(second[10], 4);
}

TEST_F(CommandsTest, BackgroundDuplexAndLcdRecords)
{
    // The background raster is 0xE0 by default and 0x10 when dark.
    EXPECT_EQ(read(dtc::kBackgroundRaster, 40).data.data, Bytes(40, 0xE0));
    engine_.editState([](ScannerState &s) {
        s.darkBackground = true;
        s.duplexMode = 3;
        s.duplexLines = 16;
        s.lcdStrings = 3;
        s.lcdHeaderCount = 5;
    });
    EXPECT_EQ(read(dtc::kBackgroundRaster, 40).data.data, Bytes(40, 0x10));
    // Duplex mode in byte 4, duplex lines in byte 6.
    EXPECT_EQ(read(dtc::kDuplexTransferMode, 7).data.data, (Bytes {0, 0, 0, 0, 3, 0, 16}));
    Bytes header = read(dtc::kLcdStringInfoHeader, 20).data.data;
    EXPECT_EQ(be16(header, 8), 5u); /* the scripted disagreeing count */
    // Room for the 5 strings the header claims is asked for, but only the 3 that exist come: 7 +
    // 260 × 3 = 787 bytes, with that total in bytes 3-6.
    Bytes strings = read(dtc::kLcdStringData, 7 + 260 * 5).data.data;
    ASSERT_EQ(strings.size(), 7u + 260 * 3);
    EXPECT_EQ(be32(strings, 3), strings.size());
    // Each 260-byte string record starts with its 16-bit index, then the text; the third, index 2,
    // starts at 7 + 520.
    EXPECT_EQ(be16(strings, 7 + 260 * 2), 2u);
    EXPECT_EQ(std::string(strings.begin() + 7 + 260 * 2 + 2, strings.begin() + 7 + 260 * 2 + 10),
              "String 2");
}

Bytes firmwareImage()
{
    // 64 bytes counting 1..64, with the id text at 8 and the revision at 24 written over part of
    // the sequence.
    Bytes image(64);
    std::iota(image.begin(), image.end(), uint8_t(1));
    std::string id = "master firmware";
    std::copy(id.begin(), id.end(), image.begin() + 8);
    std::string revision = "2.10";
    std::copy(revision.begin(), revision.end(), image.begin() + 24);
    return image;
}

Bytes firmwareSend(const Bytes &payload)
{
    // A 9-byte head whose byte 6 is the payload size; it is one byte, so payloads here stay below
    // 256.
    const Bytes head {0, 0, 2, 0, 0, 0, uint8_t(payload.size()), 0, 2};
    Bytes b(head.size() + payload.size());
    std::copy(payload.begin(), payload.end(), std::copy(head.begin(), head.end(), b.begin()));
    return b;
}

Bytes informationBlock(const Bytes &image)
{
    // The sum of all 64 image bytes, stored least significant byte first in bytes 0-3.
    uint32_t sum = std::accumulate(image.begin(), image.end(), uint32_t(0));
    Bytes b {
        uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24), 0, 0, 0, 0, 0, 0};
    // The first 6 image bytes fill bytes 4-9 of the 10-byte block.
    std::copy_n(image.begin(), 6, b.begin() + 4);
    return b;
}

TEST_F(CommandsTest, FirmwareImageThenInformationBlockFlashes)
{
    Bytes image = firmwareImage();
    Bytes info = informationBlock(image);

    /* an information block without an image */
    EXPECT_EQ(send(dtc::kFlashRam, firmwareSend(info)).statusByte(), 2);
    // With no image sent before it, the information block is a command sequence error (5, 0x2C).
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x2C, 0x00}));
    /* a wrong checksum drops the image */
    Bytes wrong = info;
    wrong[0] ^= 1;
    EXPECT_EQ(send(dtc::kFlashRam, firmwareSend(image)).statusByte(), 0);
    // The image is accepted, but the flipped checksum makes the information block an invalid
    // parameter field, and no image is flashed.
    EXPECT_EQ(send(dtc::kFlashRam, firmwareSend(wrong)).statusByte(), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {5, 0x26, 0x00}));
    EXPECT_TRUE(engine_.state().flashedImages.empty());
    /* the good pair */
    EXPECT_EQ(send(dtc::kFlashRam, firmwareSend(image)).statusByte(), 0);
    EXPECT_EQ(send(dtc::kFlashRam, firmwareSend(info)).statusByte(), 0);
    auto state = engine_.state();
    ASSERT_EQ(state.flashedImages.size(), 1u);
    // Only the good pair flashes one image, and the inquiry record then shows its revision "2.10"
    // at bytes 136-139.
    EXPECT_EQ(state.flashedImages[0], image);
    auto inq = client_.command(newCdb(opcode::kInquiryNew, 144), {}, 144).data.data;
    EXPECT_EQ(std::string(inq.begin() + 136, inq.begin() + 140), "2.10");
}

TEST_F(CommandsTest, FirmwareRebootRestartsAfterTheStatus)
{
    PresenceRecorder presence(engine_);
    engine_.editState([](ScannerState &s) { s.rebootAfterFlash = true; });
    Bytes image = firmwareImage();
    EXPECT_EQ(send(dtc::kFlashRam, firmwareSend(image)).statusByte(), 0);
    EXPECT_EQ(send(dtc::kFlashRam, firmwareSend(informationBlock(image))).statusByte(), 0);
    // Both sends get status 0 first; the recorder then sees the engine leave and come back.
    EXPECT_EQ(presence.waitFor(2), (std::vector<bool> {false, true}));
}

TEST(ResetTest, ResetClearsVolatileStateAndMayRaiseUnitAttention)
{
    EngineOptions options;
    // With this option the reset raises unit attention.
    options.unitAttentionOnReset = true;
    Engine engine(options);
    Client client(engine);
    ASSERT_EQ(client.command(newCdb(opcode::kSetWindowNew, 96), windowNew(100, 300, 100, 0x80))
                  .statusByte(),
              0);
    client.command(newCdb(0x42)); /* leaves a pending sense */
    // The New reset clears the stored window and the pending invalid-opcode sense.
    EXPECT_EQ(client.command(newCdb(opcode::kResetNew)).statusByte(), 0);
    EXPECT_TRUE(engine.window().empty());
    EXPECT_EQ(requestSenseNew(client), (KeyAscAscq {6, 0, 0})); /* no pending sense left */
    // The unit attention is taken once; after it the current condition is ready.
    EXPECT_EQ(requestSenseNew(client, 1), (KeyAscAscq {0, 0, 0}));
    EXPECT_EQ(engine.violations(), 0u);
}

TEST_F(CommandsTest, InstalledHandlerReplacesTheImageRead)
{
    // The handler replaces the engine's own image READ for this opcode and data type and answers
    // 10 bytes more than asked.
    engine_.setHandler(opcode::kReadNew, dtc::kImage,
                       [](const Command &c, std::span<const uint8_t>) {
                           Reply r;
                           r.data.assign(c.length + 10, 0x33);
                           return r;
                       });
    auto r = read(dtc::kImage, 100);
    // Only the 100 bytes asked for arrive, and the status is still good.
    EXPECT_EQ(r.data.data, Bytes(100, 0x33));
    EXPECT_EQ(r.statusByte(), 0);
}

} // namespace
} // namespace sim::test
