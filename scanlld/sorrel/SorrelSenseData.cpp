/*
 * Sense conversions and dump.
 */
#include "scanlld/sorrel/SorrelSenseData.h"

#include <algorithm>

namespace {

/* The classic answer's big-endian fields: information, the two counters' 16-bit parts and the
 * third counter. */
constexpr size_t kSenseWords[] = {23, 26};
// The words at 23 and 26 are the low 16-bit parts of the counters at 22 and 25, whose single high
// bytes need no reversal. The dwords are the information field at 3 and the third counter at 28.
constexpr size_t kSenseDwords[] = {3, 28};

using Kind = RecordDumpField::Kind;
// SenseKeySpecific has no suffix, so the leading "\n" of the next entry ends its line.
constexpr RecordDumpField kSenseDump[] = {
    {u"\nErrorCode = 0x%02X\n", Kind::Byte, 0},
    {u"SegNum = 0x%02X\n", Kind::Byte, 1},
    {u"SenseKey = 0x%02X\n", Kind::Byte, 2},
    {u"InfoBytes = %d\n", Kind::Dword, 3},
    {u"AddLength = 0x%02X\n", Kind::Byte, 7},
    {u"CommandInfo: ", Kind::Bytes, 8, 4, u"\n"},
    {u"Additional Sense Code = 0x%02X\n", Kind::Byte, 12},
    {u"Additional Sense Qualifier= 0x%02X\n", Kind::Byte, 13},
    {u"SenseKeySpecific: ", Kind::Bytes, 15, 3},
    {u"\nASByte: ", Kind::Bytes, 18, 4, u"\n"},
};

DWORD beDword(const BYTE *at)
{
    return DWORD {at[0]} << 24 | DWORD {at[1]} << 16 | DWORD {at[2]} << 8 | at[3];
}

/* The low 24 bits of `value` as the record's 24-bit counter: the high byte first, then the
 * low 16 bits in host order. */
void setCounter24(SorrelSenseData &senseData, size_t offset, DWORD value)
{
    // The high byte goes first, then the low 16 bits in host order. This is the layout that
    // ConvertSenseData produces by reversing the words at 23 and 26. For example, 0x00123456 gives
    // byte 0x12 and word 0x3456, and bits 24 to 31 are dropped.
    senseData.bytes[offset] = static_cast<BYTE>(value >> 16);
    senseData.set(RecordField<WORD> {offset + 1}, static_cast<WORD>(value));
}

} // namespace

DWORD SorrelSenseData::counter24(size_t offset) const
{
    // The reverse of setCounter24: byte 0x12 and word 0x3456 read back as 0x123456.
    return DWORD {bytes[offset]} << 16 | get(RecordField<WORD> {offset + 1});
}

std::u16string SorrelSenseData::Dump() const
{
    return DumpRecordFields(bytes, kSenseDump);
}

void ConvertSenseData(const BYTE *wire, size_t received, SorrelSenseData &senseData)
{
    senseData.clear();
    // At most 32 bytes are copied. The swap then runs over the whole record, and zero bytes that
    // did not arrive stay zero.
    std::copy_n(wire, std::min(received, SorrelSenseData::kSize), senseData.bytes);
    SwapRecordFields(senseData.bytes, kSenseWords, kSenseDwords);
}

void ConvertSenseDataNew(const BYTE *block, size_t received, SorrelSenseData &senseData)
{
    // The zero-padded copy lets the reads below, which reach byte 36, never pass the bytes that
    // arrived.
    BYTE padded[kSenseDataNewSize] {};
    std::copy_n(block, std::min(received, kSenseDataNewSize), padded);

    senseData.clear();
    // The New block carries the error code at 4, sense key at 5, ASC at 7 and ASCQ at 8. SegNum,
    // AddLength, CommandInfo and SenseKeySpecific stay 0.
    senseData.bytes[0] = padded[4];
    senseData.bytes[2] = padded[5];
    senseData.bytes[12] = padded[7];
    senseData.bytes[13] = padded[8];
    senseData.set(SorrelSenseData::InfoBytes, beDword(padded + 9));
    setCounter24(senseData, SorrelSenseData::FirstCounter, beDword(padded + 19));
    setCounter24(senseData, SorrelSenseData::SecondCounter, beDword(padded + 23));
    senseData.set(SorrelSenseData::ThirdCounter, beDword(padded + 27));
    senseData.set(SorrelSenseData::ASByte, beDword(padded + 33));
}
