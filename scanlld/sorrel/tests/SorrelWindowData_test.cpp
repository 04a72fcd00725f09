/*
 * The scan window: the classic conversion and dump, and the New block built from it.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/SorrelWindowData.h"

namespace {

using W = SorrelWindowData;
using N = SorrelWindowDataNew;

TEST(SorrelWindowData, ClassicConversionTwiceRestores)
{
    SorrelWindowData window;
    const BYTE wire[] = {
        0,    0,    0,    0,    0, 0, /*  0 Data.Reserved */
        0x00, 0x47, /*  6 Data.Length 71 */
        0x01, 0x00, /*  8 Identify, Reserved */
        0x01, 0x2C, 0x00, 0xC8, /* 10 XRes 300, YRes 200 */
        0x00, 0x00, 0x01, 0x00, /* 14 XStart 256 */
        0x00, 0x00, 0x00, 0x10, /* 18 YStart 16 */
        0x00, 0x00, 0x27, 0xD8, /* 22 Width 10200 */
        0x00, 0x00, 0x36, 0xB0, /* 26 Length 14000 */
    };
    // The classic window in wire order is a header followed by descriptor fields, most significant
    // byte first: 0x01,0x2C is 300 and 0x00,0x00,0x27,0xD8 is 10200.
    std::memcpy(window.bytes, wire, sizeof wire);
    // PixelNum sits at odd offset 53 and reads 0x1D4C = 7500 on the wire, so the accessor must
    // handle an unaligned 16-bit field.
    window.bytes[53] = 0x1D; /* PixelNum 7500, odd offset */
    window.bytes[54] = 0x4C;
    // Kept so the test can check that a second swap restores every byte of the record.
    const SorrelWindowData original = window;

    SwapWindowData(window);
    EXPECT_EQ(window.get(W::Data::Length), 71);
    EXPECT_EQ(window.get(W::Desc::XRes), 300);
    EXPECT_EQ(window.get(W::Desc::YRes), 200);
    EXPECT_EQ(window.get(W::Desc::XStart), 256u);
    EXPECT_EQ(window.get(W::Desc::Width), 10200u);
    EXPECT_EQ(window.get(W::Desc::Length), 14000u);
    EXPECT_EQ(window.get(W::Desc::PixelNum), 7500);
    EXPECT_EQ(window.get(W::Desc::Identify), 1);

    // The swap is its own inverse over all kSize bytes, including the header and fields the test
    // never set.
    SwapWindowData(window);
    EXPECT_EQ(0, std::memcmp(window.bytes, original.bytes, W::kSize));
}

// Builds a host-order window whose bytes-per-line value is split: the low 16 bits go to PixelNum
// and bits 16 to 23 to HiBytePixelNum, so 0x012345 becomes 0x2345 and 0x01.
SorrelWindowData hostWindow(BYTE imageComp, DWORD bytesPerLine)
{
    SorrelWindowData window;
    window.set(W::Desc::ImageComp, imageComp);
    window.set(W::Desc::PixelNum, static_cast<WORD>(bytesPerLine));
    window.set(W::Desc::HiBytePixelNum, static_cast<BYTE>(bytesPerLine >> 16));
    return window;
}

// The builder rejoins the 24-bit bytes-per-line and derives pixels from the image composition.
// Composition 5 divides by 3 (7500 → 2500, and 0x012345 = 74565 → 24855). Compositions 0 and 1
// multiply by 8 (300 → 2400), 2 keeps the count, and 3 gives 0 pixels and mode 0.
TEST(SorrelWindowData, NewPixelsPerLineAndImageMode)
{
    const struct {
        BYTE imageComp;
        DWORD bytesPerLine, pixels, mode;
    } cases[] = {
        {5, 7500, 2500, 0x80}, {0, 300, 2400, 0x01}, {1, 300, 2400, 0x02},
        {2, 2550, 2550, 0x10}, {3, 300, 0, 0},       {5, 0x012345, 0x012345 / 3, 0x80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int {c.imageComp} << " " << c.bytesPerLine);
        SorrelWindowData window = hostWindow(c.imageComp, c.bytesPerLine);
        SorrelWindowDataNew block;
        BuildWindowDataNew(window, block);
        EXPECT_EQ(block.get(N::PixelsPerLine), c.pixels);
        EXPECT_EQ(block.get(N::BytesPerLine), c.bytesPerLine);
        EXPECT_EQ(block.get(N::ImageMode), c.mode);
    }
}

