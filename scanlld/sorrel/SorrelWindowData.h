/*
 * The scan window: the classic record (SorrelWindowData, 123 bytes, host order), the New
 * generation's 96-byte block built from it (SorrelWindowDataNew), their byte-order conversions
 * and the classic record's dump.
 *
 * Decisions:
 * - The fields are named as the dump labels them: Data::Length for "Data.Length".
 * - The New block is built in host order and converted with SwapWindowData before sending, as
 *   the classic record is; the feeder code is read from the built block before that.
 * - Byte 63 of the New block is the sum the engine expects (not a bitwise OR), modulo 256.
 */
#pragma once

#include <string>

#include "scanlld/sorrel/SorrelRecord.h"

/*
 * The classic window: an 8-byte header and the settings' 115-byte window buffer. A plain value;
 * no thread rule of its own.
 */
struct SorrelWindowData : SorrelRecord<123> {
    /* The header. */
    struct Data {
        static constexpr RecordBytes Reserved {0, 6};
        static constexpr RecordField<WORD> Length {6};
    };
    /* The window descriptor. */
    struct Desc {
        static constexpr RecordField<BYTE> Identify {8};
        static constexpr RecordField<BYTE> Reserved {9};
        static constexpr RecordField<WORD> XRes {10};
        static constexpr RecordField<WORD> YRes {12};
        static constexpr RecordField<DWORD> XStart {14};
        static constexpr RecordField<DWORD> YStart {18};
        static constexpr RecordField<DWORD> Width {22};
        static constexpr RecordField<DWORD> Length {26};
        static constexpr RecordField<BYTE> Brightness {30};
        static constexpr RecordField<BYTE> Threshold {31};
        static constexpr RecordField<BYTE> Contrast {32};
        static constexpr RecordField<BYTE> ImageComp {33};
        static constexpr RecordField<BYTE> BitsPerChannel {34};
        static constexpr RecordField<WORD> HalftoneNum {35};
        static constexpr RecordField<BYTE> RIF {37};
        static constexpr RecordField<WORD> BitOrder {38};
        static constexpr RecordField<BYTE> CompressType {40};
        static constexpr RecordField<BYTE> CompressArg {41};
        static constexpr RecordField<WORD> wPaperLength {42};
        static constexpr RecordBytes Reserved2 {44, 4};
        static constexpr RecordField<BYTE> VendorSP {48};
        static constexpr RecordField<BYTE> VSPLength {49};
        static constexpr RecordField<BYTE> ADF {50};
        static constexpr RecordField<BYTE> Highlight {51};
        static constexpr RecordField<BYTE> Shadow {52};
        static constexpr RecordField<WORD> PixelNum {53};
        static constexpr RecordField<WORD> LineNum {55};
        static constexpr RecordField<BYTE> UseTrans {57};
        static constexpr RecordField<BYTE> IRExposureFactor {58};
        static constexpr RecordField<WORD> RExposure {59};
        static constexpr RecordField<WORD> GExposure {61};
        static constexpr RecordField<WORD> BExposure {63};
        static constexpr RecordField<BYTE> SetCapEx1 {65};
        static constexpr RecordField<BYTE> AutofocusLinesPerSteps {66};
        static constexpr RecordField<BYTE> HiBytePixelNum {67};
        static constexpr RecordField<BYTE> HiByteLineNum {68};
        static constexpr RecordField<BYTE> BackgroundLines {69};
        static constexpr RecordField<BYTE> PagesPerJob {70};
        static constexpr RecordField<BYTE> MFDenable {71};
        static constexpr RecordField<BYTE> MFDlevel {72}; /* signed */
        static constexpr RecordField<BYTE> JPEGQuality {73};
    };
    /* The settings' option byte, inside the bytes that are never sent. */
    static constexpr RecordField<BYTE> OptionByte {115};

    /* The dump text of the record (host order). */
    std::u16string Dump() const;
};

/*
 * The New window block. A plain value; no thread rule of its own.
 */
struct SorrelWindowDataNew : SorrelRecord<96> {
    static constexpr RecordField<WORD> BlockLength {3};
    static constexpr RecordField<WORD> BaseResolution {5};
    static constexpr RecordField<DWORD> XStart {7};
    static constexpr RecordField<DWORD> YStart {11};
    static constexpr RecordField<DWORD> Width {15};
    static constexpr RecordField<DWORD> Length {19};
    static constexpr RecordField<WORD> XRes {23};
    static constexpr RecordField<WORD> YRes {25};
    static constexpr RecordField<DWORD> PixelsPerLine {27};
    static constexpr RecordField<DWORD> LineCount {31};
    static constexpr RecordField<DWORD> BytesPerLine {35};
    static constexpr RecordField<DWORD> ImageMode {39};
    static constexpr RecordField<WORD> FeederCode {43};
    static constexpr RecordField<BYTE> Compression {45};
    static constexpr RecordField<BYTE> CompressArg {46};
    static constexpr RecordField<BYTE> JPEGQuality {47};
    static constexpr RecordField<BYTE> Contrast {50};
    static constexpr RecordField<BYTE> Brightness {51};
    static constexpr RecordField<BYTE> HalftoneNum {52};
    static constexpr RecordField<BYTE> Highlight {53};
    static constexpr RecordField<BYTE> Shadow {54};
    static constexpr RecordField<BYTE> SourceBits {55};
    static constexpr RecordField<BYTE> Threshold {56};
    static constexpr RecordField<WORD> PagesPerJob {57};
    static constexpr RecordField<BYTE> BackgroundLines {59};
    static constexpr RecordField<BYTE> MultifeedMode {62};
    static constexpr RecordField<BYTE> ModeBits {63};
    static constexpr RecordField<BYTE> OptionBits {64};
};

/* Reverse the big-endian fields in place; applying it twice restores the record. */
void SwapWindowData(SorrelWindowData &window);
void SwapWindowData(SorrelWindowDataNew &window);

/* Build the New block (host order) from the classic record. Clears bits 4 and 5 of Desc.ADF in
 * `window` when both are set, as the engine refuses them together. */
void BuildWindowDataNew(SorrelWindowData &window, SorrelWindowDataNew &block);
