/*
 * The calibration format record (32 bytes), its byte-order conversion and its dump. The New
 * READ answer carries it at offset 4 (RecordFromNewReadBlock).
 */
#pragma once

#include <string>

#include "scanlld/sorrel/SorrelRecord.h"

/*
 * The calibration format; host order once converted. A plain value; no thread rule of its own.
 */
struct SorrelCalibrationFormat : SorrelRecord<32> {
    static constexpr RecordField<WORD> PixelPerLine {0};
    static constexpr RecordField<BYTE> BytesPerChannel {2};
    static constexpr RecordField<BYTE> LineCount {3};
    static constexpr RecordField<BYTE> Flag {4};
    static constexpr RecordField<BYTE> Ability1 {5};
    static constexpr RecordField<BYTE> RGain {6};
    static constexpr RecordField<BYTE> GGain {7};
    static constexpr RecordField<BYTE> BGain {8};
    static constexpr RecordField<WORD> RShading {9};
    static constexpr RecordField<WORD> GShading {11};
    static constexpr RecordField<WORD> BShading {13};
    static constexpr RecordField<WORD> RDarkShading {15};
    static constexpr RecordField<WORD> GDarkShading {17};
    static constexpr RecordField<WORD> BDarkShading {19};
    static constexpr RecordField<BYTE> TrueGrayGain {21};
    static constexpr RecordField<WORD> TrueGrayShadingTarget {22};
    static constexpr RecordField<WORD> TrueGrayDarkShading {24};

    /* The dump text of the record (host order). */
    std::u16string Dump() const;
};

/* Reverse the big-endian fields in place. */
void SwapSorrelCalibrationFormat(SorrelCalibrationFormat &format);
