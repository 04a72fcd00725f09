/*
 * Tests of the READ builders against the scripted interface: the command of each builder byte
 * for byte, the host records made from the answers, the end-of-page rules of the image READ,
 * the two-step NVRAM read, the calibration step, the dark-reference rule of the background
 * raster, the LCD string entries, short answers and over-long classic transfers.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/tests/SorrelBuilderTest.h"

namespace {

using Bytes = std::vector<BYTE>;

using SorrelReadTest = SorrelBuilderTest;

// Prepends headSize zero bytes to a record, the way New answers carry a head before the record.
// For example, a 16-byte button record becomes the 20 bytes that ReadButtonStatusNew asks for.
Bytes withHead(Bytes record, size_t headSize = 4)
{
    record.insert(record.begin(), headSize, BYTE {0});
    return record;
}

// Every builder must issue exactly one command, with the expected CDB bytes, the READ direction
// and the expected data length.
TEST_F(SorrelReadTest, EachBuilderSendsItsCommand)
{
    // newProtocol picks the generation on the scanner. cdb is the whole expected command. length
    // is both the data length the command must ask for and the size of the scripted answer.
    struct Case {
        const char *name;
        BYTE newProtocol;
        std::function<BOOL(CSorrelInterface &)> call;
        Bytes cdb;
        DWORD length;
    };
    // These are static so that the capture-less lambdas can reach them. The buffer is sized for
    // the largest length in the table, the 0x12345-byte background raster.
    static BYTE buffer[0x12345];
    static SorrelCalibrationFormat format;
    static SorrelNVMData nvm;
    static SorrelButtonStatus buttons;
    static BYTE record7[7];
    static BYTE header20[20];
    static DWORD value;
    static BYTE byte;
    // Classic CDBs are 10 bytes: 0x28, the type in byte 2, the qualifier 0x0A0D in bytes 4-5 and a
    // 24-bit big-endian length in bytes 6-8. The first case passes 0x1234, yet 0x0A0D is sent. New
    // CDBs are 12 bytes: 0xA8, a 16-bit type in bytes 3-4 and a 32-bit length in bytes 7-10, so
    // 0x10203 becomes 00 01 02 03. The LCD data read keeps only the low 16 bits, so 0x1020F goes
    // out as 02 0F.
    const Case cases[] = {
        {"classic READ asks the fixed qualifier",
         0,
         [](CSorrelInterface &s) { return s.Read(0x69, 0x1234, buffer, 3); },
         {0x28, 0, 0x69, 0, 0x0A, 0x0D, 0, 0, 3, 0},
         3},
        {"New READ with a 16-bit type",
         1,
         [](CSorrelInterface &s) { return s.ReadNew(0x105, buffer, 0x10203); },
         {0xA8, 0, 0, 0x01, 0x05, 0, 0, 0x00, 0x01, 0x02, 0x03, 0},
         0x10203},
        {"ReadLampStatus",
         0,
         [](CSorrelInterface &s) { return s.ReadLampStatus(&byte); },
         {0x28, 0, 0xA0, 0, 0x0A, 0x0D, 0, 0, 1, 0},
         1},
        {"ReadLampStatusNew",
         1,
         [](CSorrelInterface &s) { return s.ReadLampStatusNew(&byte); },
         {0xA8, 0, 0, 0, 0xA0, 0, 0, 0, 0, 0, 5, 0},
         5},
        {"ReadCalibrationFormat",
         0,
         [](CSorrelInterface &s) { return s.ReadCalibrationFormat(format); },
         {0x28, 0, 0x60, 0, 0x0A, 0x0D, 0, 0, 32, 0},
         32},
        {"ReadCalibrationFormatNew",
         1,
         [](CSorrelInterface &s) { return s.ReadCalibrationFormatNew(format); },
         {0xA8, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 36, 0},
         36},
        {"ReadNVRAM",
         0,
         [](CSorrelInterface &s) { return s.ReadNVRAM(nvm); },
         {0x28, 0, 0x69, 0, 0x0A, 0x0D, 0, 0, 128, 0},
         128},
        {"ReadDuplexTransferMode",
         1,
         [](CSorrelInterface &s) { return s.ReadDuplexTransferMode(record7); },
         {0xA8, 0, 0, 0, 0xB2, 0, 0, 0, 0, 0, 7, 0},
         7},
        {"ReadBackgroundRaster (24-bit length)",
         0,
         [](CSorrelInterface &s) { return s.ReadBackgroundRaster(buffer, 0x12345); },
         {0x28, 0, 0x9B, 0, 0x0A, 0x0D, 0x01, 0x23, 0x45, 0},
         0x12345},
        {"ReadBackgroundRasterNew",
         1,
         [](CSorrelInterface &s) { return s.ReadBackgroundRasterNew(buffer, 300); },
         {0xA8, 0, 0, 0, 0x9B, 0, 0, 0, 0, 0x01, 0x2C, 0},
         300},
        {"ReadButtonStatus",
         0,
         [](CSorrelInterface &s) { return s.ReadButtonStatus(buttons); },
         {0x28, 0, 0xA1, 0, 0x0A, 0x0D, 0, 0, 16, 0},
         16},
        {"ReadButtonStatusNew",
         1,
         [](CSorrelInterface &s) { return s.ReadButtonStatusNew(buttons); },
         {0xA8, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0, 20, 0},
         20},
        {"ReadLCDStringInfoHeaderNew",
         1,
         [](CSorrelInterface &s) { return s.ReadLCDStringInfoHeaderNew(header20); },
         {0xA8, 0, 0, 0, 0xE0, 0, 0, 0, 0, 0, 20, 0},
         20},
        {"ReadLCDSpecifyStringDataAllNew asks 16 bits of the length",
         1,
         [](CSorrelInterface &s) { return s.ReadLCDSpecifyStringDataAllNew(buffer, 0x1020F); },
         {0xA8, 0, 0, 0, 0xE2, 0, 0, 0, 0, 0x02, 0x0F, 0},
         0x20F},
        {"ReadCalibrationStepCountNew",
         1,
         [](CSorrelInterface &s) { return s.ReadCalibrationStepCountNew(&value); },
         {0xA8, 0, 0, 0, 0x6F, 0, 0, 0, 0, 0, 8, 0},
         8},
        {"ReadImageData classic",
         0,
         [](CSorrelInterface &s) {
             // All the optional outputs are null here; only the valid length and the end-of-page
             // flag are passed. The CDB carries type 0x00 and the length 0x10000 as 01 00 00.
             return s.ReadImageData(buffer, 0x10000, &value, &byte, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
         },
         {0x28, 0, 0x00, 0, 0x0A, 0x0D, 0x01, 0x00, 0x00, 0},
         0x10000},
        {"ReadImageData New",
         1,
         [](CSorrelInterface &s) {
             // The same call as the classic case. Only SetNewProtocol decides whether the 12-byte
             // 0xA8 form goes out.
             return s.ReadImageData(buffer, 0x10000, &value, &byte, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
         },
         {0xA8, 0, 0, 0, 0x00, 0, 0, 0x00, 0x01, 0x00, 0x00, 0},
         0x10000},
    };
    // Each case gets a fresh scanner, so recorded commands never carry over from one case to the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSorrelInterface scanner;
        scanner.SetNewProtocol(c.newProtocol);
        // The answer is exactly as long as the request, filled with 0x11, so none of the
        // short-answer handling runs.
        scanner.script({ScriptedAnswer::deliver(Bytes(c.length, 0x11))});
        EXPECT_TRUE(c.call(scanner));
        // With a full answer, none of these builders sends a second command.
        ASSERT_EQ(scanner.commands().size(), 1u);
        EXPECT_EQ(scanner.commands()[0].cdb, c.cdb);
        EXPECT_EQ(scanner.commands()[0].direction, DWORD {SR_DIR_READ});
        EXPECT_EQ(scanner.commands()[0].dataLength, c.length);
    }
}

// The wire answers are converted into host records. Multi-byte fields arrive big-endian and are
// read back as host values.
TEST_F(SorrelReadTest, AnswersBecomeHostRecords)
{
    BYTE status = 0;
    // The classic lamp status is the single answer byte, taken as it is.
    scanner_.script({ScriptedAnswer::deliver({2})});
    EXPECT_TRUE(scanner_.ReadLampStatus(&status));
    EXPECT_EQ(status, 2);

    // The New lamp status is byte 4, after the 4-byte head, so the leading 9s are skipped and the
    // status is 1.
    scanner_.script({ScriptedAnswer::deliver({9, 9, 9, 9, 1})});
    EXPECT_TRUE(scanner_.ReadLampStatusNew(&status));
    EXPECT_EQ(status, 1);

    /* PixelPerLine 0x1234 and RShading 0xABCD, big-endian on the wire. */
    Bytes format(32, 0);
    // PixelPerLine occupies bytes 0-1 and RShading bytes 9-10. get() joins each pair most
    // significant byte first.
    format[0] = 0x12;
    format[1] = 0x34;
    format[9] = 0xAB;
    format[10] = 0xCD;
    SorrelCalibrationFormat record;
    scanner_.script({ScriptedAnswer::deliver(format)});
    EXPECT_TRUE(scanner_.ReadCalibrationFormat(record));
    EXPECT_EQ(record.get(SorrelCalibrationFormat::PixelPerLine), 0x1234);
    EXPECT_EQ(record.get(SorrelCalibrationFormat::RShading), 0xABCD);
    // The same record behind the 4-byte New head must give the same two values.
    scanner_.script({ScriptedAnswer::deliver(withHead(format))});
    EXPECT_TRUE(scanner_.ReadCalibrationFormatNew(record));
    EXPECT_EQ(record.get(SorrelCalibrationFormat::PixelPerLine), 0x1234);
    EXPECT_EQ(record.get(SorrelCalibrationFormat::RShading), 0xABCD);

    /* RollerCount sits unaligned at 73. */
    Bytes nvm(128, 0);
    // The four RollerCount bytes join most significant first: 01 02 03 04 gives 0x01020304.
    nvm[73] = 0x01;
    nvm[74] = 0x02;
    nvm[75] = 0x03;
    nvm[76] = 0x04;
    SorrelNVMData nvmRecord;
    scanner_.script({ScriptedAnswer::deliver(nvm)});
    EXPECT_TRUE(scanner_.ReadNVRAM(nvmRecord));
    EXPECT_EQ(nvmRecord.get(SorrelNVMData::RollerCount), 0x01020304u);

    // The button record is a status byte, five index bytes and a function number at byte 6. It is
    // copied unchanged, so all 16 bytes equal the answer.
    const Bytes buttons = {0x82, 3, 5, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SorrelButtonStatus buttonRecord;
    scanner_.script({ScriptedAnswer::deliver(withHead(buttons))});
    EXPECT_TRUE(scanner_.ReadButtonStatusNew(buttonRecord));
    EXPECT_EQ(Bytes(buttonRecord.bytes, buttonRecord.bytes + 16), buttons);

    // In the 20-byte LCD header, bytes 4-7 hold a 32-bit value and bytes 8-9 a 16-bit count, both
    // big-endian on the wire. The builder rewrites them in place in host order.
    BYTE header[20];
    Bytes headerAnswer(20, 0);
    headerAnswer[4] = 0x00;
    headerAnswer[5] = 0x01;
    headerAnswer[6] = 0x02;
    headerAnswer[7] = 0x03;
    headerAnswer[8] = 0x00;
    headerAnswer[9] = 0x05;
    scanner_.script({ScriptedAnswer::deliver(headerAnswer)});
    EXPECT_TRUE(scanner_.ReadLCDStringInfoHeaderNew(header));
    DWORD kept;
    WORD entries;
    // memcpy reads the fields at offsets 4 and 8 without relying on alignment.
    std::memcpy(&kept, header + 4, sizeof kept);
    std::memcpy(&entries, header + 8, sizeof entries);
    EXPECT_EQ(kept, 0x00010203u);
    EXPECT_EQ(entries, 5);
}

