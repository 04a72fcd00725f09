/*
 * Calibration format conversion and dump.
 */
#include "scanlld/sorrel/SorrelCalibrationFormat.h"

namespace {

// Offsets of the WORD fields that SwapRecordFields reverses: PixelPerLine at 0 and the shading
// values from 9 to 24. Each one matches a Kind::Word row of kCalibrationDump.
constexpr size_t kCalibrationWords[] = {0, 9, 11, 13, 15, 17, 19, 22, 24};

using Kind = RecordDumpField::Kind;
constexpr RecordDumpField kCalibrationDump[] = {
    {u"\nPixel Per Line = %d\n", Kind::Word, 0},
    {u"Bytes Per Channel = %d\n", Kind::Byte, 2},
    {u"lineCount = %d\n", Kind::Byte, 3},
    {u"Flag = 0x%02X\n", Kind::Byte, 4},
    {u"Ability1 = 0x%02X\n", Kind::Byte, 5},
    {u"R Gain = 0x%02X\n", Kind::Byte, 6},
    {u"G Gain = 0x%02X\n", Kind::Byte, 7},
    {u"B Gain = 0x%02X\n", Kind::Byte, 8},
    {u"R Shading = 0x%02X\n", Kind::Word, 9},
    {u"G Shading = 0x%02X\n", Kind::Word, 11},
    {u"B Shading = 0x%02X\n", Kind::Word, 13},
    {u"R DarkShading = 0x%02X\n", Kind::Word, 15},
    {u"G DarkShading = 0x%02X\n", Kind::Word, 17},
    {u"B DarkShading = 0x%02X\n", Kind::Word, 19},
    {u"True Gray Gain = 0x%02X\n", Kind::Byte, 21},
    {u"True Gray ShadingTarget = 0x%02X\n", Kind::Word, 22},
    {u"True Gray DarkShading = 0x%02X\n", Kind::Word, 24},
};

} // namespace

std::u16string SorrelCalibrationFormat::Dump() const
{
    return DumpRecordFields(bytes, kCalibrationDump);
}

void SwapSorrelCalibrationFormat(SorrelCalibrationFormat &format)
{
    // Each listed WORD is only reversed in place, so applying this twice restores the original
    // bytes.
    SwapRecordFields(format.bytes, kCalibrationWords, {});
}
