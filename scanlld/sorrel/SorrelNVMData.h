/*
 * The engine's non-volatile memory record (128 bytes), its byte-order conversion, its dump, the
 * New generation's SEND block and the unpacking of the New READ answer.
 *
 * Decisions:
 * - The New READ answer is engine-sized. Its record is taken only when the whole 128 bytes
 *   arrived behind the head; a shorter block is refused (an engine error) and the record stays
 *   cleared, so the copy never reads past what the engine delivered.
 * - The dump prints "ADF Duplex Mode Scan Count" first and every other field once, in record
 *   order, with the driver's labels as they stand ("Fletbed", "Roller Count" and "SN" without a
 *   line break).
 */
#pragma once

#include <string>

#include "scanlld/sorrel/SorrelRecord.h"

/*
 * The NVRAM record; host order once converted. A plain value; no thread rule of its own.
 */
struct SorrelNVMData : SorrelRecord<128> {
    static constexpr RecordField<DWORD> PadScanCount {0};
    static constexpr RecordField<DWORD> ADFSingleModeScanCount {4};
    static constexpr RecordField<DWORD> ADFDuplexModeScanCount {8};
    static constexpr RecordField<DWORD> FlatbedScanCount {12};
    static constexpr RecordField<WORD> LeadingEdgeFlatbed {16};
    static constexpr RecordField<WORD> SideEdgeFlatbed {18};
    static constexpr RecordField<WORD> LeadingEdgeADFFront {20};
    static constexpr RecordField<WORD> SideEdgeADFFront {22};
    static constexpr RecordField<WORD> LeadingEdgeADFRear {24};
    static constexpr RecordField<WORD> SideEdgeADFRear {26};
    static constexpr RecordField<WORD> BornMonth {28};
    static constexpr RecordField<WORD> BornDay {30};
    static constexpr RecordField<WORD> BornYear {32};
    static constexpr RecordField<WORD> FirstScanMonth {34};
    static constexpr RecordField<WORD> FirstScanDay {36};
    static constexpr RecordField<WORD> FirstScanYear {38};
    static constexpr RecordField<WORD> VerticalMagnification {40};
    static constexpr RecordField<WORD> HorizontalMagnification {42};
    static constexpr RecordField<BYTE> CCDType {44};
    static constexpr RecordField<BYTE> ScanSpeed {45};
    static constexpr RecordBytes SN {46, 24};
    static constexpr RecordField<WORD> PowerSavingTime {70};
    static constexpr RecordField<BYTE> AutoFeed {72};
    static constexpr RecordField<DWORD> RollerCount {73};
    static constexpr RecordField<DWORD> MultifeedCount {77};
    static constexpr RecordField<DWORD> JamCount {81};
    static constexpr RecordBytes IdentifyInfo {86, 16};
    static constexpr RecordBytes FormalName {102, 16};

    /* The dump text of the record (host order). */
    std::u16string Dump() const;
};

/* Reverse the big-endian fields in place. */
void SwapSorrelNVMData(SorrelNVMData &nvm);

/* The New SEND block: a 7-byte head and the record in wire order. */
constexpr size_t kNVMSendBlockNewSize = 135;
void BuildNVMSendBlockNew(const SorrelNVMData &nvm, BYTE (&block)[kNVMSendBlockNewSize]);

/* The New READ head: the first READ asks this many bytes, whose head tells the block size. */
constexpr size_t kNVMReadHeadSize = 5;
WORD NVMReadBlockSize(const BYTE (&head)[kNVMReadHeadSize]);

/* The record from a New READ block of which `received` bytes arrived, converted to host order;
 * false (and a cleared record) when the block is too short to hold it. */
bool NVMDataFromReadBlock(const BYTE *block, size_t received, SorrelNVMData &nvm);
