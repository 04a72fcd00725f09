/*
 * Sense data: the classic answer's conversion (full and short), the New 44-byte block's
 * conversion (full and short) and the dump.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/SorrelSenseData.h"

namespace {

// A classic sense answer of 32 bytes in wire order; the counters at 22 and 25 are three bytes
// each, and the one at 28 is four.
const std::vector<BYTE> kClassicWire = {
    0x70, /*  0 error code */
    0x01, /*  1 segment */
    0x23, /*  2 ILI + key 3 */
    0x00, 0x00, 0x03, 0xE8, /*  3 information 1000 */
    0x18, /*  7 additional length */
    0x01, 0x02, 0x03, 0x04, /*  8 command information */
    0x80, 0x04, /* 12 ASC, 13 ASCQ */
    0x00, /* 14 */
    0xA1, 0xA2, 0xA3, /* 15 sense-key specific */
    0xB1, 0xB2, 0xB3, 0xB4, /* 18 additional bytes */
    0x01, 0x02, 0x03, /* 22 first counter 0x010203 */
    0x00, 0x10, 0x00, /* 25 second counter 0x001000 */
    0x00, 0x00, 0x27, 0x10, /* 28 third counter 10000 */
};

TEST(SorrelSenseData, ClassicConversion)
{
    SorrelSenseData sense;
    // The conversion turns the 32-bit information at 3 and the counters at 22, 25 and 28 into host
    // form, while SenseKey keeps the whole byte 0x23 with its upper bit included.
    ConvertSenseData(kClassicWire.data(), kClassicWire.size(), sense);
    EXPECT_EQ(sense.get(SorrelSenseData::SenseKey), 0x23);
    EXPECT_EQ(sense.get(SorrelSenseData::InfoBytes), 1000u);
    EXPECT_EQ(sense.get(SorrelSenseData::ASC), 0x80);
    EXPECT_EQ(sense.get(SorrelSenseData::ASCQ), 0x04);
    // counter24 rebuilds a three-byte counter, so 0x01,0x02,0x03 reads as 0x010203.
    EXPECT_EQ(sense.counter24(SorrelSenseData::FirstCounter), 0x010203u);
    EXPECT_EQ(sense.counter24(SorrelSenseData::SecondCounter), 0x001000u);
    EXPECT_EQ(sense.get(SorrelSenseData::ThirdCounter), 10000u);
    /* Fields the conversion does not touch stay in wire order. */
    EXPECT_EQ(sense.bytes[8], 0x01);
    EXPECT_EQ(sense.bytes[18], 0xB1);
}

TEST(SorrelSenseData, ShortClassicAnswerLeavesTheRestZero)
{
    SorrelSenseData sense;
    sense.bytes[28] = 0xEE; /* stale */
    const std::vector<BYTE> arrived(kClassicWire.begin(), kClassicWire.begin() + 22);
    // Only 22 bytes arrived, ending just before the first counter. The 0xEE at 28 must be gone
    // afterwards, so the conversion clears the record before copying what arrived.
    ConvertSenseData(arrived.data(), arrived.size(), sense);
    EXPECT_EQ(sense.get(SorrelSenseData::ASCQ), 0x04);
    EXPECT_EQ(sense.counter24(SorrelSenseData::FirstCounter), 0u);
    EXPECT_EQ(sense.get(SorrelSenseData::ThirdCounter), 0u);
}

// The New block has its own layout: error code at 4, sense key at 5, ASC and ASCQ at 7 and 8, and
// big-endian 32-bit values at 9, 19, 23, 27 and 33. Bytes 31 and 37 hold 0xCC and must not reach
// the record.
std::vector<BYTE> newBlock()
{
    std::vector<BYTE> block(kSenseDataNewSize, 0);
    block[4] = 0x70; /* error code */
    block[5] = 0x03; /* sense key */
    block[7] = 0x80; /* ASC */
    block[8] = 0x04; /* ASCQ */
    const BYTE info[] = {0x00, 0x00, 0x07, 0xD0}; /* 9: 2000 */
    // The 0xFF top byte lies beyond the 24 bits the first counter keeps, so it must be dropped.
    const BYTE first[] = {0xFF, 0x01, 0x02, 0x03}; /* 19: low 24 bits 0x010203 */
    const BYTE second[] = {0x00, 0x00, 0x10, 0x00}; /* 23: 0x1000 */
    const BYTE third[] = {0x00, 0x01, 0x00, 0x00}; /* 27: 65536 */
    const BYTE additional[] = {0x00, 0x00, 0x0B, 0xB8}; /* 33: 3000 */
    std::copy(std::begin(info), std::end(info), block.begin() + 9);
    std::copy(std::begin(first), std::end(first), block.begin() + 19);
    std::copy(std::begin(second), std::end(second), block.begin() + 23);
    std::copy(std::begin(third), std::end(third), block.begin() + 27);
    std::copy(std::begin(additional), std::end(additional), block.begin() + 33);
    block[31] = 0xCC; /* not used */
    block[37] = 0xCC;
    return block;
}