// With ADF bit 7 set, the feeder code is 4 when SetCapEx1 bit 4 is set, 5 when only bit 3 is set,
// and 1 otherwise; without bit 7 it is 0. SourceBits moves ADF bits 3 to 4, taken after bits 4 and
// 5 set together are cleared, into bits 1 to 2. So 0x18 gives 0x06, 0x90 gives 0x04, and 0xB0,
// cleared to 0x80, gives 0.
TEST(SorrelWindowData, NewFeederCodeAndFeederBits)
{
    const struct {
        BYTE adf, capEx1;
        BYTE adfAfter;
        WORD feeder;
        BYTE sourceBits;
    } cases[] = {
        {0xB0, 0x08, 0x80, 5, 0x00}, /* bits 4 and 5 both set are cleared */
        {0x80, 0x10, 0x80, 4, 0x00}, {0x80, 0x18, 0x80, 4, 0x00}, {0x80, 0x00, 0x80, 1, 0x00},
        {0x18, 0x10, 0x18, 0, 0x06}, /* no feeder; bits 3-4 into bits 1-2 */
        {0x90, 0x00, 0x90, 1, 0x04}, /* bit 4 alone stays */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int {c.adf} << " " << int {c.capEx1});
        SorrelWindowData window;
        window.set(W::Desc::ADF, c.adf);
        window.set(W::Desc::SetCapEx1, c.capEx1);
        SorrelWindowDataNew block;
        BuildWindowDataNew(window, block);
        // The build writes the cleared ADF byte back into the window it was given, so the caller
        // sees 0x80 where 0xB0 was.
        EXPECT_EQ(window.get(W::Desc::ADF), c.adfAfter);
        EXPECT_EQ(block.get(N::FeederCode), c.feeder);
        EXPECT_EQ(block.get(N::SourceBits), c.sourceBits);
    }
}

