/*
 * Tests of the SEND builders against the scripted interface: the command and the data block of
 * each builder byte for byte, what the builders leave in the caller's data, the three gamma
 * channels, and the blocks refused before any I/O.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/tests/SorrelBuilderTest.h"

namespace {

using Bytes = std::vector<BYTE>;

using SorrelSendTest = SorrelBuilderTest;

/* Bytes 0, 1, ... n-1 plus offset. */
Bytes counting(size_t n, BYTE offset = 0)
{
    // The bytes are value-initialized and iota then counts up from offset. BYTE arithmetic wraps
    // past 0xFF, so counting(3, 0xFE) gives FE, FF, 00.
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), offset);
    return bytes;
}

// head is taken by value, so the caller's vector is left untouched and the joined copy is
// returned. For example, concat({0, 0}, {7}) is {0, 0, 7}.
Bytes concat(Bytes head, const Bytes &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

/* A classic SEND CDB. */
Bytes classicCdb(BYTE type, WORD qualifier, DWORD length)
{
    // The ten-byte SEND CDB has opcode 0x2A, the data type in byte 2, the qualifier big-endian in
    // bytes 4-5 and a 24-bit big-endian length in bytes 6-8. The BYTE casts drop any length bits
    // above 24, and a length of 128 becomes 00 00 80.
    return {0x2A,
            0,
            type,
            0,
            BYTE(qualifier >> 8),
            BYTE(qualifier),
            BYTE(length >> 16),
            BYTE(length >> 8),
            BYTE(length),
            0};
}

/* A New SEND CDB. */
Bytes newCdb(WORD type, DWORD length)
{
    // The twelve-byte form has opcode 0xAA, a 16-bit big-endian type in bytes 3-4 and a full
    // 32-bit big-endian length in bytes 7-10. A type above 0xFF, such as 0x105, fits here but not
    // in the classic form.
    return {0xAA,
            0,
            0,
            BYTE(type >> 8),
            BYTE(type),
            0,
            0,
            BYTE(length >> 24),
            BYTE(length >> 16),
            BYTE(length >> 8),
            BYTE(length),
            0};
}

// Each case runs on a fresh scripted interface with its own generation and format flags and is
// given one successful answer. It must then record exactly one write command whose CDB and data
// block match byte for byte.
TEST_F(SorrelSendTest, EachBuilderSendsItsBlock)
{
    // These are static so that the capture-less lambdas in the case table can reach them. They are
    // refilled on every run before any case reads them.
    static BYTE ipBlock[36];
    static BYTE flash[3] = {0xF1, 0xF2, 0xF3};
    static BYTE tables[128];
    static WORD matrix[9];
    static SorrelNVMData nvm;
    std::iota(std::begin(ipBlock), std::end(ipBlock), BYTE {0x40});
    std::iota(std::begin(tables), std::end(tables), BYTE {0});
    // matrix[i] = 0x0100*(i+1) + 0x10 + i makes the high and low bytes differ in every entry, so
    // any byte swap shows. For example, matrix[0] is 0x0110 and matrix[8] is 0x0918.
    for (WORD i = 0; i < 9; ++i)
        matrix[i] = WORD(0x0100 * (i + 1) + 0x10 + i);
    nvm.clear();
    nvm.set(SorrelNVMData::PadScanCount, DWORD {0x01020304});
    nvm.set(SorrelNVMData::RollerCount, DWORD {0x0A0B0C0D});

    // The expected IP block is the caller's bytes 0x40, 0x41, ... with bytes 2-5 overwritten by
    // the builder as 2, 36, 0, 0; the 36 equals the block size.
    Bytes ipSent = counting(36, 0x40);
    ipSent[2] = 2;
    ipSent[3] = 36;
    ipSent[4] = 0;
    ipSent[5] = 0;
    Bytes matrixWire, matrixHost;
    // Wire order puts the high byte first, while host order here puts the low byte first. The New
    // matrix case expects host order after its four-byte head.
    for (WORD value : matrix) {
        matrixWire.insert(matrixWire.end(), {BYTE(value >> 8), BYTE(value)});
        matrixHost.insert(matrixHost.end(), {BYTE(value), BYTE(value >> 8)});
    }
    // The classic NVRAM block is 128 bytes, with the two counters written big-endian at offsets 0
    // and 73. Every other byte stays zero because nvm was cleared.
    Bytes nvmWire(128, 0);
    nvmWire[0] = 0x01, nvmWire[1] = 0x02, nvmWire[2] = 0x03, nvmWire[3] = 0x04;
    nvmWire[73] = 0x0A, nvmWire[74] = 0x0B, nvmWire[75] = 0x0C, nvmWire[76] = 0x0D;

    // newProtocol and extendedFormat are applied to the scanner before call runs. cdb and written
    // are the expected command bytes and the expected data block.
    struct Case {
        const char *name;
        BYTE newProtocol;
        BYTE extendedFormat;
        std::function<BOOL(CSorrelInterface &)> call;
        Bytes cdb;
        Bytes written;
    };
    // New-form lengths are the head plus the payload: NVRAM 135 = 7 + 128, flash 12 = 9 + 3,
    // matrix 22 = 4 + 18, JPEG 132 = 4 + 128 (0x84 in the head). TruncLen 0x00012345 goes low word
    // first in the 4-byte form (23 45 00 01), and only as its low 16 bits in the 2-byte form
    // chosen by extendedFormat 1.
    const Case cases[] = {
        {"SendIPNew", 1, 0, [](CSorrelInterface &s) { return s.SendIPNew(ipBlock); },
         newCdb(0x98, 36), ipSent},
        {"SendMatrix", 0, 0,
         [](CSorrelInterface &s) {
             // SendMatrix leaves the array it is given in wire order, as a later test checks, so
             // it gets a copy to keep matrix intact for the cases after it.
             WORD copy[9];
             std::copy(std::begin(matrix), std::end(matrix), copy);
             return s.SendMatrix(copy);
         },
         classicCdb(0x83, 0x0D0A, 18), matrixWire},
        {"SendMatrixNew sends host order", 1, 0,
         [](CSorrelInterface &s) { return s.SendMatrixNew(matrix); }, newCdb(0x83, 22),
         concat({0, 0, 2, 22}, matrixHost)},
        {"SendNVRAM", 0, 0,
         [](CSorrelInterface &s) {
             // SendNVRAM likewise changes the NVM data in place, so it works on a copy of nvm.
             SorrelNVMData copy = nvm;
             return s.SendNVRAM(copy);
         },
         classicCdb(0x85, 0x12, 128), nvmWire},
        {"SendNVRAMNew", 1, 0, [](CSorrelInterface &s) { return s.SendNVRAMNew(nvm); },
         newCdb(0x85, 135), concat({0, 0, 2, 0, 135, 0x00, 0x12}, nvmWire)},
        {"SendPaperControlNew rewind",
         1,
         0,
         [](CSorrelInterface &s) { return s.SendPaperControlNew(2); },
         newCdb(0x99, 7),
         {0, 0, 2, 2, 0, 0, 0}},
        {"SendFlashRAM",
         0,
         0,
         [](CSorrelInterface &s) { return s.SendFlashRAM(flash, 3); },
         classicCdb(0x86, 2, 3),
         {0xF1, 0xF2, 0xF3}},
        {"SendFlashRAMNew",
         1,
         0,
         [](CSorrelInterface &s) { return s.SendFlashRAMNew(flash, 3); },
         newCdb(0x86, 12),
         {0, 0, 2, 0, 0, 0, 3, 0, 2, 0xF1, 0xF2, 0xF3}},
        {"SendTruncLen head, 4-byte form",
         0,
         0,
         [](CSorrelInterface &s) { return s.SendTruncLen(TRUE, 0x00012345); },
         classicCdb(0x96, 1, 4),
         {0x23, 0x45, 0x00, 0x01}},
        {"SendTruncLen tail, 2-byte form",
         0,
         1,
         [](CSorrelInterface &s) { return s.SendTruncLen(FALSE, 0x00012345); },
         classicCdb(0x95, 1, 2),
         {0x23, 0x45}},
        {"SendTruncLenNew head",
         1,
         0,
         [](CSorrelInterface &s) { return s.SendTruncLenNew(TRUE, 0x00012345); },
         newCdb(0x96, 10),
         {0, 0, 0x64, 10, 0, 1, 0x23, 0x45, 0, 0}},
        {"SendTruncLenNew tail",
         1,
         0,
         [](CSorrelInterface &s) { return s.SendTruncLenNew(FALSE, 0x300); },
         newCdb(0x95, 10),
         {0, 0, 0x64, 10, 0, 1, 0x03, 0x00, 0, 0}},
        {"LampControl on",
         0,
         0,
         [](CSorrelInterface &s) { return s.LampControl(TRUE); },
         classicCdb(0xA0, 0, 1),
         {1}},
        {"LampControl off",
         0,
         0,
         [](CSorrelInterface &s) { return s.LampControl(FALSE); },
         classicCdb(0xA0, 0, 1),
         {0}},
        {"SendPowerSavingTime",
         0,
         0,
         [](CSorrelInterface &s) { return s.SendPowerSavingTime(0x0102); },
         classicCdb(0xA2, 0, 2),
         {0x01, 0x02}},
        {"SendPowerSavingTimeNew",
         1,
         0,
         [](CSorrelInterface &s) { return s.SendPowerSavingTimeNew(0x0102); },
         newCdb(0x105, 6),
         {0, 0, 0, 6, 0x01, 0x02}},
        {"SendPowerOffTime",
         0,
         0,
         [](CSorrelInterface &s) { return s.SendPowerOffTime(240); },
         classicCdb(0xA9, 0, 2),
         {0x00, 0xF0}},
        {"SendPowerOffTimeNew",
         1,
         0,
         [](CSorrelInterface &s) { return s.SendPowerOffTimeNew(240); },
         newCdb(0x106, 6),
         {0, 0, 0, 6, 0x00, 0xF0}},
        {"SendLEDNum least significant byte first",
         0,
         0,
         [](CSorrelInterface &s) { return s.SendLEDNum(0x0102030405060708ULL); },
         classicCdb(0xA4, 0x0A0D, 8),
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"SendLEDNumNew",
         1,
         0,
         [](CSorrelInterface &s) { return s.SendLEDNumNew(7); },
         newCdb(0xA4, 12),
         {0, 0, 2, 12, 7, 0, 0, 0, 0, 0, 0, 0}},
        {"SendJPEGQuantizationTables", 0, 0,
         [](CSorrelInterface &s) { return s.SendJPEGQuantizationTables(tables); },
         classicCdb(0x8B, 0x0A0D, 128), counting(128)},
        {"SendJPEGQuantizationTablesNew", 1, 0,
         [](CSorrelInterface &s) { return s.SendJPEGQuantizationTablesNew(tables); },
         newCdb(0x8B, 132), concat({0, 0, 0x64, 0x84}, counting(128))},
    };
    for (const Case &c : cases) {
        // The case name labels any failure inside this iteration.
        SCOPED_TRACE(c.name);
        ScriptedSorrelInterface scanner;
        scanner.SetNewProtocol(c.newProtocol);
        scanner.SetExtendedFormat(c.extendedFormat);
        // One successful answer is scripted, so a builder that issues a second command has nothing
        // left to answer it.
        scanner.script({ScriptedAnswer::succeed()});
        EXPECT_TRUE(c.call(scanner));
        // ASSERT_EQ returns from the whole test, so once a builder records zero commands or more
        // than one, the remaining cases are skipped and commands()[0] is never read out of range.
        ASSERT_EQ(scanner.commands().size(), 1u);
        EXPECT_EQ(scanner.commands()[0].cdb, c.cdb);
        // Every builder moves its data to the device, so each command must carry the write
        // direction.
        EXPECT_EQ(scanner.commands()[0].direction, DWORD {SR_DIR_WRITE});
        EXPECT_EQ(scanner.commands()[0].written, c.written);
    }
}

TEST_F(SorrelSendTest, GammaTablesGoOutPerChannelAndStopAtAFailure)
{
    // Each channel starts its table at a distinct value (0x10, 0x20, 0x30), so a table sent on the
    // wrong channel shows up.
    const Bytes red = counting(4, 0x10), green = counting(4, 0x20), blue = counting(4, 0x30);
    const Bytes *tables[] = {&red, &green, &blue};

    // Three answers are scripted, one per channel command.
    scanner_.script(
        {ScriptedAnswer::succeed(), ScriptedAnswer::succeed(), ScriptedAnswer::succeed()});
    EXPECT_TRUE(scanner_.SendGammaTables(red.data(), green.data(), blue.data(), 4));
    ASSERT_EQ(scanner_.commands().size(), 3u);
    for (WORD channel = 0; channel < 3; ++channel) {
        // In the classic form the qualifier carries the channel number 0, 1 or 2, and every
        // command's length is the table size of 4.
        EXPECT_EQ(scanner_.commands()[channel].cdb, classicCdb(0x81, channel, 4));
        EXPECT_EQ(scanner_.commands()[channel].written, *tables[channel]);
    }

    // forget clears the recorded commands so that the New sends are indexed from zero on the same
    // fixture scanner.
    scanner_.forget();
    scanner_.SetNewProtocol(1);
    scanner_.script(
        {ScriptedAnswer::succeed(), ScriptedAnswer::succeed(), ScriptedAnswer::succeed()});
    EXPECT_TRUE(scanner_.SendGammaTablesNew(red.data(), green.data(), blue.data(), 4));
    ASSERT_EQ(scanner_.commands().size(), 3u);
    for (WORD channel = 0; channel < 3; ++channel) {
        // In the New form the length is 12 = an 8-byte head + 4 table bytes. Byte 6 of the head
        // holds the channel and byte 7 is 0x10.
        EXPECT_EQ(scanner_.commands()[channel].cdb, newCdb(0x81, 12));
        EXPECT_EQ(scanner_.commands()[channel].written,
                  concat({0, 0, 0, 0, 12, 0, BYTE(channel), 0x10}, *tables[channel]));
    }

    // In both generations the second (green) command answers with a check condition whose sense is
    // 5/0x1A/0x00. That must come back as SR_ERR_PARAM_LIST_LENGTH, and the blue table must not be
    // sent.
    for (BYTE generation : {0, 1}) {
        SCOPED_TRACE(generation ? "New" : "classic");
        ScriptedSorrelInterface scanner;
        scanner.SetNewProtocol(generation);
        scanner.script({ScriptedAnswer::succeed(),
                        ScriptedAnswer::checkCondition(MakeSenseData(5, 0x1A, 0x00))});
        const BOOL result = generation
            ? scanner.SendGammaTablesNew(red.data(), green.data(), blue.data(), 4)
            : scanner.SendGammaTables(red.data(), green.data(), blue.data(), 4);
        EXPECT_FALSE(result);
        EXPECT_EQ(scanner.commands().size(), 2u) << "blue is not sent after green failed";
        EXPECT_EQ(scanner.LastError(), SR_ERR_PARAM_LIST_LENGTH);
    }
}

TEST_F(SorrelSendTest, ClassicBuildersLeaveTheCallersDataInWireOrder)
{
    WORD matrix[9] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10, 0x1112};
    // wire[i] is given the big-endian bytes of matrix[i] in memory, which is the state SendMatrix
    // must leave behind on any host byte order.
    WORD wire[9];
    for (size_t i = 0; i < 9; ++i) {
        const BYTE bytes[2] = {BYTE(matrix[i] >> 8), BYTE(matrix[i])};
        std::memcpy(&wire[i], bytes, 2);
    }
    scanner_.script({ScriptedAnswer::succeed()});
    EXPECT_TRUE(scanner_.SendMatrix(matrix));
    // memcmp compares the memory bytes, so the check does not depend on how WORD values are
    // printed or compared.
    EXPECT_EQ(0, std::memcmp(matrix, wire, sizeof matrix));

    SorrelNVMData nvm;
    nvm.set(SorrelNVMData::JamCount, DWORD {0x11223344});
    // sent is the expected state after the call: a copy of nvm run through SwapSorrelNVMData.
    SorrelNVMData sent = nvm;
    SwapSorrelNVMData(sent);
    scanner_.script({ScriptedAnswer::succeed()});
    EXPECT_TRUE(scanner_.SendNVRAM(nvm));
    EXPECT_EQ(Bytes(nvm.bytes, nvm.bytes + 128), Bytes(sent.bytes, sent.bytes + 128));
}