// When an answer is shorter than the record, the missing bytes become zero instead of keeping what
// the caller's buffer held.
TEST_F(SorrelReadTest, ShortAnswersLeaveNoStaleBytes)
{
    // The 0x77 preset shows the builder writes the status even when the answer stops at the head.
    BYTE status = 0x77;
    scanner_.script({ScriptedAnswer::deliver({1, 1, 1, 1})});
    EXPECT_TRUE(scanner_.ReadLampStatusNew(&status));
    EXPECT_EQ(status, 0) << "the status byte never arrived";

    SorrelButtonStatus buttons;
    // After the 0xFF fill, only the two delivered non-zero bytes may survive; the rest must read
    // 0.
    std::fill(std::begin(buttons.bytes), std::end(buttons.bytes), BYTE {0xFF});
    scanner_.script({ScriptedAnswer::deliver({0x81, 2, 0})});
    EXPECT_TRUE(scanner_.ReadButtonStatus(buttons));
    Bytes expected(16, 0);
    expected[0] = 0x81;
    expected[1] = 2;
    EXPECT_EQ(Bytes(buttons.bytes, buttons.bytes + 16), expected);

    SorrelCalibrationFormat format;
    std::fill(std::begin(format.bytes), std::end(format.bytes), BYTE {0xFF});
    // Four head bytes plus two record bytes: PixelPerLine gets 0x1234 and the other 30 bytes are
    // cleared.
    scanner_.script({ScriptedAnswer::deliver({0, 0, 0, 0, 0x12, 0x34})});
    EXPECT_TRUE(scanner_.ReadCalibrationFormatNew(format));
    EXPECT_EQ(format.get(SorrelCalibrationFormat::PixelPerLine), 0x1234);
    EXPECT_EQ(Bytes(format.bytes + 2, format.bytes + 32), Bytes(30, 0));

    BYTE record[7];
    std::fill(std::begin(record), std::end(record), BYTE {0xFF});
    // The 7-byte duplex record is taken whole from the answer, head bytes included. The two bytes
    // that never arrived become 0.
    scanner_.script({ScriptedAnswer::deliver({0, 0, 0, 0, 3})});
    EXPECT_TRUE(scanner_.ReadDuplexTransferMode(record));
    EXPECT_EQ(Bytes(record, record + 7), (Bytes {0, 0, 0, 0, 3, 0, 0}));

    /* An image READ short of what it asked is a fault: no byte of it is valid. */
    Bytes image(0x10000, 0xEE);
    // In both generations, 3000 bytes of a 0x10000-byte request fails the READ with
    // SR_ERR_COMMUNICATION. valid drops from its preset 7 to 0.
    for (BYTE generation : {0, 1}) {
        DWORD valid = 7;
        BYTE endOfPage = 0;
        scanner_.SetNewProtocol(generation);
        // Plain delivery with no CHECK CONDITION, so no residue can explain the shortfall.
        scanner_.script({ScriptedAnswer::deliver(Bytes(3000, 0x42))});
        EXPECT_FALSE(scanner_.ReadImageData(image.data(), 0x10000, &valid, &endOfPage, nullptr,
                                            nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(scanner_.LastError(), SR_ERR_COMMUNICATION);
        EXPECT_EQ(valid, 0u);
        EXPECT_EQ(endOfPage, 0);
    }
}

/* CHECK CONDITION on the image READ: the sense's residue and the flag the caller passes in
 * give the valid length; ASCQ 04 ends the page, 21 ends it failing, 22 is a marker. A data
 * phase that brought fewer bytes than that length fails the READ. */
TEST_F(SorrelReadTest, ImageDataEndOfPageRules)
{
    // kUntouched is a sentinel that shows an output the READ never wrote.
    constexpr DWORD kLength = 65536;
    constexpr DWORD kUntouched = 0xDEADBEEF;
    // residue is the sense's residue and flagIn is the end-of-page flag passed in. valid, flagOut
    // and marker are the expected outputs. counters says whether the sense counters reach the
    // outputs. moved is how many bytes the data phase brought.
    struct Case {
        const char *name;
        BYTE senseKey;
        BYTE asc;
        BYTE ascq;
        DWORD residue;
        BYTE flagIn;
        BOOL result;
        DWORD valid;
        BYTE flagOut;
        BYTE marker;
        bool counters;
        DWORD moved = kLength; /* bytes of the data phase */
    };
    // Worked values with a length of 65536 and a residue of 1000. With the flag clear, valid is
    // 1000; with it set, valid is 65536-1000=64536. A residue of 70000 gives the whole length, and
    // a residue equal to the length with the flag set gives 0. Sense key 5, ASC 0x3B or ASCQ 05
    // fail with valid 0, the flag unchanged and the counters untouched. A data phase of 999 bytes
    // against a valid length of 1000 fails even for ASCQ 04, and it also clears the marker.
    const Case cases[] = {
        {"end of page, first read", 3, 0x80, 0x04, 1000, 0, TRUE, 1000, 1, 0, true},
        {"end of page, flag set", 3, 0x80, 0x04, 1000, 1, TRUE, 64536, 1, 0, true},
        {"blank page", 3, 0x80, 0x21, 1000, 0, FALSE, 1000, 1, 0, true},
        {"blank page, flag set", 3, 0x80, 0x21, 1000, 1, FALSE, 64536, 1, 0, true},
        {"marker keeps a clear flag", 3, 0x80, 0x22, 1000, 0, TRUE, 1000, 0, 1, true},
        {"marker keeps a set flag", 3, 0x80, 0x22, 1000, 1, TRUE, 64536, 1, 1, true},
        {"residue above the length", 3, 0x80, 0x04, 70000, 1, TRUE, kLength, 1, 0, true},
        {"residue equal to the length, flag set", 3, 0x80, 0x04, kLength, 1, TRUE, 0, 1, 0, true},
        {"ILI bit without key 3", 0x20, 0x80, 0x04, 1000, 0, TRUE, 1000, 1, 0, true},
        {"other sense key", 5, 0x80, 0x04, 1000, 1, FALSE, 0, 1, 0, false},
        {"other ASC", 3, 0x3B, 0x04, 1000, 0, FALSE, 0, 0, 0, false},
        {"multifeed", 3, 0x80, 0x05, 1000, 0, FALSE, 0, 0, 0, false},
        {"end of page, data short of the residue", 3, 0x80, 0x04, 1000, 0, FALSE, 0, 0, 0, true,
         999},
        {"end of page, flag set, data short", 3, 0x80, 0x04, 1000, 1, FALSE, 0, 1, 0, true, 2000},
        {"marker, data short of the residue", 3, 0x80, 0x22, 1000, 0, FALSE, 0, 0, 0, true, 500},
        {"end of page, data as long as the residue", 3, 0x80, 0x04, 1000, 0, TRUE, 1000, 1, 0, true,
         1000},
    };
    // One image buffer serves every case; its contents are never checked.
    Bytes image(kLength);
    for (BYTE generation : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (generation ? " (New)" : " (classic)"));
            ScriptedSorrelInterface scanner;
            scanner.SetNewProtocol(generation);
            // The sense carries key, ASC, ASCQ and residue, plus the 2500 pixels, 0x123456 lines
            // and 8250000 bytes that the READ copies out when it accepts the sense.
            SorrelSenseData sense = MakeSenseData(c.senseKey, c.asc, c.ascq, c.residue);
            SetSenseCounters(sense, 2500, 0x123456, 8250000);
            // The scripted answer moves c.moved bytes and then reports CHECK CONDITION with this
            // sense.
            scanner.script({ScriptedAnswer::checkCondition(sense, Bytes(c.moved, 0x42))});

            DWORD valid = kUntouched, pixels = kUntouched, lines = kUntouched, bytes = kUntouched,
                  commandInfo = kUntouched;
            // marker starts at 1, so cases that expect 0 prove the READ clears it.
            BYTE endOfPage = c.flagIn, marker = 1;
            EXPECT_EQ(scanner.ReadImageData(image.data(), kLength, &valid, &endOfPage, &pixels,
                                            &lines, &bytes, &commandInfo, &marker),
                      c.result);
            EXPECT_EQ(valid, c.valid);
            EXPECT_EQ(endOfPage, c.flagOut);
            EXPECT_EQ(marker, c.marker);
            // After CHECK CONDITION, commandInfo reports the data-phase count in every case,
            // whatever the result.
            EXPECT_EQ(commandInfo, c.moved) << "the data-phase count of the failed READ";
            // Only the short-data-phase failures are required to set SR_ERR_COMMUNICATION. The
            // other failures' error code is not checked here.
            if (c.moved < kLength && !c.result) {
                EXPECT_EQ(scanner.LastError(), SR_ERR_COMMUNICATION);
            }
            // The counters are written only when the sense key and ASC are accepted. A rejected
            // sense leaves them at the sentinel.
            EXPECT_EQ(pixels, c.counters ? 2500u : kUntouched);
            EXPECT_EQ(lines, c.counters ? 0x123456u : kUntouched);
            EXPECT_EQ(bytes, c.counters ? 8250000u : kUntouched);
        }
    }
}

