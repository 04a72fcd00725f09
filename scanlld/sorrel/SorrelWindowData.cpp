/*
 * Window conversions, the New block and the classic dump.
 */
#include "scanlld/sorrel/SorrelWindowData.h"

namespace {

using W = SorrelWindowData;
using N = SorrelWindowDataNew;

// These are the classic WORD and DWORD fields, from Data.Length at 6 to BExposure at 63;
// OptionByte at 115 is not swapped.
constexpr size_t kClassicWords[] = {6, 10, 12, 35, 38, 42, 53, 55, 59, 61, 63};
constexpr size_t kClassicDwords[] = {14, 18, 22, 26};
// The New offsets cover the eight DWORD fields and the WORD fields plus the words at 0 and 60.
// BuildWindowDataNew leaves the bytes at 0 and 60 zero.
constexpr size_t kNewWords[] = {0, 3, 5, 23, 25, 43, 57, 60};
constexpr size_t kNewDwords[] = {7, 11, 15, 19, 27, 31, 35, 39};

constexpr WORD kBaseResolution = 1200;
// This value replaces a zero contrast or brightness in the New block.
constexpr BYTE kNeutralLevel = 0x80; /* contrast or brightness 0 means "default" */

using Kind = RecordDumpField::Kind;
// Entries run in offset order up to MFDlevel at 72; JPEGQuality at 73 and the bytes after it are
// not dumped.
constexpr RecordDumpField kWindowDump[] = {
    {u"\nData.Reserved: ", Kind::Bytes, 0, 6},
    {u"\nData.Length: 0x%04X\n", Kind::Word, 6},
    {u"Desc.Identify: 0x%02X\n", Kind::Byte, 8},
    {u"Desc.Reserved: 0x%02X\n", Kind::Byte, 9},
    {u"Desc.XRes: 0x%04X\n", Kind::Word, 10},
    {u"Desc.YRes: 0x%04X\n", Kind::Word, 12},
    {u"Desc.XStart: 0x%08X\n", Kind::Dword, 14},
    {u"Desc.YStart: 0x%08X\n", Kind::Dword, 18},
    {u"Desc.Width: 0x%08X\n", Kind::Dword, 22},
    {u"Desc.Length: 0x%08X\n", Kind::Dword, 26},
    {u"Desc.Brightness: 0x%02X\n", Kind::Byte, 30},
    {u"Desc.Threshold: 0x%02X\n", Kind::Byte, 31},
    {u"Desc.Contrast: 0x%02X\n", Kind::Byte, 32},
    {u"Desc.ImageComp: 0x%02X\n", Kind::Byte, 33},
    {u"Desc.BitsPerChannel: 0x%02X\n", Kind::Byte, 34},
    {u"Desc.HalftoneNum: 0x%04X\n", Kind::Word, 35},
    {u"Desc.RIF: 0x%02X\n", Kind::Byte, 37},
    {u"Desc.BitOrder: 0x%04X\n", Kind::Word, 38},
    {u"Desc.CompressType: 0x%02X\n", Kind::Byte, 40},
    {u"Desc.CompressArg: 0x%02X\n", Kind::Byte, 41},
    {u"Desc.wPaperLength: 0x%04X\n", Kind::Word, 42},
    {u"Desc.Reserved2: ", Kind::Bytes, 44, 4, u"\n"},
    {u"Desc.VendorSP: 0x%02X\n", Kind::Byte, 48},
    {u"Desc.VSPLength: 0x%02X\n", Kind::Byte, 49},
    {u"Desc.ADF: 0x%02X\n", Kind::Byte, 50},
    {u"Desc.Highlight: 0x%02X\n", Kind::Byte, 51},
    {u"Desc.Shadow: 0x%02X\n", Kind::Byte, 52},
    {u"Desc.PixelNum: 0x%04X\n", Kind::Word, 53},
    {u"Desc.LineNum: 0x%04X\n", Kind::Word, 55},
    {u"Desc.UseTrans: 0x%02X\n", Kind::Byte, 57},
    {u"Desc.IRExposureFactor: 0x%02X\n", Kind::Byte, 58},
    {u"Desc.RExposure: 0x%04X\n", Kind::Word, 59},
    {u"Desc.GExposure: 0x%04X\n", Kind::Word, 61},
    {u"Desc.BExposure: 0x%04X\n", Kind::Word, 63},
    {u"Desc.SetCapEx1: 0x%02X\n", Kind::Byte, 65},
    {u"Desc.AutofocusLinesPerSteps: 0x%02X\n", Kind::Byte, 66},
    {u"Desc.HiBytePixelNum: 0x%02X\n", Kind::Byte, 67},
    {u"Desc.HiByteLineNum: 0x%02X\n", Kind::Byte, 68},
    {u"Desc.BackgroundLines: 0x%02X\n", Kind::Byte, 69},
    {u"Desc.PagesPerJob: 0x%02X\n", Kind::Byte, 70},
    {u"Desc.MFDenable: 0x%02X\n", Kind::Byte, 71},
    {u"Desc.MFDlevel: %d\n", Kind::SignedByte, 72},
};

constexpr bool bit(unsigned value, unsigned number)
{
    return (value >> number) & 1;
}

// Compositions 0 and 1 count eight pixels per byte, 2 one pixel per byte, and 5 one pixel per
// three bytes, so 300 bytes at composition 5 give 100 pixels. Any other composition gives 0.
DWORD pixelsPerLine(BYTE imageComp, DWORD bytesPerLine)
{
    switch (imageComp) {
    case 0:
    case 1:
        return bytesPerLine * 8;
    case 2:
        return bytesPerLine;
    case 5:
        return bytesPerLine / 3;
    default:
        return 0;
    }
}

// Unlisted compositions give 0.
DWORD imageMode(BYTE imageComp)
{
    switch (imageComp) {
    case 0:
        return 0x01;
    case 1:
        return 0x02;
    case 2:
        return 0x10;
    case 5:
        return 0x80;
    default:
        return 0;
    }
}

// ADF bit 7 clear gives 0. Otherwise SetCapEx1 bit 4 wins over bit 3: capEx1 0x18 gives 4, 0x08
// gives 5, and 0x00 gives 1.
WORD feederCode(BYTE adf, BYTE capEx1)
{
    if (!bit(adf, 7))
        return 0;
    if (bit(capEx1, 4))
        return 4;
    return bit(capEx1, 3) ? 5 : 1;
}

// 0 stays 0, 3 becomes 4, and any other nonzero value becomes 3.
BYTE compression(BYTE compressType)
{
    if (compressType == 0)
        return 0;
    return compressType == 3 ? 4 : 3;
}

// With MFDenable bit 4 clear, the mode is SetCapEx1 bit 2 as 0 or 1. Otherwise it is 0x10, plus 8
// unless capEx1 bit 6 is set, plus 4 if MFDenable bit 3 is set: MFDenable 0x18 with capEx1 0 gives
// 0x1C.
BYTE multifeedMode(BYTE mfdEnable, BYTE capEx1)
{
    if (!bit(mfdEnable, 4))
        return bit(capEx1, 2);
    return static_cast<BYTE>(0x10 + (bit(capEx1, 6) ? 0 : 8) + (bit(mfdEnable, 3) ? 4 : 0));
}

} // namespace