// MultifeedMode works as follows: detection (MFDenable bit 4) gives 0x18, MFDenable bit 3 adds
// 0x04, SetCapEx1 bit 6 drops 0x08, and cap bit 2 without detection gives 0x01. ModeBits sums 64
// for MFDenable bit 1, 16 for byte 47 bit 5, 1 for cap bit 7, and 16 times the option byte,
// keeping the low byte. The wrap row gives 64 + 1 + 16 + 16 × 12 = 273, which leaves 17 = 0x11.
TEST(SorrelWindowData, NewModeBytes)
{
    const struct {
        const char *name;
        BYTE mfdEnable, capEx1, byte47, option;
        BYTE multifeed, modeBits, optionBits;
    } cases[] = {
        {"all clear", 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {"cap bit 2 without detection", 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00},
        {"detection", 0x10, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00},
        {"detection, cap bit 6", 0x10, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00},
        {"detection, enable bit 3", 0x18, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00},
        {"enable bit 1", 0x02, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00},
        {"byte 47 bit 5 and cap bit 7", 0x00, 0x80, 0x20, 0x00, 0x00, 0x11, 0x00},
        /* sums, not ORs: 16 x (4 + 1) + 16 = 96; option 0x70 also sets all three bits */
        {"sums", 0x02, 0x00, 0x20, 0x01, 0x00, 0x60, 0x00},
        {"option 0x70", 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0xB0},
        {"wraps modulo 256", 0x02, 0x80, 0x20, 0x0C, 0x00, 0x11, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SorrelWindowData window;
        window.set(W::Desc::MFDenable, c.mfdEnable);
        window.set(W::Desc::SetCapEx1, c.capEx1);
        window.bytes[47] = c.byte47;
        window.set(W::OptionByte, c.option);
        SorrelWindowDataNew block;
        BuildWindowDataNew(window, block);
        EXPECT_EQ(block.get(N::MultifeedMode), c.multifeed);
        EXPECT_EQ(block.get(N::ModeBits), c.modeBits);
        EXPECT_EQ(block.get(N::OptionBits), c.optionBits);
    }
}

TEST(SorrelWindowData, NewBlockOnTheWire)
{
    SorrelWindowData window = hostWindow(5, 7500);
    window.set(W::Desc::XRes, WORD {300});
    window.set(W::Desc::YRes, WORD {300});
    window.set(W::Desc::XStart, DWORD {0x01020304});
    window.set(W::Desc::Width, DWORD {10200});
    window.set(W::Desc::LineNum, WORD {0x1234});
    window.set(W::Desc::HiByteLineNum, BYTE {0x01});
    window.set(W::Desc::CompressType, BYTE {2});
    window.set(W::Desc::CompressArg, BYTE {0x07});
    window.set(W::Desc::JPEGQuality, BYTE {85});
    window.set(W::Desc::HalftoneNum, WORD {0x0105});
    window.set(W::Desc::Threshold, BYTE {0x40});
    window.set(W::Desc::PagesPerJob, BYTE {3});
    window.set(W::Desc::BackgroundLines, BYTE {9});
    window.set(W::Desc::UseTrans, BYTE {0x40});
    window.set(W::Desc::RIF, BYTE {0x80});
    window.set(W::Desc::Highlight, BYTE {0xF0});
    window.set(W::Desc::Shadow, BYTE {0x0F});
    SorrelWindowDataNew block;
    BuildWindowDataNew(window, block);
    // The New block's own swap puts the built block into wire order, so the expected bytes below
    // follow the wire layout.
    SwapWindowData(block);

    // Pixels are 7500 / 3 = 2500 = 0x09C4. The line count joins HiByteLineNum 0x01 with LineNum
    // 0x1234 into 0x00011234. Compression type 2 goes out as 3, only the halftone's low byte 0x05
    // is sent, and pages per job widens to 16 bits.
    const std::vector<BYTE> expected = {
        0x00, 0x00, /*  0 */
        0x02, /*  2 */
        0x00, 0x60, /*  3 block length 96 */
        0x04, 0xB0, /*  5 1200 */
        0x01, 0x02, 0x03, 0x04, /*  7 XStart */
        0x00, 0x00, 0x00, 0x00, /* 11 YStart */
        0x00, 0x00, 0x27, 0xD8, /* 15 Width 10200 */
        0x00, 0x00, 0x00, 0x00, /* 19 Length */
        0x01, 0x2C, 0x01, 0x2C, /* 23 XRes, YRes 300 */
        0x00, 0x00, 0x09, 0xC4, /* 27 pixels per line 2500 */
        0x00, 0x01, 0x12, 0x34, /* 31 line count */
        0x00, 0x00, 0x1D, 0x4C, /* 35 bytes per line 7500 */
        0x00, 0x00, 0x00, 0x80, /* 39 image mode colour */
        0x00, 0x00, /* 43 no feeder */
        0x03, 0x07, 0x55, /* 45 compression, argument, JPEG quality */
        0x00, 0x00, /* 48 */
        0x80, 0x80, /* 50 contrast and brightness 0 go out as 0x80 */
        0x05, 0xF0, 0x0F, /* 52 halftone low byte, highlight, shadow */
        0x21, /* 55 UseTrans bit 6 -> bit 5, RIF bit 7 -> bit 0 */
        0x40, /* 56 threshold */
        0x00, 0x03, /* 57 pages per job */
        0x09, /* 59 background lines */
        0x00, 0x00, /* 60 */
        0x00, 0x00, 0x00, /* 62 modes */
    };
    // The 65 checked bytes plus 31 zero bytes make the 96 bytes announced in the length field at 3
    // to 4.
    std::vector<BYTE> wire(block.bytes, block.bytes + N::kSize);
    EXPECT_EQ(std::vector<BYTE>(wire.begin(), wire.begin() + 65), expected);
    EXPECT_EQ(std::vector<BYTE>(wire.begin() + 65, wire.end()), std::vector<BYTE>(31, 0));
}

// The compression codes map as follows: type 0 stays 0, types 1, 2 and 4 become 3, and type 3
// becomes 4.
TEST(SorrelWindowData, NewCompression)
{
    const struct {
        BYTE type, code;
    } cases[] = {{0, 0}, {1, 3}, {2, 3}, {3, 4}, {4, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int {c.type});
        SorrelWindowData window;
        window.set(W::Desc::CompressType, c.type);
        SorrelWindowDataNew block;
        BuildWindowDataNew(window, block);
        EXPECT_EQ(block.get(N::Compression), c.code);
    }
}

// The dump lists every descriptor field in layout order, in hex padded to the field's width.
// Reserved2 shows bytes 44 to 47 raw, as the 0x01 and 0x20 written there prove, and MFDlevel is
// printed as signed decimal, so 0xFE appears as -2.
TEST(SorrelWindowData, DumpText)
{
    SorrelWindowData window;
    window.set(W::Data::Length, WORD {71});
    window.set(W::Desc::XRes, WORD {300});
    window.set(W::Desc::Width, DWORD {10200});
    window.bytes[44] = 0x01;
    window.bytes[47] = 0x20;
    window.set(W::Desc::MFDlevel, BYTE {0xFE});
    EXPECT_EQ(window.Dump(),
              u"\nData.Reserved: 0x00,0x00,0x00,0x00,0x00,0x00\nData.Length: 0x0047\n"
              u"Desc.Identify: 0x00\nDesc.Reserved: 0x00\nDesc.XRes: 0x012C\n"
              u"Desc.YRes: 0x0000\nDesc.XStart: 0x00000000\nDesc.YStart: 0x00000000\n"
              u"Desc.Width: 0x000027D8\nDesc.Length: 0x00000000\nDesc.Brightness: 0x00\n"
              u"Desc.Threshold: 0x00\nDesc.Contrast: 0x00\nDesc.ImageComp: 0x00\n"
              u"Desc.BitsPerChannel: 0x00\nDesc.HalftoneNum: 0x0000\nDesc.RIF: 0x00\n"
              u"Desc.BitOrder: 0x0000\nDesc.CompressType: 0x00\nDesc.CompressArg: 0x00\n"
              u"Desc.wPaperLength: 0x0000\nDesc.Reserved2: 0x01,0x00,0x00,0x20\n"
              u"Desc.VendorSP: 0x00\nDesc.VSPLength: 0x00\nDesc.ADF: 0x00\n"
              u"Desc.Highlight: 0x00\nDesc.Shadow: 0x00\nDesc.PixelNum: 0x0000\n"
              u"Desc.LineNum: 0x0000\nDesc.UseTrans: 0x00\nDesc.IRExposureFactor: 0x00\n"
              u"Desc.RExposure: 0x0000\nDesc.GExposure: 0x0000\nDesc.BExposure: 0x0000\n"
              u"Desc.SetCapEx1: 0x00\nDesc.AutofocusLinesPerSteps: 0x00\n"
              u"Desc.HiBytePixelNum: 0x00\nDesc.HiByteLineNum: 0x00\n"
              u"Desc.BackgroundLines: 0x00\nDesc.PagesPerJob: 0x00\nDesc.MFDenable: 0x00\n"
              u"Desc.MFDlevel: -2\n");
}

} // namespace
