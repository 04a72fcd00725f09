/*
 * The engine's description of itself: the host-order inquiry record (SorrelInq, 167 bytes)
 * that the driver keeps whatever the transport generation, the New generation's inquiry block
 * (SorrelInqNew), their conversions, the filling of the record from a New block, and the
 * record's dump.
 *
 * Decisions:
 * - The New block is asked for in one length byte. The request is the block's announced size,
 *   at most 255 bytes (a size of 256 or more would otherwise ask for its low byte only, possibly
 *   0), and the block always lives in a zeroed buffer of 256 bytes: the fill reads fixed offsets
 *   up to 111, which for a short block are zeros instead of bytes past the allocation.
 * - Texts, the halftone list and the error-diffusion count are taken only from bytes that
 *   arrived; a text is cut at the end of what arrived. HalftoneNum keeps the engine's count
 *   even where HalftoneIndex holds fewer entries (at most 10, and only those received).
 * - The dump prints ProductIdent's first 8 characters and labels bytes 133, 149 and 153 to 159
 *   all "AbilityEx8", as the driver always has; the byte lists end their line.
 */
#pragma once

#include <string>

#include "scanlld/sorrel/SorrelRecord.h"

/*
 * The inquiry record in host order. A plain value; no thread rule of its own.
 */
struct SorrelInq : SorrelRecord<167> {
    static constexpr RecordField<BYTE> ProductQualifier {0}; /* 6 = scanner */
    static constexpr RecordField<BYTE> RMB_DType {1};
    static constexpr RecordField<BYTE> IVersion {2};
    static constexpr RecordField<BYTE> AENC {3};
    static constexpr RecordField<BYTE> AdditionalLength {4};
    static constexpr RecordBytes SIDReserved {5, 2};
    static constexpr RecordField<BYTE> Addr {7};
    static constexpr RecordBytes VendorIdent {8, 8};
    static constexpr RecordBytes ProductIdent {16, 16};
    static constexpr RecordBytes ProductReversion {32, 4};
    static constexpr RecordField<BYTE> Ability {36};
    static constexpr RecordField<BYTE> OpticalResolution {37};
    static constexpr RecordField<BYTE> MaximumResolution {38};
    static constexpr RecordField<BYTE> ExtendedAbility {39};
    static constexpr RecordField<WORD> MaxGrayXRes {40};
    static constexpr RecordField<WORD> MaxGrayYRes {42};
    static constexpr RecordField<WORD> MaxColorXRes {44};
    static constexpr RecordField<WORD> MaxColorYRes {46};
    static constexpr RecordField<WORD> MaxSizeReadByDriver {48};
    static constexpr RecordField<BYTE> AbilityEx1 {50};
    static constexpr RecordField<BYTE> AbilityEx2 {51};
    static constexpr RecordField<BYTE> AbilityEx3 {52};
    static constexpr RecordField<BYTE> LineDif {53};
    static constexpr RecordField<BYTE> ColorPixelBound {54};
    static constexpr RecordField<BYTE> GrayPixelBound {55};
    static constexpr RecordField<BYTE> Gray4bitsPixelBound {56};
    static constexpr RecordField<BYTE> LineartPixelBound {57};
    static constexpr RecordField<BYTE> HalftonePixelBound {58};
    static constexpr RecordField<BYTE> ErrorDiffusionPixelBound {59};
    static constexpr RecordField<BYTE> ChannelsPerPixel {60};
    static constexpr RecordField<BYTE> BitsPerChannel {61};
    static constexpr RecordField<BYTE> ScannerType {62};
    static constexpr RecordField<BYTE> HalftoneNum {63};
    static constexpr RecordField<BYTE> ErrorDiffusionNum {64};
    static constexpr RecordBytes HalftoneIndex {65, 10};
    static constexpr RecordField<WORD> MaxShadingTarget {75};
    static constexpr RecordField<WORD> TransparencyMaxWidth {77};
    static constexpr RecordField<WORD> TransparencyMaxLength {79};
    static constexpr RecordField<WORD> FlatbedMaxWidth {81};
    static constexpr RecordField<WORD> FlatbedMaxLength {83};
    static constexpr RecordField<WORD> ADFMaxWidth {85};
    static constexpr RecordField<WORD> ADFMaxLength {87};
    static constexpr RecordField<WORD> OpticalResEx {89};
    static constexpr RecordField<BYTE> ASICShadingTableType {91};
    static constexpr RecordField<BYTE> ButtonNumber {92};
    static constexpr RecordField<BYTE> AbilityEx4 {93};
    static constexpr RecordField<BYTE> AbilityEx5 {94};
    static constexpr RecordField<BYTE> AbilityEx6 {95};
    static constexpr RecordBytes ByModelFields {96, 32};
    static constexpr RecordField<BYTE> AbilityEx7 {128};
    static constexpr RecordField<BYTE> YCbCrCapability {129};
    static constexpr RecordField<BYTE> ADFHardMaxLengthHighByte {130};
    static constexpr RecordField<WORD> ADFHardMaxLength {131};
    static constexpr RecordField<BYTE> AbilityEx8 {133};

    /* The classic INQUIRY asks at most this many bytes. */
    static constexpr size_t kClassicMaxLength = 159;
    static constexpr BYTE kScannerType = 6;

    /* The dump text of the record. */
    std::u16string Dump() const;
};

/*
 * The New INQUIRY answer in a zeroed buffer of 256 bytes; the fields the driver uses are at
 * fixed offsets (see the .cpp). A plain value; no thread rule of its own.
 */
struct SorrelInqNew : SorrelRecord<256> {
    static constexpr RecordField<WORD> RecordSize {3};
    static constexpr RecordField<BYTE> DeviceType {5};
    /* The first INQUIRY asks this many bytes, to learn the record size. */
    static constexpr size_t kHeadLength = 5;
    /* Offset and length of the nine bytes the interface keeps (the two level triples and three
     * further bytes). */
    static constexpr RecordBytes KeptLevels {103, 9};
};

/* The length the second classic INQUIRY asks: the announced length behind byte 4, at most
 * kClassicMaxLength. */
size_t SorrelInqClassicRequestLength(BYTE additionalLength);

/* The length the second New INQUIRY asks for a record of `size` bytes: at most 255. */
size_t SorrelInqNewRequestLength(WORD size);

/* Reverse the big-endian fields in place. */
void SwapSorrelInq(SorrelInq &inquiry);
void SwapSorrelInq(SorrelInqNew &inquiry);

/* Fill a cleared record from a converted New block of which `received` bytes arrived. */
void FillSorrelInqFromNew(const SorrelInqNew &block, size_t received, SorrelInq &inquiry);