std::u16string SorrelWindowData::Dump() const
{
    return DumpRecordFields(bytes, kWindowDump);
}

// Swapping twice restores the record, so the caller must track which order it is in.
void SwapWindowData(SorrelWindowData &window)
{
    SwapRecordFields(window.bytes, kClassicWords, kClassicDwords);
}

void SwapWindowData(SorrelWindowDataNew &window)
{
    SwapRecordFields(window.bytes, kNewWords, kNewDwords);
}

void BuildWindowDataNew(SorrelWindowData &window, SorrelWindowDataNew &block)
{
    BYTE adf = window.get(W::Desc::ADF);
    // The cleared value is written back to the caller's window and also kept in `adf`, so the
    // feeder code and SourceBits below see bits 4 and 5 cleared.
    if ((adf & 0x30) == 0x30) {
        adf &= ~0x30;
        window.set(W::Desc::ADF, adf);
    }
    const BYTE imageComp = window.get(W::Desc::ImageComp);
    const BYTE capEx1 = window.get(W::Desc::SetCapEx1);
    const BYTE mfdEnable = window.get(W::Desc::MFDenable);
    const BYTE option = window.get(W::OptionByte);
    // The window must still be in host order here. HiBytePixelNum 0x01 and PixelNum 0x2C00 give
    // 0x12C00, which is 76800.
    const DWORD bytesPerLine
        = DWORD {window.get(W::Desc::HiBytePixelNum)} * 65536 + window.get(W::Desc::PixelNum);

    // Clearing first leaves every byte without a field, such as 48, 49, 60 and 61, at zero.
    block.clear();
    block.bytes[2] = 2;
    block.set(N::BlockLength, static_cast<WORD>(N::kSize));
    block.set(N::BaseResolution, kBaseResolution);
    block.set(N::XStart, window.get(W::Desc::XStart));
    block.set(N::YStart, window.get(W::Desc::YStart));
    block.set(N::Width, window.get(W::Desc::Width));
    block.set(N::Length, window.get(W::Desc::Length));
    block.set(N::XRes, window.get(W::Desc::XRes));
    block.set(N::YRes, window.get(W::Desc::YRes));
    block.set(N::PixelsPerLine, pixelsPerLine(imageComp, bytesPerLine));
    block.set(N::LineCount,
              DWORD {window.get(W::Desc::HiByteLineNum)} * 65536 + window.get(W::Desc::LineNum));
    block.set(N::BytesPerLine, bytesPerLine);
    block.set(N::ImageMode, imageMode(imageComp));
    block.set(N::FeederCode, feederCode(adf, capEx1));
    block.set(N::Compression, compression(window.get(W::Desc::CompressType)));
    block.set(N::CompressArg, window.get(W::Desc::CompressArg));
    block.set(N::JPEGQuality, window.get(W::Desc::JPEGQuality));
    const BYTE contrast = window.get(W::Desc::Contrast);
    const BYTE brightness = window.get(W::Desc::Brightness);
    block.set(N::Contrast, contrast ? contrast : kNeutralLevel);
    block.set(N::Brightness, brightness ? brightness : kNeutralLevel);
    // Only the low byte of the 16-bit HalftoneNum is kept.
    block.set(N::HalftoneNum, static_cast<BYTE>(window.get(W::Desc::HalftoneNum)));
    block.set(N::Highlight, window.get(W::Desc::Highlight));
    block.set(N::Shadow, window.get(W::Desc::Shadow));
    // UseTrans bit 6 goes to bit 5, ADF bits 3 and 4 go to bits 1 and 2, and RIF bit 7 goes to bit
    // 0. UseTrans 0x40, ADF 0x88 and RIF 0x80 give 0x23.
    block.set(N::SourceBits,
              static_cast<BYTE>(bit(window.get(W::Desc::UseTrans), 6) << 5 | ((adf >> 3) & 3) << 1
                                | bit(window.get(W::Desc::RIF), 7)));
    block.set(N::Threshold, window.get(W::Desc::Threshold));
    block.set(N::PagesPerJob, WORD {window.get(W::Desc::PagesPerJob)});
    block.set(N::BackgroundLines, window.get(W::Desc::BackgroundLines));
    block.set(N::MultifeedMode, multifeedMode(mfdEnable, capEx1));
    // Byte 47 lies inside Reserved2. With option 1, MFDenable bit 1, byte 47 bit 5 and capEx1 bit
    // 7 all set, the sum is 16 * 5 + 16 + 1 = 97, or 0x61. Option bits above bit 3 are shifted out
    // of the byte by the cast.
    block.set(N::ModeBits,
              static_cast<BYTE>(16 * (4 * bit(mfdEnable, 1) + option)
                                + 16 * bit(window.bytes[47], 5) + bit(capEx1, 7)));
    // Option bit 6 maps to 0x10, bit 4 to 0x80 and bit 5 to 0x20, so option 0x70 gives 0xB0.
    block.set(N::OptionBits,
              static_cast<BYTE>((bit(option, 6) ? 0x10 : 0) + (bit(option, 4) ? 0x80 : 0)
                                + (bit(option, 5) ? 0x20 : 0)));
}
