/*
 * The sense data of a CHECK CONDITION (32 bytes, host order), its conversion from the classic
 * REQUEST SENSE answer and from the New generation's 44-byte block, and its dump.
 *
 * Decisions:
 * - Both conversions take the number of bytes the engine delivered: bytes that did not arrive
 *   read as 0, so a short answer never exposes stale bytes and never reads past the buffer.
 * - The dump's byte lists end their line ("CommandInfo: ...\n", "\nASByte: ...\n").
 */
#pragma once

#include <string>

#include "scanlld/sorrel/SorrelRecord.h"

/*
 * The sense record. A plain value; no thread rule of its own.
 */
struct SorrelSenseData : SorrelRecord<32> {
    static constexpr RecordField<BYTE> ErrorCode {0};
    static constexpr RecordField<BYTE> SegNum {1};
    static constexpr RecordField<BYTE> SenseKey {2}; /* key in bits 0-3, ILI in bit 5 */
    static constexpr RecordField<DWORD> InfoBytes {3};
    static constexpr RecordField<BYTE> AddLength {7};
    static constexpr RecordField<DWORD> CommandInfo {8};
    static constexpr RecordField<BYTE> ASC {12};
    static constexpr RecordField<BYTE> ASCQ {13};
    static constexpr RecordBytes SenseKeySpecific {15, 3};
    static constexpr RecordField<DWORD> ASByte {18};
    /* Three counters; the first two are 24-bit, read with the helpers below. */
    static constexpr size_t FirstCounter = 22;
    static constexpr size_t SecondCounter = 25;
    static constexpr RecordField<DWORD> ThirdCounter {28};

    /* The 24-bit counter at FirstCounter or SecondCounter (host order after conversion). */
    DWORD counter24(size_t offset) const;

    /* The dump text of the record. */
    std::u16string Dump() const;
};

/* The classic REQUEST SENSE answer: the first `received` bytes of `wire` (at most 32) become
 * the record, converted to host order. */
void ConvertSenseData(const BYTE *wire, size_t received, SorrelSenseData &senseData);

/* The New REQUEST SENSE answer: the first `received` bytes of a 44-byte block fill the record;
 * bytes it does not carry stay 0. */
constexpr size_t kSenseDataNewSize = 44;
void ConvertSenseDataNew(const BYTE *block, size_t received, SorrelSenseData &senseData);
