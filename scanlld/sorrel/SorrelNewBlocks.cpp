/*
 * The New generation's fixed SEND blocks and the LCD records.
 */
#include "scanlld/sorrel/SorrelNewBlocks.h"

#include <algorithm>
#include <cstring>

#include "scanlld/sorrel/SorrelByteOrder.h"
#include "scanlld/sorrel/SorrelRecord.h"

namespace {

// Reads four bytes as a big-endian value; SwapLCDStringData uses it to read the head's size field
// before the in-place reversal turns that field into host order.
DWORD getBE32(const BYTE *at)
{
    return DWORD {at[0]} << 24 | DWORD {at[1]} << 16 | DWORD {at[2]} << 8 | at[3];
}

/* A block of `size` bytes: the head bytes 2 and 3 and the caller's data from `dataOffset`. */
std::vector<BYTE> block(size_t size, BYTE byte2, BYTE byte3, const BYTE *data = nullptr,
                        size_t dataSize = 0, size_t dataOffset = 4)
{
    // The vector starts zero-filled, so bytes 0 and 1 and any byte not covered by the caller's
    // data stay 0.
    std::vector<BYTE> bytes(size, 0);
    if (data)
        std::copy_n(data, dataSize, bytes.begin() + dataOffset);
    // The head bytes are written after the copy, so they override caller bytes 2 and 3 when
    // dataOffset is 0, as in the image-processing block.
    bytes[2] = byte2;
    bytes[3] = byte3;
    return bytes;
}

// Offset tables for SwapRecordFields: the string data head and each entry reverse the word at 0,
// the head also the dword at 3, and the info header the words at 0 and 8 and the dword at 4.
constexpr size_t kLCDStringWords[] = {0};
constexpr size_t kLCDStringHeaderDwords[] = {4};
constexpr size_t kLCDStringHeaderWords[] = {0, 8};
constexpr size_t kLCDStringDataDwords[] = {3};

} // namespace

std::vector<BYTE> BuildImageProcessingBlockNew(const BYTE (&caller)[36])
{
    // All 36 caller bytes land at offset 0; only caller bytes 0, 1 and 6 to 35 survive, since
    // bytes 2 and 3 become 2 and 36 and bytes 4 and 5 are zeroed here.
    std::vector<BYTE> bytes = block(36, 2, 36, caller, 36, 0);
    bytes[4] = 0;
    bytes[5] = 0;
    return bytes;
}

std::vector<BYTE> BuildGammaBlockNew(const BYTE *table, size_t size, WORD channel)
{
    // The 16-bit length at byte 3 counts the 8-byte head, so 65527 is the largest table; 65528
    // would need a length of 65536.
    if (size > 0xFFFF - 8)
        return {};
    std::vector<BYTE> bytes = block(size + 8, 0, 0, table, size, 8);
    // The length overwrites bytes 3 and 4, replacing the 0 that block() put at byte 3; the channel
    // goes to bytes 5 and 6 and the table starts at 8.
    putBE16(&bytes[3], static_cast<WORD>(size + 8));
    putBE16(&bytes[5], channel);
    bytes[7] = 0x10;
    return bytes;
}

std::vector<BYTE> BuildMatrixBlockNew(const BYTE (&matrix)[18])
{
    // The 18 matrix bytes fill offsets 4 to 21.
    return block(22, 2, 22, matrix, 18);
}

std::vector<BYTE> BuildPaperControlBlockNew(BYTE action)
{
    // The action sits in byte 3, and bytes 4 to 6 stay 0.
    return block(7, 2, action);
}

std::vector<BYTE> BuildTruncLenBlockNew(DWORD length)
{
    // The length keeps only its low 16 bits: 70000 is sent as 4464.
    std::vector<BYTE> bytes = block(10, 0x64, 10);
    putBE16(&bytes[4], 1);
    putBE16(&bytes[6], static_cast<WORD>(length));
    return bytes;
}

std::vector<BYTE> BuildTimeBlockNew(WORD minutes)
{
    // The minutes go big-endian into bytes 4 and 5.
    std::vector<BYTE> bytes = block(6, 0, 6);
    putBE16(&bytes[4], minutes);
    return bytes;
}

std::vector<BYTE> BuildLEDNumBlockNew(BYTE number)
{
    // The number goes to byte 4; bytes 5 to 11 stay 0.
    return block(12, 2, 12, &number, 1);
}

std::vector<BYTE> BuildJPEGQuantizationTablesBlockNew(const BYTE (&tables)[128])
{
    // 0x84 is 132, the block's own size, which byte 3 carries here as in the other fixed blocks.
    return block(132, 0x64, 0x84, tables, 128);
}

std::vector<BYTE> BuildFirmwareBlockNew(const BYTE *firmware, DWORD size)
{
    // Widening to size_t before adding 9 keeps a size near 0xFFFFFFFF from wrapping. Byte 3
    // carries the firmware size without the 9-byte head, and the firmware starts at byte 9.
    std::vector<BYTE> bytes(size_t {size} + 9, 0);
    bytes[2] = 2;
    putBE32(&bytes[3], size);
    putBE16(&bytes[7], 2);
    std::copy_n(firmware, size, bytes.begin() + 9);
    return bytes;
}

std::vector<BYTE> BuildCalibrationStepBlockNew()
{
    return block(8, 0, 8);
}

void SwapLCDStringInfoHeader(BYTE (&header)[kLCDStringInfoHeaderSize])
{
    // The words at 0 and 8 and the dword at 4 of the 20-byte header are reversed.
    SwapRecordFields(header, kLCDStringHeaderWords, kLCDStringHeaderDwords);
}

size_t SwapLCDStringData(BYTE *data, size_t received)
{
    // A buffer shorter than the 7-byte head is left untouched, and no entries are counted.
    if (received < kLCDStringDataHeadSize)
        return 0;
    // This must run before the swap, which reverses the dword at 3 in place.
    const size_t announced = getBE32(data + 3);
    SwapRecordFields(data, kLCDStringWords, kLCDStringDataDwords);
    // Only entries that both arrived and are covered by the announced size are counted. With
    // received 600 and announced 527, (527 - 7) / 260 gives 2 entries; with announced 300 it gives
    // 1.
    const size_t usable = std::min(received, announced);
    const size_t entries = usable > kLCDStringDataHeadSize
        ? (usable - kLCDStringDataHeadSize) / kLCDStringEntrySize
        : 0;
    // Only the word at 0 of each entry is reversed.
    for (size_t i = 0; i < entries; ++i)
        SwapRecordFields(data + kLCDStringDataHeadSize + i * kLCDStringEntrySize, kLCDStringWords,
                         {});
    return entries;
}

size_t PrepareLCDDisplayData(BYTE *buffer, size_t bufferSize)
{
    if (bufferSize < kLCDDisplayHeadSize)
        return 0;
    // Byte 9 is the entry count: a count of 2 gives 10 + 2 * 1086 = 2182 bytes. At most 255
    // entries fit, giving 276940 bytes, so the DWORD cast below cannot overflow.
    const size_t total = kLCDDisplayHeadSize + kLCDDisplayEntrySize * buffer[9];
    if (total > bufferSize)
        return 0;
    // The head is written only after the fit check, so a refused buffer stays unchanged.
    buffer[0] = 0;
    buffer[1] = 0;
    buffer[2] = 2;
    putBE32(buffer + 3, static_cast<DWORD>(total));
    WORD value;
    // memcpy reads the host-order value at odd offset 7, and putBE16 rewrites it big-endian in the
    // same place.
    std::memcpy(&value, buffer + 7, sizeof value);
    putBE16(buffer + 7, value);
    return total;
}