TEST_F(SorrelSendTest, MatrixIsSentEvenWhenTheInquiryLacksIt)
{
    // Without the 0x10 bit in AbilityEx3, SendMatrix logs a not-supported line but still sends the
    // matrix.
    for (BYTE ability : {0x00, 0x10}) {
        SCOPED_TRACE(ability);
        // The sink is cleared so that the count below covers only this iteration's log.
        sink_->clear();
        ScriptedSorrelInterface scanner;
        scanner.m_SorrelInq.set(SorrelInq::AbilityEx3, ability);
        WORD matrix[9] {};
        scanner.script({ScriptedAnswer::succeed()});
        EXPECT_TRUE(scanner.SendMatrix(matrix));
        EXPECT_EQ(scanner.commands().size(), 1u);
        const Lines lines = builderLines(kFeature);
        // The line must appear exactly once when the bit is missing and not at all when the bit is
        // set.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), u"SendMatrix Not Supported"),
                  ability ? 0 : 1);
    }
}

/* Blocks that the command cannot carry never reach the engine. */
TEST_F(SorrelSendTest, RefusedWithoutIO)
{
    // 0x1000000 is 2^24, one more than the 0xFFFFFF that the classic 24-bit length field can
    // carry.
    static Bytes huge(0x1000000);
    // 65528 table bytes plus the 8-byte gamma head make 65536, one past what a 16-bit length can
    // hold.
    static Bytes gamma(65528);
    // The buffer holds the 10-byte head plus one 1086-byte entry. Announcing two entries in byte 9
    // needs 10 + 2*1086 = 2182 bytes, more than the 1096 present.
    static Bytes lcd(10 + 1086, 0);
    struct Case {
        const char *name;
        BYTE newProtocol;
        std::function<BOOL(CSorrelInterface &)> call;
    };
    const Case cases[] = {
        {"classic SEND of 16 MiB", 0,
         [](CSorrelInterface &s) { return s.SendFlashRAM(huge.data(), 0x1000000); }},
        {"generic classic SEND of more", 0,
         [](CSorrelInterface &s) { return s.Send(0x86, 2, huge.data(), 0xFFFFFFFF); }},
        {"New gamma table beyond its 16-bit length", 1,
         [](CSorrelInterface &s) {
             return s.SendGammaTablesNew(gamma.data(), gamma.data(), gamma.data(), 65528);
         }},
        {"New firmware without a buffer", 1,
         [](CSorrelInterface &s) { return s.SendFlashRAMNew(nullptr, 100); }},
        {"LCD entries beyond the buffer", 1,
         [](CSorrelInterface &s) {
             // The entry count is set inside the lambda, so the shorter-head and null cases that
             // follow still see this same buffer.
             lcd[9] = 2;
             return s.SendLCDDisplayData(lcd.data(), static_cast<DWORD>(lcd.size()));
         }},
        {"LCD buffer shorter than its head", 1,
         [](CSorrelInterface &s) { return s.SendLCDDisplayData(lcd.data(), 9); }},
        {"LCD without a buffer", 1,
         [](CSorrelInterface &s) { return s.SendLCDDisplayData(nullptr, 2000); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSorrelInterface scanner;
        scanner.SetNewProtocol(c.newProtocol);
        // Stale sense data and a stale transfer count are preset. A refusal must still leave ASC
        // at 0 and DataTransferred at 0.
        scanner.m_SenseData = MakeSenseData(3, 0x80, 0x04, 10);
        scanner.m_dwDataTransferred = 99;
        EXPECT_FALSE(c.call(scanner));
        EXPECT_TRUE(scanner.commands().empty());
        EXPECT_EQ(scanner.LastError(), SR_ERR_WRONG_PARAMETER);
        EXPECT_EQ(scanner.SenseData().get(SorrelSenseData::ASC), 0);
        EXPECT_EQ(scanner.DataTransferred(), 0u);
    }
    // A successful LCD send writes 2 into byte 2, as the next test shows. A 0 here means no
    // refused call touched the head.
    EXPECT_EQ(lcd[2], 0) << "a refused LCD buffer is left as it was";

    /* The image-processing block exists on the New generation only. */
    ScriptedSorrelInterface scanner;
    // SetNewProtocol is never called on this scanner, so the refusal comes from the generation
    // check, and no command is recorded.
    const BYTE block[36] {};
    EXPECT_FALSE(scanner.SendIPNew(block));
    EXPECT_TRUE(scanner.commands().empty());
}

/* The LCD display data go out from the caller's buffer with the head set and the 16-bit value
 * at 7 turned to wire order; only the announced entries are sent. */
TEST_F(SorrelSendTest, LCDDisplayDataFromTheCallersBuffer)
{
    constexpr size_t kEntry = 1086;
    // The buffer holds two entries plus 50 trailing 0xCC bytes, which must not be sent because
    // only the two announced entries count.
    Bytes buffer(10 + 2 * kEntry + 50, 0xCC);
    const WORD value = 0x0102;
    // The value is stored in host order at offset 7, and the builder must turn it into wire order
    // 01 02.
    std::memcpy(buffer.data() + 7, &value, sizeof value);
    buffer[9] = 2;
    scanner_.SetNewProtocol(1);
    scanner_.script({ScriptedAnswer::succeed()});
    EXPECT_TRUE(scanner_.SendLCDDisplayData(buffer.data(), static_cast<DWORD>(buffer.size())));
    ASSERT_EQ(scanner_.commands().size(), 1u);
    // 10 + 2*1086 = 2182 = 0x0886. The same length appears in bytes 5-6 of the sent head.
    constexpr DWORD kSent = 10 + 2 * kEntry; /* 0x0886 */
    EXPECT_EQ(scanner_.commands()[0].cdb, newCdb(0xF0, kSent));
    const Bytes &written = scanner_.commands()[0].written;
    ASSERT_EQ(written.size(), kSent);
    // The sent head reads 0, 0, 2, 0, then the length 0x0886 in bytes 4-6, the value 01 02 in
    // bytes 7-8, and the entry count 2 in byte 9.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 10),
              (Bytes {0, 0, 2, 0, 0, 0x08, 0x86, 0x01, 0x02, 2}));
    // The entries pass through unchanged, and none of the 50 trailing bytes follow them.
    EXPECT_EQ(Bytes(written.begin() + 10, written.end()), Bytes(2 * kEntry, 0xCC));
}

TEST_F(SorrelSendTest, LogLinesOfTheSends)
{
    scanner_.script({ScriptedAnswer::succeed()});
    EXPECT_TRUE(scanner_.LampControl(TRUE));
    EXPECT_EQ(builderLines(kFeature),
              (Lines {u"LampControl Entered.", u"\nLamp: 1", u"Send Entered", u"Send Exit. [TRUE]",
                      u"LampControl Exit. [TRUE]"}));
    // The data channel carries the one-byte lamp block, while the feature channel carries the
    // entry and exit lines.
    EXPECT_EQ(builderLines(kData), (Lines {u"0x01"}));

    sink_->clear();
    scanner_.SetNewProtocol(1);
    // A time-out on the only command makes both the Send exit line and the builder's exit line
    // report FALSE.
    scanner_.script({ScriptedAnswer::fail(LLD_ERR_TIMEOUT)});
    EXPECT_FALSE(scanner_.SendPowerOffTimeNew(240));
    EXPECT_EQ(builderLines(kFeature),
              (Lines {u"SendPowerOffTime Entered.", u"Send Entered", u"Send Exit. [FALSE]",
                      u"SendPowerOffTime Exit. [FALSE]"}));
    // For this builder the "Time" line goes to the data channel, followed by the six-byte block it
    // sends.
    EXPECT_EQ(builderLines(kData), (Lines {u"\nTime: 240", u"0x00,0x00,0x00,0x06,0x00,0xF0"}));

    sink_->clear();
    // The eleven firmware bytes 1..11 exceed the ten bytes a log line shows before " (...)". Both
    // the firmware line and the block line, which is the 9-byte head plus the first byte 0x01, are
    // therefore cut; 0x0B in the head is the length 11.
    const Bytes firmware = counting(11, 1);
    scanner_.script({ScriptedAnswer::succeed()});
    EXPECT_TRUE(scanner_.SendFlashRAMNew(firmware.data(), 11));
    EXPECT_EQ(builderLines(kData),
              (Lines {u"\ndtq: 0x0002\n",
                      u"Flash RAM: 0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A (...)",
                      u"0x00,0x00,0x02,0x00,0x00,0x00,0x0B,0x00,0x02,0x01 (...)"}));
}

} // namespace