// A full answer without CHECK CONDITION gives valid equal to the length, clears endOfPage and
// marker, and sets commandInfo to 0.
TEST_F(SorrelReadTest, ImageDataSuccessAndPlainFailure)
{
    Bytes image(4096);
    DWORD valid = 0, commandInfo = 7;
    BYTE endOfPage = 1, marker = 1;
    scanner_.SetNewProtocol(1);
    scanner_.script({ScriptedAnswer::deliver(Bytes(4096, 0x42))});
    EXPECT_TRUE(scanner_.ReadImageData(image.data(), 4096, &valid, &endOfPage, nullptr, nullptr,
                                       nullptr, &commandInfo, &marker));
    EXPECT_EQ(valid, 4096u);
    EXPECT_EQ(endOfPage, 0);
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(commandInfo, 0u);

    // A transport failure sets valid to 0 but leaves the end-of-page flag at 1, and LastError
    // carries the transport code.
    endOfPage = 1;
    scanner_.script({ScriptedAnswer::fail(LLD_ERR_TIMEOUT)});
    EXPECT_FALSE(scanner_.ReadImageData(image.data(), 4096, &valid, &endOfPage, nullptr, nullptr,
                                        nullptr, &commandInfo, &marker));
    EXPECT_EQ(valid, 0u);
    EXPECT_EQ(endOfPage, 1);
    EXPECT_EQ(scanner_.LastError(), LLD_ERR_TIMEOUT);
}

