/*
 * The common shape of the engine's data records: a byte array of the record's exact size with
 * typed field accessors, the in-place byte-order reversal of a record's big-endian fields, and
 * the table-driven text dump that the records' logs use.
 *
 * Decisions:
 * - Fields are read and written with memcpy in host order: several fields sit at odd offsets,
 *   and other code reads the records by offset, so a record is never a packed struct.
 * - A dump's byte lists print every byte as "0x%02X," except the last, "0x%02X" (the byte-list
 *   form of the command dumps, without their cut after ten bytes); texts print up to their
 *   first zero byte, one character per byte.
 * - A record taken from an engine answer takes only the bytes that arrived; the rest stay 0,
 *   so a short answer never leaves stale bytes and never reads past the answer.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>

#include "platform/base/wintypes.h"

/* A field of type T (BYTE, WORD, DWORD) at a fixed offset of a record. */
template<typename T> struct RecordField {
    size_t offset;
};

/* A run of bytes (a text or a byte list) in a record. */
struct RecordBytes {
    size_t offset;
    size_t length;
};

/*
 * A record of Size bytes. A plain value: copied freely, no thread rule of its own.
 */
template<size_t Size> struct SorrelRecord {
    static constexpr size_t kSize = Size;

    BYTE bytes[Size] {};

    template<typename T> T get(RecordField<T> field) const
    {
        T value;
        std::memcpy(&value, bytes + field.offset, sizeof(T));
        return value;
    }

    template<typename T> void set(RecordField<T> field, T value)
    {
        std::memcpy(bytes + field.offset, &value, sizeof(T));
    }

    void clear() { std::memset(bytes, 0, Size); }

    bool operator==(const SorrelRecord &) const = default;
};

/* Reverses, in place, the 16-bit fields at wordOffsets and the 32-bit ones at dwordOffsets. */
void SwapRecordFields(BYTE *bytes, std::span<const size_t> wordOffsets,
                      std::span<const size_t> dwordOffsets);

/* One line (or piece) of a record's dump. */
struct RecordDumpField {
    enum class Kind { Byte, SignedByte, Word, Dword, Bytes, Text };

    /* The printf format with the label; for Bytes only the label, printed before the bytes. */
    const WCHAR *format;
    Kind kind;
    size_t offset;
    size_t length = 0; /* Bytes and Text only */
    const WCHAR *suffix = u""; /* Bytes only: printed after the bytes */
};

/* The dump text of a record's fields, in table order. */
std::u16string DumpRecordFields(const BYTE *bytes, std::span<const RecordDumpField> fields);

/* Bytes in the dumps' byte-list form. */
std::u16string FormatRecordBytes(const BYTE *bytes, size_t length);

/* A text field as a wide string: one character per byte, up to the first zero byte. */
std::u16string RecordText(const BYTE *bytes, size_t length);

/* The New READ answers of fixed records: the record behind a 4-byte head. */
constexpr size_t kNewReadRecordOffset = 4;

/* Takes the record from a New READ answer of which `received` bytes arrived. */
template<size_t Size>
void RecordFromNewReadBlock(const BYTE *block, size_t received, SorrelRecord<Size> &record)
{
    record.clear();
    if (received > kNewReadRecordOffset)
        std::memcpy(record.bytes, block + kNewReadRecordOffset,
                    std::min(received - kNewReadRecordOffset, Size));
}