TEST(SorrelSenseData, NewBlockConversion)
{
    const std::vector<BYTE> block = newBlock();
    SorrelSenseData sense;
    sense.bytes[1] = 0xEE; /* stale */
    // The conversion moves each field to its classic offset: error code to 0, sense key to 2, ASC
    // and ASCQ to 12 and 13, information to 3, and the value from 33 to ASByte. The stale 0xEE at
    // byte 1 must be cleared.
    ConvertSenseDataNew(block.data(), block.size(), sense);

    SorrelSenseData expected;
    expected.bytes[0] = 0x70;
    expected.bytes[2] = 0x03;
    expected.bytes[12] = 0x80;
    expected.bytes[13] = 0x04;
    expected.set(SorrelSenseData::InfoBytes, DWORD {2000});
    // A three-byte counter is held as its top byte plus a host-order 16-bit word. So 0x010203 is
    // byte 22 = 0x01 and the word 0x0203 at 23, and the second counter 0x001000 takes byte 25 and
    // the word at 26.
    expected.bytes[22] = 0x01;
    expected.set(RecordField<WORD> {23}, WORD {0x0203});
    expected.set(RecordField<WORD> {26}, WORD {0x1000});
    expected.set(SorrelSenseData::ThirdCounter, DWORD {65536});
    expected.set(SorrelSenseData::ASByte, DWORD {3000});
    EXPECT_EQ(std::vector<BYTE>(sense.bytes, sense.bytes + 32),
              std::vector<BYTE>(expected.bytes, expected.bytes + 32));
    EXPECT_EQ(sense.counter24(SorrelSenseData::FirstCounter), 0x010203u);
    EXPECT_EQ(sense.counter24(SorrelSenseData::SecondCounter), 0x001000u);
}

TEST(SorrelSenseData, ShortNewBlockReadsOnlyWhatArrived)
{
    const std::vector<BYTE> full = newBlock();
    const std::vector<BYTE> arrived(full.begin(), full.begin() + 12); /* into the information */
    SorrelSenseData sense;
    ConvertSenseDataNew(arrived.data(), arrived.size(), sense);
    EXPECT_EQ(sense.get(SorrelSenseData::ASC), 0x80);
    EXPECT_EQ(sense.get(SorrelSenseData::ASCQ), 0x04);
    // Bytes 9 to 11 give 0x00,0x00,0x07, and the missing fourth byte counts as 0, so the value is
    // 0x00000700 = 1792.
    EXPECT_EQ(sense.get(SorrelSenseData::InfoBytes), 0x0700u); /* bytes 9-11 only */
    EXPECT_EQ(sense.get(SorrelSenseData::ThirdCounter), 0u);

    // A null pointer with length 0 reads nothing and must still leave all 32 bytes zero, which
    // clears the earlier partial result.
    ConvertSenseDataNew(nullptr, 0, sense);
    EXPECT_EQ(std::vector<BYTE>(sense.bytes, sense.bytes + 32), std::vector<BYTE>(32, 0));
}

TEST(SorrelSenseData, DumpText)
{
    SorrelSenseData sense;
    ConvertSenseData(kClassicWire.data(), kClassicWire.size(), sense);
    // The dump prints the information as decimal and the other fields as two-digit hex, listing
    // byte groups comma-separated; none of the three counters appears.
    EXPECT_EQ(sense.Dump(),
              u"\nErrorCode = 0x70\n"
              u"SegNum = 0x01\n"
              u"SenseKey = 0x23\n"
              u"InfoBytes = 1000\n"
              u"AddLength = 0x18\n"
              u"CommandInfo: 0x01,0x02,0x03,0x04\n"
              u"Additional Sense Code = 0x80\n"
              u"Additional Sense Qualifier= 0x04\n"
              u"SenseKeySpecific: 0xA1,0xA2,0xA3\n"
              u"ASByte: 0xB1,0xB2,0xB3,0xB4\n");
}

} // namespace
