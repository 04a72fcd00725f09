/*
 * The New generation's fixed SEND blocks byte for byte, and the LCD records.
 */
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/SorrelNewBlocks.h"

namespace {

using Bytes = std::vector<BYTE>;

// Each case compares a built block with its wire bytes. Truncation length 0x00012345 splits into
// 0x0001 at bytes 4 to 5 and 0x2345 at 6 to 7, and 240 minutes goes out as 0x00F0. The gamma
// length 12 is 8 fixed bytes plus 4 entries, and the firmware size 3 is a 32-bit value in bytes 3
// to 6, with the data from byte 9.
TEST(SorrelNewBlocks, SmallBlocksByteForByte)
{
    const struct {
        const char *name;
        Bytes built;
        Bytes expected;
    } cases[] = {
        {"paper control, rewind",
         BuildPaperControlBlockNew(2),
         {0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00}},
        {"truncation length",
         BuildTruncLenBlockNew(0x00012345),
         {0x00, 0x00, 0x64, 0x0A, /* head */ 0x00, 0x01, /* 1 */ 0x23, 0x45 /* low 16 bits */, 0x00,
          0x00}},
        {"power time",
         BuildTimeBlockNew(240),
         {0x00, 0x00, 0x00, 0x06, /* head */ 0x00, 0xF0 /* minutes */}},
        {"indicator number",
         BuildLEDNumBlockNew(7),
         {0x00, 0x00, 0x02, 0x0C, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"calibration step",
         BuildCalibrationStepBlockNew(),
         {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}},
        {"gamma, green, 4 entries",
         BuildGammaBlockNew(Bytes {1, 2, 3, 4}.data(), 4, 1),
         {0x00, 0x00, 0x00, /* head */ 0x00, 0x0C, /* 12 */ 0x00, 0x01, /* green */ 0x10, 0x01,
          0x02, 0x03, 0x04}},
        {"firmware, 3 bytes",
         BuildFirmwareBlockNew(Bytes {0xAA, 0xBB, 0xCC}.data(), 3),
         {0x00, 0x00, 0x02, /* head */ 0x00, 0x00, 0x00, 0x03, /* size */ 0x00, 0x02, 0xAA, 0xBB,
          0xCC}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
    }
}

// Caller blocks are copied, then only some bytes are overwritten. In the 36-byte image-processing
// block, bytes 2 to 3 become 0x02 and the length 0x24 = 36, bytes 4 to 5 become zero, and bytes 0,
// 1 and 6 keep the caller's 0x40, 0x41 and 0x46.
TEST(SorrelNewBlocks, CallerDataBlocks)
{
    BYTE ip[36];
    std::iota(std::begin(ip), std::end(ip), BYTE {0x40});
    const Bytes ipBlock = BuildImageProcessingBlockNew(ip);
    ASSERT_EQ(ipBlock.size(), 36u);
    EXPECT_EQ(Bytes(ipBlock.begin(), ipBlock.begin() + 7),
              (Bytes {0x40, 0x41, 0x02, 0x24, 0x00, 0x00, 0x46}));
    EXPECT_EQ(ip[2], 0x42); /* the caller's block stays */

    BYTE matrix[18];
    std::iota(std::begin(matrix), std::end(matrix), BYTE {1});
    const Bytes matrixBlock = BuildMatrixBlockNew(matrix);
    // The 18 matrix bytes follow a four-byte head whose last byte is the total, 4 + 18 = 22 =
    // 0x16.
    ASSERT_EQ(matrixBlock.size(), 22u);
    EXPECT_EQ(Bytes(matrixBlock.begin(), matrixBlock.begin() + 4), (Bytes {0, 0, 0x02, 0x16}));
    EXPECT_EQ(Bytes(matrixBlock.begin() + 4, matrixBlock.end()), Bytes(matrix, matrix + 18));

    BYTE tables[128];
    std::iota(std::begin(tables), std::end(tables), BYTE {0});
    const Bytes qBlock = BuildJPEGQuantizationTablesBlockNew(tables);
    // In the same way, the quantization block's total is 4 + 128 = 132 = 0x84.
    ASSERT_EQ(qBlock.size(), 132u);
    EXPECT_EQ(Bytes(qBlock.begin(), qBlock.begin() + 4), (Bytes {0, 0, 0x64, 0x84}));
    EXPECT_EQ(Bytes(qBlock.begin() + 4, qBlock.end()), Bytes(tables, tables + 128));
}

// The gamma block's 16-bit length is the table size plus 8. A 0xFFFF-entry table would need 65543,
// so the builder returns an empty block. 0xFFFF − 8 = 65527 entries give exactly 65535, the
// largest length that fits.
TEST(SorrelNewBlocks, GammaTableTooLargeForItsLengthFieldIsRefused)
{
    const Bytes table(0xFFFF, 0x55);
    EXPECT_TRUE(BuildGammaBlockNew(table.data(), table.size(), 0).empty());
    EXPECT_EQ(BuildGammaBlockNew(table.data(), 0xFFFF - 8, 0).size(), 0xFFFFu);
}

TEST(SorrelNewBlocks, LCDStringInfoHeader)
{
    BYTE header[kLCDStringInfoHeaderSize] = {
        0x00, 0x14, /* 0 */
        0x00, 0x00, /* 2 */
        0x00, 0x00, 0x12, 0x34, /* 4 kept value */
        0x00, 0x03, /* 8 entries */
    };
    // The swap reverses the 16-bit fields at 0 and 8 and the 32-bit value at 4. So 0x00,0x14
    // becomes 0x14,0x00, and 0x00,0x00,0x12,0x34 becomes 0x34,0x12,0x00,0x00.
    SwapLCDStringInfoHeader(header);
    EXPECT_EQ(header[0], 0x14);
    EXPECT_EQ(header[4], 0x34);
    EXPECT_EQ(header[5], 0x12);
    EXPECT_EQ(header[8], 0x03);
}

// The count is the number of whole 260-byte entries after the seven-byte head, taken from the
// smaller of the announced and received lengths. Receiving 7 + 260 + 259 bytes gives 1, receiving
// 266 = 7 + 259 gives 0, and a six-byte buffer without a full head gives 0.
TEST(SorrelNewBlocks, LCDStringDataCountsOnlyWholeEntries)
{
    const struct {
        const char *name;
        DWORD announced;
        size_t received;
        size_t entries;
    } cases[] = {
        {"two whole", 7 + 2 * 260, 7 + 2 * 260, 2},
        {"head says fewer", 7 + 260, 7 + 2 * 260, 1},
        {"fewer arrived", 7 + 2 * 260, 7 + 260 + 259, 1},
        {"less than one entry", 7 + 2 * 260, 266, 0},
        {"head only", 7, 7, 0},
        {"short head", 7, 6, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(c.received, 0);
        // The announced length is a big-endian 32-bit value in bytes 3 to 6, and it is written
        // only when the head fits.
        if (c.received >= 7) {
            data[3] = static_cast<BYTE>(c.announced >> 24);
            data[4] = static_cast<BYTE>(c.announced >> 16);
            data[5] = static_cast<BYTE>(c.announced >> 8);
            data[6] = static_cast<BYTE>(c.announced);
        }
        // Marks the first byte of every entry that has at least two bytes present. After the call,
        // a counted entry shows 0x01 at its second byte only if its 16-bit field was swapped.
        for (size_t entry = 7; entry + 1 < c.received; entry += 260)
            data[entry] = 0x01; /* each entry's 16-bit field: 0x0100 on the wire */
        EXPECT_EQ(SwapLCDStringData(data.data(), data.size()), c.entries);
        for (size_t i = 0; i < c.entries; ++i)
            EXPECT_EQ(data[7 + i * 260 + 1], 0x01) << "entry " << i << " converted";
    }
}

TEST(SorrelNewBlocks, LCDDisplayDataMustFitItsBuffer)
{
    // Holds two 1086-byte entries after a ten-byte head; byte 9 holds the entry count and bytes 7
    // to 8 a host-order 16-bit value.
    Bytes buffer(10 + 2 * 1086, 0);
    buffer[7] = 0x34; /* host 0x1234 */
    buffer[8] = 0x12;
    buffer[9] = 2;
    // The return value is the whole size, 10 + 2 × 1086 = 2182. The head gets 0x02 at byte 2, the
    // big-endian size 0x00000886 in bytes 3 to 6, and the value at 7 to 8 swapped to 0x12,0x34.
    EXPECT_EQ(PrepareLCDDisplayData(buffer.data(), buffer.size()), 10u + 2 * 1086);
    /* 10 + 2172 = 2182 = 0x886 */
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10),
              (Bytes {0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x86, 0x12, 0x34, 0x02}));

    Bytes small(10 + 1086, 0);
    small[9] = 2; /* announces more than the buffer holds */
    // Two entries need 2182 bytes, but only 1096 exist, so the call returns 0 and leaves the head
    // unwritten; byte 2 still being 0 shows this.
    EXPECT_EQ(PrepareLCDDisplayData(small.data(), small.size()), 0u);
    EXPECT_EQ(small[2], 0);
    // Nine bytes cannot hold the ten-byte head, so this call also returns 0.
    EXPECT_EQ(PrepareLCDDisplayData(small.data(), 9), 0u);
}

} // namespace