/* A classic transfer length has 24 bits: 16 MiB or more is refused before any I/O, and the
 * refusal is not mistaken for the previous command's end of page. */
TEST_F(SorrelReadTest, ClassicReadOf16MiBIsRefused)
{
    // 0x1000000 is one more than the 24-bit maximum of 0xFFFFFF.
    constexpr DWORD k16MiB = 0x1000000;
    Bytes image(k16MiB);
    DWORD valid = 5;
    BYTE endOfPage = 0;

    // This READ ends a page first, so the flag returned just before the refused READ is 1.
    scanner_.script(
        {ScriptedAnswer::checkCondition(MakeSenseData(3, 0x80, 0x04, 10), Bytes(10, 1))});
    EXPECT_TRUE(scanner_.ReadImageData(image.data(), 100, &valid, &endOfPage, nullptr, nullptr,
                                       nullptr, nullptr, nullptr));
    EXPECT_EQ(endOfPage, 1);

    endOfPage = 0;
    // The refused READ sends nothing, reports SR_ERR_WRONG_PARAMETER, and clears valid, endOfPage
    // and DataTransferred.
    EXPECT_FALSE(scanner_.ReadImageData(image.data(), k16MiB, &valid, &endOfPage, nullptr, nullptr,
                                        nullptr, nullptr, nullptr));
    EXPECT_EQ(scanner_.commands().size(), 1u) << "no command for the refused READ";
    EXPECT_EQ(scanner_.LastError(), SR_ERR_WRONG_PARAMETER);
    EXPECT_EQ(valid, 0u);
    EXPECT_EQ(endOfPage, 0);
    EXPECT_EQ(scanner_.DataTransferred(), 0u);

    // forget() drops the recorded commands, so the next check sees only the new one.
    scanner_.forget();
    scanner_.script({ScriptedAnswer::succeed()});
    // 0xFFFFFF is the largest classic length and goes into bytes 6-8 as FF FF FF.
    EXPECT_TRUE(scanner_.ReadBackgroundRaster(image.data(), k16MiB - 1));
    ASSERT_EQ(scanner_.commands().size(), 1u);
    EXPECT_EQ(Bytes(scanner_.commands()[0].cdb.begin() + 6, scanner_.commands()[0].cdb.begin() + 9),
              (Bytes {0xFF, 0xFF, 0xFF}));

    scanner_.forget();
    scanner_.SetNewProtocol(1);
    scanner_.script({ScriptedAnswer::succeed()});
    // The New 32-bit length takes 16 MiB, sent as 01 00 00 00 in bytes 7-10.
    EXPECT_TRUE(scanner_.ReadBackgroundRasterNew(image.data(), k16MiB));
    ASSERT_EQ(scanner_.commands().size(), 1u);
    EXPECT_EQ(
        Bytes(scanner_.commands()[0].cdb.begin() + 7, scanner_.commands()[0].cdb.begin() + 11),
        (Bytes {0x01, 0x00, 0x00, 0x00}));
}

