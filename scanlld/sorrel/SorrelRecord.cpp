/*
 * Byte-order reversal and the table-driven dump of the engine's records.
 */
#include "scanlld/sorrel/SorrelRecord.h"

#include <algorithm>

#include "platform/text/wformat.h"

// Each offset must leave 2 or 4 bytes inside `bytes`. Reversing converts between big-endian and
// host little-endian order, so a second call restores the record.
void SwapRecordFields(BYTE *bytes, std::span<const size_t> wordOffsets,
                      std::span<const size_t> dwordOffsets)
{
    for (size_t offset : wordOffsets)
        std::reverse(bytes + offset, bytes + offset + 2);
    for (size_t offset : dwordOffsets)
        std::reverse(bytes + offset, bytes + offset + 4);
}

std::u16string FormatRecordBytes(const BYTE *bytes, size_t length)
{
    std::u16string text;
    for (size_t i = 0; i < length; ++i)
        text += platform::formatWide(i + 1 < length ? u"0x%02X," : u"0x%02X", bytes[i]);
    return text;
}

std::u16string RecordText(const BYTE *bytes, size_t length)
{
    // The text ends at the first zero byte, or at `length` when there is none. Each byte becomes
    // one char16_t unchanged.
    const BYTE *end = std::find(bytes, bytes + length, BYTE {0});
    return std::u16string(bytes, end);
}

std::u16string DumpRecordFields(const BYTE *bytes, std::span<const RecordDumpField> fields)
{
    using Kind = RecordDumpField::Kind;
    std::u16string text;
    for (const RecordDumpField &field : fields) {
        // Offsets are relative to `bytes` and are not checked against the record's size.
        const BYTE *at = bytes + field.offset;
        switch (field.kind) {
        case Kind::Byte:
            text += platform::formatWide(field.format, unsigned {*at});
            break;
        case Kind::SignedByte:
            // Casting through signed char makes 0xFF print as -1 under %d.
            text += platform::formatWide(field.format, int {static_cast<signed char>(*at)});
            break;
        case Kind::Word: {
            // memcpy handles odd offsets and reads in host order, so the record must be converted
            // before it is dumped.
            WORD value;
            std::memcpy(&value, at, sizeof value);
            text += platform::formatWide(field.format, unsigned {value});
            break;
        }
        case Kind::Dword: {
            DWORD value;
            std::memcpy(&value, at, sizeof value);
            text += platform::formatWide(field.format, value);
            break;
        }
        case Kind::Bytes:
            // For Bytes, `format` is emitted literally as a label, not passed through printf.
            text += field.format;
            text += FormatRecordBytes(at, field.length);
            text += field.suffix;
            break;
        case Kind::Text:
            text += platform::formatWide(field.format, RecordText(at, field.length).c_str());
            break;
        }
    }
    return text;
}
