/*
 * NVRAM conversion, dump and the New blocks.
 */
#include "scanlld/sorrel/SorrelNVMData.h"

#include <algorithm>

namespace {

constexpr size_t kNVMWords[] = {16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 70, 122};
// The four scan counts, then the roller, multifeed and jam counts, which sit at odd offsets.
constexpr size_t kNVMDwords[] = {0, 4, 8, 12, 73, 77, 81};

/* The head form whose byte 2 is 2 carries a 16-bit size at 3-4 and the record at 5; the other
 * carries the size in byte 3 and the record at 4. */
constexpr BYTE kLongHeadMark = 2;

using Kind = RecordDumpField::Kind;
// Offset 8 is printed first, then the other fields in record order.
constexpr RecordDumpField kNVMDump[] = {
    {u"\nADF Duplex Mode Scan Count: %d\n", Kind::Dword, 8},
    {u"Pad Scan Count: %d\n", Kind::Dword, 0},
    {u"ADF Single Mode Scan Count: %d\n", Kind::Dword, 4},
    {u"Fletbed Scan Count: %d\n", Kind::Dword, 12},
    {u"Leading Edge Fletbed: %d\n", Kind::Word, 16},
    {u"Side Edge Fletbed: %d\n", Kind::Word, 18},
    {u"Leading Edge ADF Front Page: %d\n", Kind::Word, 20},
    {u"Side Edge ADF Front Page: %d\n", Kind::Word, 22},
    {u"Leading Edge ADF Rear Page: %d\n", Kind::Word, 24},
    {u"Side Edge ADF Rear Page: %d\n", Kind::Word, 26},
    {u"Born Month: %d\n", Kind::Word, 28},
    {u"Born Day: %d\n", Kind::Word, 30},
    {u"Born Year: %d\n", Kind::Word, 32},
    {u"First Scan Month: %d\n", Kind::Word, 34},
    {u"First Scan Day: %d\n", Kind::Word, 36},
    {u"First Scan Year: %d\n", Kind::Word, 38},
    {u"Vertical Magnification: %d\n", Kind::Word, 40},
    {u"Horizontal Magnification: %d\n", Kind::Word, 42},
    {u"CCD Type: 0x%02X\n", Kind::Byte, 44},
    {u"Scan Speed: 0x%02X\n", Kind::Byte, 45},
    {u"SN: %24.24s", Kind::Text, 46, 24},
    {u"Power Saving Time: %d\n", Kind::Word, 70},
    {u"Auto Feed: %d\n", Kind::Byte, 72},
    {u"Roller Count: %d", Kind::Dword, 73},
    {u"Multifeed Count: %d\n", Kind::Dword, 77},
    {u"Jam Count: %d\n", Kind::Dword, 81},
    {u"Identify Info: %16.16s\n", Kind::Text, 86, 16},
    {u"Formal Name: %16.16s\n\n", Kind::Text, 102, 16},
};

} // namespace

std::u16string SorrelNVMData::Dump() const
{
    return DumpRecordFields(bytes, kNVMDump);
}

void SwapSorrelNVMData(SorrelNVMData &nvm)
{
    SwapRecordFields(nvm.bytes, kNVMWords, kNVMDwords);
}

void BuildNVMSendBlockNew(const SorrelNVMData &nvm, BYTE (&block)[kNVMSendBlockNewSize])
{
    // Byte 4 holds the total block size, 135, which is the 7-byte head plus the 128-byte record.
    static constexpr BYTE kHead[] = {0x00, 0x00, 0x02, 0x00, kNVMSendBlockNewSize, 0x00, 0x12};
    // The swap works on a copy, so the caller's record stays in host order.
    SorrelNVMData wire = nvm;
    SwapSorrelNVMData(wire);
    std::copy(std::begin(kHead), std::end(kHead), block);
    std::copy(std::begin(wire.bytes), std::end(wire.bytes), block + sizeof kHead);
}

WORD NVMReadBlockSize(const BYTE (&head)[kNVMReadHeadSize])
{
    // The long form is big-endian. Bytes 0x01 and 0x20 give 288.
    if (head[2] == kLongHeadMark)
        return static_cast<WORD>(head[3] << 8 | head[4]);
    return head[3];
}

bool NVMDataFromReadBlock(const BYTE *block, size_t received, SorrelNVMData &nvm)
{
    nvm.clear();
    // Byte 2 must have arrived to tell which head form is used.
    if (received < 3)
        return false;
    const size_t recordOffset = block[2] == kLongHeadMark ? 5 : 4;
    // The long form needs 133 bytes and the short form 132. Anything less leaves the record
    // cleared.
    if (received < recordOffset + SorrelNVMData::kSize)
        return false;
    std::copy_n(block + recordOffset, SorrelNVMData::kSize, nvm.bytes);
    // The bytes arrive in wire order and are converted only after the copy.
    SwapSorrelNVMData(nvm);
    return true;
}
