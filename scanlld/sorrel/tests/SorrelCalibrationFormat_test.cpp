/*
 * The calibration format's conversion and dump, and fixed records taken from New READ answers.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/SorrelButtonStatus.h"
#include "scanlld/sorrel/SorrelCalibrationFormat.h"

namespace {

const std::vector<BYTE> kWire = {
    0x14, 0x00, /*  0 PixelPerLine 5120 */
    0x02, 0x10, /*  2 BytesPerChannel, LineCount */
    0x81, 0x03, /*  4 Flag, Ability1 */
    0x11, 0x12, 0x13, /*  6 gains */
    0x0F, 0xA0, /*  9 RShading, odd offset */
    0x0F, 0xA1, 0x0F, 0xA2, /* 11 G, B shading */
    0x00, 0x10, 0x00, 0x11, /* 15 R, G dark shading */
    0x00, 0x12, /* 19 B dark shading */
    0x21, /* 21 TrueGrayGain */
    0x0E, 0x00, 0x00, 0x20, /* 22 true gray target and dark */
    0,    0,    0,    0,    0, 0, /* 26 */
};

TEST(SorrelCalibrationFormat, WireRoundTripAndDump)
{
    SorrelCalibrationFormat format;
    // Raw wire bytes go in unchanged, so the record starts in wire order, with each two-byte field
    // high byte first: 0x14,0x00 becomes 0x1400 = 5120.
    std::memcpy(format.bytes, kWire.data(), kWire.size());
    // Swapping converts the two-byte fields in place so that get reads native values. The second
    // swap further down must restore the exact wire bytes, which shows the conversion is its own
    // inverse, odd offsets such as 9 included.
    SwapSorrelCalibrationFormat(format);
    EXPECT_EQ(format.get(SorrelCalibrationFormat::PixelPerLine), 5120);
    EXPECT_EQ(format.get(SorrelCalibrationFormat::RShading), 0x0FA0);
    EXPECT_EQ(format.get(SorrelCalibrationFormat::BDarkShading), 0x0012);
    EXPECT_EQ(format.get(SorrelCalibrationFormat::TrueGrayShadingTarget), 0x0E00);
    // Byte fields print as two hex digits (0x81, 0x03). Two-byte fields print without leading
    // zeros (0xFA0, 0x10), so the expected text has to follow that per-field width.
    EXPECT_EQ(format.Dump(),
              u"\nPixel Per Line = 5120\n"
              u"Bytes Per Channel = 2\n"
              u"lineCount = 16\n"
              u"Flag = 0x81\n"
              u"Ability1 = 0x03\n"
              u"R Gain = 0x11\n"
              u"G Gain = 0x12\n"
              u"B Gain = 0x13\n"
              u"R Shading = 0xFA0\n"
              u"G Shading = 0xFA1\n"
              u"B Shading = 0xFA2\n"
              u"R DarkShading = 0x10\n"
              u"G DarkShading = 0x11\n"
              u"B DarkShading = 0x12\n"
              u"True Gray Gain = 0x21\n"
              u"True Gray ShadingTarget = 0xE00\n"
              u"True Gray DarkShading = 0x20\n");
    SwapSorrelCalibrationFormat(format);
    EXPECT_EQ(std::vector<BYTE>(format.bytes, format.bytes + 32), kWire);
}

TEST(SorrelCalibrationFormat, NewReadAnswersTakeOnlyWhatArrived)
{
    // A New READ answer is a four-byte header followed by the record. The full answer must yield
    // kWire exactly, so copying starts right after the header.
    std::vector<BYTE> answer = {0x00, 0x00, 0x00, 0x24};
    answer.insert(answer.end(), kWire.begin(), kWire.end());

    SorrelCalibrationFormat format;
    RecordFromNewReadBlock(answer.data(), answer.size(), format);
    EXPECT_EQ(std::vector<BYTE>(format.bytes, format.bytes + 32), kWire);

    // Seven bytes is the header plus the first three record bytes. The rest of the record comes
    // back zero rather than keeping the previous full fill, so the target is cleared before the
    // copy.
    const std::vector<BYTE> shortAnswer(answer.begin(), answer.begin() + 7);
    RecordFromNewReadBlock(shortAnswer.data(), shortAnswer.size(), format);
    std::vector<BYTE> expected(32, 0);
    std::copy(kWire.begin(), kWire.begin() + 3, expected.begin());
    EXPECT_EQ(std::vector<BYTE>(format.bytes, format.bytes + 32), expected);

    // 0xEE is planted first so the check shows that an answer of only the header still zeroes all
    // 16 bytes of the status record.
    SorrelButtonStatus status;
    status.bytes[0] = 0xEE;
    RecordFromNewReadBlock(answer.data(), 4, status);
    EXPECT_EQ(std::vector<BYTE>(status.bytes, status.bytes + 16), std::vector<BYTE>(16, 0));
}

} // namespace
