/*
 * The window descriptor of a parameter set: the 115 bytes that follow the 8-byte header of the
 * engine's classic window record, in host order, with named fields. Descriptor byte k is byte
 * k + 8 of that record; the bytes from 71 on are the driver's own extension, read by the scan
 * path and in part by the New window block.
 *
 * Decisions:
 * - Every field is in host order, Ext.Options and Ext.ScanLines too: the New block reads the
 *   first byte of Ext.Options as its option byte, so they stay little-endian on purpose.
 */
#pragma once

#include "scanlld/sorrel/SorrelRecord.h"

/*
 * A view of named fields over a 115-byte descriptor. A plain value; no thread rule of its own.
 */
struct WindowDescriptor : SorrelRecord<115> {
    struct Desc {
        static constexpr RecordField<WORD> XRes {2};
        static constexpr RecordField<WORD> YRes {4};
        static constexpr RecordField<DWORD> XStart {6};
        static constexpr RecordField<DWORD> YStart {10};
        static constexpr RecordField<DWORD> Width {14};
        static constexpr RecordField<DWORD> Length {18};
        static constexpr RecordField<BYTE> Brightness {22};
        static constexpr RecordField<BYTE> Threshold {23};
        static constexpr RecordField<BYTE> Contrast {24};
        static constexpr RecordField<BYTE> ImageComp {25};
        static constexpr RecordField<BYTE> BitsPerChannel {26};
        static constexpr RecordField<WORD> HalftoneNum {27};
        static constexpr RecordField<BYTE> RIF {29};
        static constexpr RecordField<BYTE> CompressType {32};
        static constexpr RecordField<BYTE> CompressArg {33};
        static constexpr RecordField<BYTE> Reserved2Byte0 {36}; /* pad flag */
        static constexpr RecordField<BYTE> Reserved2Byte3 {39};
        static constexpr RecordField<BYTE> VendorSP {40};
        static constexpr RecordField<BYTE> VSPLength {41};
        static constexpr RecordField<BYTE> ADF {42};
        static constexpr RecordField<BYTE> Highlight {43};
        static constexpr RecordField<BYTE> Shadow {44};
        static constexpr RecordField<WORD> PixelNum {45};
        static constexpr RecordField<WORD> LineNum {47};
        static constexpr RecordField<BYTE> UseTrans {49};
        static constexpr RecordField<WORD> RExposure {51};
        static constexpr RecordField<WORD> GExposure {53};
        static constexpr RecordField<WORD> BExposure {55};
        static constexpr RecordField<BYTE> SetCapEx1 {57};
        static constexpr RecordField<BYTE> HiBytePixelNum {59};
        static constexpr RecordField<BYTE> HiByteLineNum {60};
        static constexpr RecordField<BYTE> BackgroundLines {61};
        static constexpr RecordField<BYTE> PagesPerJob {62};
        static constexpr RecordField<BYTE> MFDenable {63};
        static constexpr RecordField<BYTE> MFDlevel {64};
        static constexpr RecordField<BYTE> JPEGQuality {65};
    };
    struct Ext {
        static constexpr RecordField<BYTE> BlurStrength {78};
        static constexpr RecordField<BYTE> SharpenStrength {79};
        static constexpr RecordField<BYTE> BlankPageThreshold {81};
        static constexpr RecordField<BYTE> CropStraighten {87};
        static constexpr RecordField<BYTE> Rotation {96};
        static constexpr RecordField<DWORD> Options {107};
        static constexpr RecordField<DWORD> ScanLines {111};
    };

    /* Bytes per line: HiBytePixelNum x 65536 + PixelNum. */
    DWORD bytesPerLine() const
    {
        return DWORD {get(Desc::HiBytePixelNum)} * 65536u + get(Desc::PixelNum);
    }
    /* Lines of the window, both sides together: HiByteLineNum x 65536 + LineNum. */
    DWORD lineCount() const
    {
        return DWORD {get(Desc::HiByteLineNum)} * 65536u + get(Desc::LineNum);
    }
};