/* The New NVRAM read: a 5-byte head tells the block size in one of two forms, and the record
 * follows at 5 (byte 2 is 2) or at 4. */
TEST_F(SorrelReadTest, NVRAMNewReadsHeadThenBlock)
{
    Bytes record(128, 0);
    // PadScanCount joins bytes 0-3 as 00 00 01 02, which is 0x102.
    record[0] = 0x00; /* PadScanCount 0x00000102 */
    record[2] = 0x01;
    record[3] = 0x02;
    record[73] = 0xA1; /* RollerCount */
    record[74] = 0xA2;
    record[75] = 0xA3;
    record[76] = 0xA4;
    // Byte 2 of 2 selects the 16-bit size in bytes 3-4: 0x0085 is 133, which is a 5-byte head plus
    // the 128-byte record.
    const Bytes longHead = {0x00, 0x00, 0x02, 0x00, 0x85};
    Bytes longBlock = longHead;
    longBlock.insert(longBlock.end(), record.begin(), record.end());
    // Byte 2 of 0 selects the one-byte size in byte 3: 0x84 is 132, which is a 4-byte head plus
    // 128, so the block's own head is only 4 bytes.
    const Bytes shortHead = {0x00, 0x00, 0x00, 0x84, 0x00};
    Bytes shortBlock = {0x00, 0x00, 0x00, 0x84};
    shortBlock.insert(shortBlock.end(), record.begin(), record.end());

    // answers are consumed in order. lengths are the data lengths of each READ. filled says
    // whether the record is loaded; otherwise all 128 bytes must read 0.
    struct Case {
        const char *name;
        std::vector<ScriptedAnswer> answers;
        std::vector<DWORD> lengths;
        BOOL result;
        bool filled;
        int lastError;
    };
    // A size of 5 returns TRUE after one READ with a zeroed record. A 100-byte block, or an
    // announced size of 0x40 (too small for 133), fails with SR_ERR_COMMUNICATION.
    const Case cases[] = {
        {"16-bit size, record at 5",
         {ScriptedAnswer::deliver(longHead), ScriptedAnswer::deliver(longBlock)},
         {5, 0x85},
         TRUE,
         true,
         0},
        {"one-byte size, record at 4",
         {ScriptedAnswer::deliver(shortHead), ScriptedAnswer::deliver(shortBlock)},
         {5, 0x84},
         TRUE,
         true,
         0},
        {"a size of 5 needs no second read",
         {ScriptedAnswer::deliver({0, 0, 0, 5, 0})},
         {5},
         TRUE,
         false,
         0},
        {"first read fails",
         {ScriptedAnswer::fail(LLD_ERR_TIMEOUT)},
         {5},
         FALSE,
         false,
         LLD_ERR_TIMEOUT},
        {"second read fails",
         {ScriptedAnswer::deliver(longHead), ScriptedAnswer::fail(LLD_ERR_CANNOT_CONNECT)},
         {5, 0x85},
         FALSE,
         false,
         LLD_ERR_CANNOT_CONNECT},
        {"block too short for the record",
         {ScriptedAnswer::deliver(longHead),
          ScriptedAnswer::deliver(Bytes(longBlock.begin(), longBlock.begin() + 100))},
         {5, 0x85},
         FALSE,
         false,
         SR_ERR_COMMUNICATION},
        {"announced size too small for the record",
         {ScriptedAnswer::deliver({0, 0, 2, 0, 0x40}),
          ScriptedAnswer::deliver(Bytes(longBlock.begin(), longBlock.begin() + 0x40))},
         {5, 0x40},
         FALSE,
         false,
         SR_ERR_COMMUNICATION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSorrelInterface scanner;
        scanner.SetNewProtocol(1);
        // Each answer is scripted in its own call, keeping the head before the block.
        for (const ScriptedAnswer &answer : c.answers)
            scanner.script({answer});
        SorrelNVMData nvm;
        // The 0xFF fill shows that every path that does not fill the record clears it.
        std::fill(std::begin(nvm.bytes), std::end(nvm.bytes), BYTE {0xFF});
        EXPECT_EQ(scanner.ReadNVRAMNew(nvm), c.result);
        ASSERT_EQ(scanner.commands().size(), c.lengths.size());
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            // Every READ is type 0x69 with a one-byte length in byte 10; 5, 0x85, 0x84 and 0x40
            // all fit in it.
            EXPECT_EQ(scanner.commands()[i].cdb,
                      (Bytes {0xA8, 0, 0, 0, 0x69, 0, 0, 0, 0, 0, BYTE(c.lengths[i]), 0}));
            EXPECT_EQ(scanner.commands()[i].dataLength, c.lengths[i]);
        }
        // The successful cases expect LastError to be 0.
        EXPECT_EQ(scanner.LastError(), c.lastError);
        if (c.filled) {
            EXPECT_EQ(nvm.get(SorrelNVMData::PadScanCount), 0x102u);
            EXPECT_EQ(nvm.get(SorrelNVMData::RollerCount), 0xA1A2A3A4u);
        } else {
            EXPECT_EQ(Bytes(nvm.bytes, nvm.bytes + 128), Bytes(128, 0));
        }
    }
}

