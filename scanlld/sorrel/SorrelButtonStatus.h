/*
 * The button status record (16 bytes, no conversion), read by the button-status READ and, in
 * the same form, from the interrupt pipe. The New READ answer carries it at offset 4
 * (RecordFromNewReadBlock).
 */
#pragma once

#include "scanlld/sorrel/SorrelRecord.h"

/*
 * The button status: byte 0 the status (bit 7 presses reported, bit 6 the second kind, bits
 * 0-3 the number of indices), bytes 1-5 the button indices, byte 6 the function number.
 * A plain value; no thread rule of its own.
 */
struct SorrelButtonStatus : SorrelRecord<16> {
    static constexpr RecordField<BYTE> Status {0};
    static constexpr RecordBytes Index {1, 5};
    static constexpr RecordField<BYTE> FuncNum {6};
};