// The step count is four answer bytes after the head, each one hex digit, most significant first:
// 0,1,2,3 is 0x0123=291, 15,15,15,15 is 65535, and 1,0,0,0 is 4096.
TEST_F(SorrelReadTest, CalibrationStepCountIsFourHexDigits)
{
    struct Case {
        Bytes digits;
        DWORD count;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 291},
        {{0, 0, 0, 0}, 0},
        {{15, 15, 15, 15}, 65535},
        {{1, 0, 0, 0}, 4096},
    };
    scanner_.SetNewProtocol(1);
    for (const Case &c : cases) {
        Bytes answer = {0, 0, 0, 0};
        answer.insert(answer.end(), c.digits.begin(), c.digits.end());
        scanner_.script({ScriptedAnswer::deliver(answer)});
        DWORD count = 77;
        EXPECT_TRUE(scanner_.ReadCalibrationStepCountNew(&count));
        EXPECT_EQ(count, c.count);
    }

    // A failed READ leaves the caller's count at its preset 77.
    DWORD count = 77;
    scanner_.script({ScriptedAnswer::fail(LLD_ERR_TIMEOUT)});
    EXPECT_FALSE(scanner_.ReadCalibrationStepCountNew(&count));
    EXPECT_EQ(count, 77u);
}

/* A step starts with SEND 0x60 once, then each call polls READ 0x6D until byte 4 is 0. */
TEST_F(SorrelReadTest, CalibrationStepMarksARunningStep)
{
    // Byte 4 is the running flag that the poll looks at.
    const Bytes running = {0, 0, 0, 0, 1, 0, 0, 0};
    const Bytes finished = {0, 0, 0, 0, 0, 0, 0, 0};
    // The start SEND is type 0x60 with an 8-byte payload; the poll is READ type 0x6D of 8 bytes.
    const Bytes sendCdb = {0xAA, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 8, 0};
    const Bytes statusCdb = {0xA8, 0, 0, 0, 0x6D, 0, 0, 0, 0, 0, 8, 0};
    scanner_.SetNewProtocol(1);

    // The first call sends the start and then polls once. A running answer sets
    // m_bCalibrationStepRunning to 1.
    scanner_.script({ScriptedAnswer::succeed(), ScriptedAnswer::deliver(running)});
    EXPECT_TRUE(scanner_.CalibrationStepNew());
    EXPECT_EQ(scanner_.m_bCalibrationStepRunning, 1);
    ASSERT_EQ(scanner_.commands().size(), 2u);
    EXPECT_EQ(scanner_.commands()[0].cdb, sendCdb);
    EXPECT_EQ(scanner_.commands()[0].written, (Bytes {0, 0, 0, 8, 0, 0, 0, 0}));
    EXPECT_EQ(scanner_.commands()[1].cdb, statusCdb);

    // While the mark is set, a call only polls and never starts the step again.
    scanner_.forget();
    scanner_.script({ScriptedAnswer::deliver(running)});
    EXPECT_TRUE(scanner_.CalibrationStepNew());
    EXPECT_EQ(scanner_.m_bCalibrationStepRunning, 1);
    ASSERT_EQ(scanner_.commands().size(), 1u) << "a running step is only polled";
    EXPECT_EQ(scanner_.commands()[0].cdb, statusCdb);

    // A failed poll returns FALSE but keeps the mark, so the next call polls instead of
    // restarting.
    scanner_.script({ScriptedAnswer::fail(LLD_ERR_TIMEOUT)});
    EXPECT_FALSE(scanner_.CalibrationStepNew());
    EXPECT_EQ(scanner_.m_bCalibrationStepRunning, 1) << "a failed poll keeps the mark";

    // A finished answer, with byte 4 at 0, clears the mark and returns TRUE.
    scanner_.script({ScriptedAnswer::deliver(finished)});
    EXPECT_TRUE(scanner_.CalibrationStepNew());
    EXPECT_EQ(scanner_.m_bCalibrationStepRunning, 0);

    // With the mark clear, the call starts again with SEND. A CHECK CONDITION on it returns FALSE
    // and no poll follows.
    scanner_.forget();
    scanner_.script({ScriptedAnswer::checkCondition(MakeSenseData(5, 0x1A, 0))});
    EXPECT_FALSE(scanner_.CalibrationStepNew());
    EXPECT_EQ(scanner_.m_bCalibrationStepRunning, 0);
    EXPECT_EQ(scanner_.commands().size(), 1u) << "no poll after a failed start";
}

/* Without the feeder, a raster with no dark sample is zeroed when the inquiry's dark
 * reference is below 64; the samples sit at step, 2 step, ... below the length. */
TEST_F(SorrelReadTest, BackgroundRasterDarkReference)
{
    // noFeeder is copied into m_bNoFeederWindow. darkAt lists the bytes set to the dark value 63.
    // levels are the three inquiry bytes whose mean is the dark reference.
    struct Case {
        const char *name;
        BYTE noFeeder;
        DWORD length;
        std::vector<DWORD> darkAt;
        BYTE levels[3];
        bool zeroed;
    };
    // Means are truncated: (63+64+65)/3=64 keeps the raster, (64+64+62)/3=63 zeroes it, and three
    // 255s average 255 and keep it. A dark byte at 5 in 20 bytes, or at 40 in 41 bytes, counts as
    // a sample; bytes at 0 or at 39 in 40 bytes do not.
    const Case cases[] = {
        {"length 10: no sampling", 1, 10, {}, {0, 0, 0}, false},
        {"light raster, dark reference", 1, 20, {}, {0, 0, 0}, true},
        {"with the feeder", 0, 20, {}, {0, 0, 0}, false},
        {"one dark sample", 1, 20, {5}, {0, 0, 0}, false},
        {"byte 0 is not a sample", 1, 20, {0}, {0, 0, 0}, true},
        {"last sample below the length", 1, 41, {40}, {0, 0, 0}, false},
        {"byte between samples", 1, 40, {39}, {0, 0, 0}, true},
        {"reference mean 64", 1, 20, {}, {63, 64, 65}, false},
        {"reference mean 63", 1, 20, {}, {64, 64, 62}, true},
        {"reference of large levels", 1, 20, {}, {255, 255, 255}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSorrelInterface scanner;
        scanner.SetNewProtocol(1);
        scanner.m_bNoFeederWindow = c.noFeeder;
        // The three case levels go to bytes 6-8 and bytes 0-5 are set to 200, so the result
        // follows from the case's own three bytes.
        std::copy(std::begin(c.levels), std::end(c.levels), scanner.m_abyInqLevels + 6);
        std::fill(scanner.m_abyInqLevels, scanner.m_abyInqLevels + 6, BYTE {200});
        // The answer is light (200) everywhere except the chosen dark samples.
        Bytes answer(c.length, 200);
        for (DWORD at : c.darkAt)
            answer[at] = 63;
        scanner.script({ScriptedAnswer::deliver(answer)});
        // The 0x55 prefill proves each byte is written, either copied or zeroed.
        Bytes raster(c.length, 0x55);
        EXPECT_TRUE(scanner.ReadBackgroundRasterNew(raster.data(), c.length));
        EXPECT_EQ(raster, c.zeroed ? Bytes(c.length, 0) : answer);
    }
}

/* The LCD string data: the head, then the whole 260-byte entries that arrived within the head's
 * size, each with its first 16-bit field turned to host order. */
TEST_F(SorrelReadTest, LCDStringEntriesWithinSizeAndAnswer)
{
    // A 7-byte head holds a 16-bit field at 0 and a 32-bit size at 3-6; 260-byte entries follow
    // it.
    constexpr size_t kEntry = 260;
    constexpr size_t kHead = 7;
    struct Case {
        const char *name;
        DWORD announced;
        size_t delivered;
        size_t converted;
    };
    // With an announced size of 7+520 and 7+780 bytes delivered, 2 entries are converted. With
    // 7+780 announced and only 7+260+100 delivered, 1 is. With 266 bytes delivered, none is.
    const Case cases[] = {
        {"the head's size bounds the entries", kHead + 2 * kEntry, kHead + 3 * kEntry, 2},
        {"the answer bounds the entries", kHead + 3 * kEntry, kHead + kEntry + 100, 1},
        {"fewer than one entry", kHead + 3 * kEntry, kHead + kEntry - 1, 0},
    };
    scanner_.SetNewProtocol(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes answer(c.delivered, 0);
        answer[0] = 0x12;
        answer[1] = 0x34;
        answer[3] = BYTE(c.announced >> 24);
        answer[4] = BYTE(c.announced >> 16);
        answer[5] = BYTE(c.announced >> 8);
        answer[6] = BYTE(c.announced);
        // Each entry that arrived gets the wire value 01 nn, where nn is entry+1, so its host
        // value is 0x0100+entry+1.
        for (size_t entry = 0; kHead + entry * kEntry + 2 <= c.delivered; ++entry) {
            answer[kHead + entry * kEntry] = 0x01;
            answer[kHead + entry * kEntry + 1] = BYTE(entry + 1);
        }
        scanner_.script({ScriptedAnswer::deliver(answer)});
        // The buffer always holds the head plus three entries, whatever the answer's length.
        Bytes buffer(kHead + 3 * kEntry, 0);
        EXPECT_TRUE(scanner_.ReadLCDSpecifyStringDataAllNew(buffer.data(),
                                                            static_cast<DWORD>(buffer.size())));
        WORD first;
        DWORD size;
        std::memcpy(&first, buffer.data(), sizeof first);
        // The head's 16-bit field and 32-bit size are both read back in host order.
        std::memcpy(&size, buffer.data() + 3, sizeof size);
        EXPECT_EQ(first, 0x1234);
        EXPECT_EQ(size, c.announced);
        for (size_t entry = 0; kHead + entry * kEntry + 2 <= c.delivered; ++entry) {
            WORD value;
            std::memcpy(&value, buffer.data() + kHead + entry * kEntry, sizeof value);
            const WORD host = WORD(0x0100 + entry + 1);
            // Converted entries hold the host value; the rest keep wire order, which in host terms
            // is the byte-swapped value.
            EXPECT_EQ(value, entry < c.converted ? host : WORD(host >> 8 | host << 8))
                << "entry " << entry;
        }
    }
}

// builderLines(kFeature) returns the Entered/Exit trail and builderLines(kData) the data dump;
// sink_->clear() empties both between steps.
TEST_F(SorrelReadTest, LogLinesOfTheRead)
{
    BYTE buffer[12];
    scanner_.script({ScriptedAnswer::deliver({1, 2, 3})});
    EXPECT_TRUE(scanner_.Read(0x69, 0x1234, buffer, 3));
    // The data log shows the fixed qualifier 0x0A0D, not the 0x1234 passed in.
    EXPECT_EQ(builderLines(kFeature), (Lines {u"Read Entered", u"Read Exit. [TRUE]"}));
    EXPECT_EQ(builderLines(kData),
              (Lines {u"Data Type: 0x69", u"Data Type Qualifier: 0x0A0D", u"0x01,0x02,0x03"}));

    sink_->clear();
    scanner_.script({ScriptedAnswer::deliver(Bytes(12, 0xAB))});
    // The dump of a 12-byte answer stops after 10 bytes and ends with " (...)".
    EXPECT_TRUE(scanner_.ReadNew(0x105, buffer, 12));
    EXPECT_EQ(builderLines(kData),
              (Lines {u"Data Type: 0x105", u"Data size: 0x000C",
                      u"0xAB,0xAB,0xAB,0xAB,0xAB,0xAB,0xAB,0xAB,0xAB,0xAB (...)"}));

    sink_->clear();
    BYTE status;
    scanner_.script({ScriptedAnswer::deliver({0, 0, 0, 0, 2})});
    EXPECT_TRUE(scanner_.ReadLampStatusNew(&status));
    // The wrapper logs its own Entered/Exit around the inner Read's lines, with the decoded status
    // in between.
    EXPECT_EQ(builderLines(kFeature),
              (Lines {u"ReadLampStatus Entered.", u"Read Entered", u"Read Exit. [TRUE]",
                      u"Lamp Status: 0x02", u"ReadLampStatus Exit. [TRUE]"}));

    sink_->clear();
    SorrelButtonStatus buttons;
    scanner_.script({ScriptedAnswer::deliver(withHead({0x82, 3, 5, 0, 0, 0, 7}))});
    EXPECT_TRUE(scanner_.ReadButtonStatusNew(buttons));
    // The last three data lines are the status, the five index bytes and the function number.
    const Lines data = builderLines(kData);
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(
        Lines(data.end() - 3, data.end()),
        (Lines {u"\nStatus: 0x82", u"Index: 0x03,0x05,0x00,0x00,0x00", u"Func Num: 0x07\n\n"}));

    sink_->clear();
    SorrelNVMData nvm;
    scanner_.script({ScriptedAnswer::fail(LLD_ERR_TIMEOUT)});
    EXPECT_FALSE(scanner_.ReadNVRAMNew(nvm));
    // When the head READ fails, the expected feature lines stop at the inner Read's FALSE exit.
    EXPECT_EQ(builderLines(kFeature),
              (Lines {u"ReadNVRAM Entered.", u"Read Entered", u"Read Exit. [FALSE]"}));

    sink_->clear();
    scanner_.SetNewProtocol(0);
    Bytes huge(0x1000000);
    // The 16 MiB refusal is logged inside Read, with the length in decimal, between Read's Entered
    // and Exit lines.
    EXPECT_FALSE(scanner_.ReadBackgroundRaster(huge.data(), 0x1000000));
    EXPECT_EQ(builderLines(kFeature),
              (Lines {u"ReadBackgroundRaster Entered.", u"Read Entered",
                      u"Transfer length 16777216 does not fit the command", u"Read Exit. [FALSE]",
                      u"ReadBackgroundRaster Exit. [FALSE]"}));
}

} // namespace
