/*
 * The inquiry record: the classic conversion, the New block's request length and fill
 * (including blocks of odd sizes and offsets beyond what arrived) and the dump.
 */
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "scanlld/sorrel/SorrelInq.h"

namespace {

/* A New INQUIRY answer being written in wire order. */
struct NewBlock {
    // The block is written in wire order, so the helpers store two-byte values high byte first, as
    // the New answer carries them.
    SorrelInqNew block;

    // Example: 2550 = 0x09F6 stores 0x09 at offset and 0xF6 at offset + 1. Returning *this lets
    // one answer be built as a single chain.
    NewBlock &be16(size_t offset, WORD value)
    {
        block.bytes[offset] = static_cast<BYTE>(value >> 8);
        block.bytes[offset + 1] = static_cast<BYTE>(value);
        return *this;
    }
    NewBlock &byte(size_t offset, BYTE value)
    {
        block.bytes[offset] = value;
        return *this;
    }
    // The text is copied without its terminator, so the bytes after it keep whatever the chain
    // wrote there. That is why a text can be cut at the end of a short record.
    NewBlock &text(size_t offset, const char *text)
    {
        std::memcpy(block.bytes + offset, text, std::strlen(text));
        return *this;
    }
    /* Convert and fill, as the New INQUIRY does with `received` bytes. */
    SorrelInq fill(size_t received) const
    {
        // The fill works on a copy, so fill stays const and one answer can be filled again with a
        // different received count, as the halftone case does with 255 and then 115.
        SorrelInqNew converted = block;
        SwapSorrelInq(converted);
        SorrelInq inquiry;
        // received is how many block bytes count as arrived; fields beyond it must not be taken
        // from the block.
        FillSorrelInqFromNew(converted, received, inquiry);
        return inquiry;
    }
};

// Returns the whole fixed-length field, padding and NULs included, so the comparisons catch where
// a text was cut.
std::string text(const SorrelInq &inquiry, RecordBytes field)
{
    return std::string(reinterpret_cast<const char *>(inquiry.bytes + field.offset), field.length);
}

TEST(SorrelInq, ClassicConversionReversesTheBigEndianFields)
{
    SorrelInq inquiry;
    // Each row is a record offset followed by the high and low wire bytes of the two-byte field
    // there. After the swap, 0x04,0xB0 must read back as 1200.
    const BYTE wire[][3] = {
        /* offset, high, low */
        {40, 0x04, 0xB0}, /* MaxGrayXRes 1200 */
        {46, 0x02, 0x58}, /* MaxColorYRes 600 */
        {77, 0x0A, 0x0B}, /* TransparencyMaxWidth, odd offset */
        {81, 0x10, 0x20}, /* FlatbedMaxWidth */
        {89, 0x00, 0x06}, /* OpticalResEx */
        {131, 0x12, 0x34}, /* ADFHardMaxLength */
        {151, 0xAB, 0xCD}, /* unnamed 16-bit */
    };
    for (const auto &field : wire) {
        inquiry.bytes[field[0]] = field[1];
        inquiry.bytes[field[0] + 1] = field[2];
    }
    // Offset 36 is a byte field. It is set so the check can show that the swap leaves single bytes
    // alone.
    inquiry.bytes[36] = 0x77; /* a byte field, untouched */
    const SorrelInq original = inquiry;

    SwapSorrelInq(inquiry);
    EXPECT_EQ(inquiry.get(SorrelInq::MaxGrayXRes), 1200);
    EXPECT_EQ(inquiry.get(SorrelInq::MaxColorYRes), 600);
    EXPECT_EQ(inquiry.get(SorrelInq::TransparencyMaxWidth), 0x0A0B);
    EXPECT_EQ(inquiry.get(SorrelInq::FlatbedMaxWidth), 0x1020);
    EXPECT_EQ(inquiry.get(SorrelInq::OpticalResEx), 6);
    EXPECT_EQ(inquiry.get(SorrelInq::ADFHardMaxLength), 0x1234);
    EXPECT_EQ(inquiry.get(RecordField<WORD> {151}), 0xABCD);
    EXPECT_EQ(inquiry.get(SorrelInq::Ability), 0x77);

    // Swapping a second time must give back the original bytes exactly, so the conversion only
    // exchanges the two bytes of each word field.
    SwapSorrelInq(inquiry);
    EXPECT_EQ(0, std::memcmp(inquiry.bytes, original.bytes, SorrelInq::kSize));
}

// The cases show that 0 asks for 5 bytes, and 154 or any larger value asks for 159, the bound of
// the record.
TEST(SorrelInq, ClassicRequestLengthIsBoundedByTheRecord)
{
    EXPECT_EQ(SorrelInqClassicRequestLength(0), 5u);
    EXPECT_EQ(SorrelInqClassicRequestLength(154), 159u);
    EXPECT_EQ(SorrelInqClassicRequestLength(200), 159u);
    EXPECT_EQ(SorrelInqClassicRequestLength(255), 159u);
}

// The New request length carries the size in one byte. Sizes up to 255 pass unchanged, and
// anything larger, up to 0xFFFF, asks for 255.
TEST(SorrelInq, NewRequestLengthNeverExceedsOneLengthByte)
{
    const struct {
        WORD size;
        size_t length;
    } cases[] = {{6, 6}, {111, 111}, {112, 112}, {255, 255}, {256, 255}, {300, 255}, {0xFFFF, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(SorrelInqNewRequestLength(c.size), c.length);
    }
}

TEST(SorrelInq, NewFillTakesTheFieldsOfAFullRecord)
{
    NewBlock answer;
    answer
        .be16(3, 160) /* record size */
        .byte(5, 6) /* scanner */
        .be16(8, 112) /* vendor text offset */
        .be16(10, 120) /* product text offset */
        .be16(12, 136) /* revision text offset */
        .be16(19, 2550) /* flatbed width */
        .be16(22, 3508) /* flatbed length */
        .be16(25, 2560) /* ADF width */
        .be16(28, 4200) /* ADF length */
        .be16(31, 300) /* transparency width */
        .be16(34, 400) /* transparency length */
        .byte(48, 0x01) /* ADF hard maximum, high byte */
        .be16(49, 0x2345) /* ADF hard maximum */
        .be16(54, 0x0003) /* S */
        .be16(56, 0x0002) /* W: bit 1 */
        .be16(58, 600) /* optical */
        .be16(60, 1200) /* maximum, S has bits 0-5 */
        .be16(62, 2400) /* maximum otherwise */
        .be16(66, 140) /* halftone list */
        .be16(68, 145) /* error-diffusion count */
        .byte(70, 0x11)
        .byte(71, 0x12)
        .byte(72, 0x13)
        .byte(73, 0x14)
        .byte(74, 0x15)
        .byte(75, 0x16)
        .byte(76, 4) /* pixel bounds, buttons */
        .be16(80, 0x0801)
        .be16(82, 0x0802)
        .be16(84, 0x0803)
        .be16(86, 0x0804)
        .byte(93, 0x5A) /* YCbCr */
        .byte(98, 1)
        .byte(99, 2)
        .byte(100, 3)
        .byte(101, 4)
        .text(112, "DAMSUR  ")
        .text(120, "Orbit Scanner   ")
        .text(136, "1.02")
        .byte(140, 3)
        .byte(141, 0x21)
        .byte(142, 0x22)
        .byte(143, 0x23)
        .byte(145, 2);
    // All 160 declared bytes arrive, so every offset written above is within what was received.
    const SorrelInq inquiry = answer.fill(160);

    EXPECT_EQ(inquiry.get(SorrelInq::ProductQualifier), 6);
    EXPECT_EQ(text(inquiry, SorrelInq::VendorIdent), "DAMSUR  ");
    EXPECT_EQ(text(inquiry, SorrelInq::ProductIdent), "Orbit Scanner   ");
    EXPECT_EQ(text(inquiry, SorrelInq::ProductReversion), "1.02");
    EXPECT_EQ(inquiry.get(SorrelInq::FlatbedMaxWidth), 2550);
    EXPECT_EQ(inquiry.get(SorrelInq::FlatbedMaxLength), 3508);
    EXPECT_EQ(inquiry.get(SorrelInq::ADFMaxWidth), 2560);
    EXPECT_EQ(inquiry.get(SorrelInq::ADFMaxLength), 4200);
    EXPECT_EQ(inquiry.get(SorrelInq::TransparencyMaxWidth), 300);
    EXPECT_EQ(inquiry.get(SorrelInq::TransparencyMaxLength), 400);
    EXPECT_EQ(inquiry.get(SorrelInq::ADFHardMaxLengthHighByte), 1);
    EXPECT_EQ(inquiry.get(SorrelInq::ADFHardMaxLength), 0x2345);
    // Expected 5 is S (3) plus W AND 2 (2).
    EXPECT_EQ(inquiry.get(SorrelInq::ScannerType), 5); /* 3 + (W AND 2) */
    // The optical resolution 600 is stored in hundreds, so it reads back as 6, in both the byte
    // and the word field.
    EXPECT_EQ(inquiry.get(SorrelInq::OpticalResolution), 6);
    EXPECT_EQ(inquiry.get(SorrelInq::OpticalResEx), 6);
    // S = 3 has bits among 0 to 5, so the maximum is taken from block offset 60 (1200, giving 12)
    // rather than from offset 62.
    EXPECT_EQ(inquiry.get(SorrelInq::MaximumResolution), 12);
    // All four maximum-resolution fields get MaximumResolution times 100, here 12 * 100 = 1200.
    for (RecordField<WORD> field : {SorrelInq::MaxGrayXRes, SorrelInq::MaxGrayYRes,
                                    SorrelInq::MaxColorXRes, SorrelInq::MaxColorYRes})
        EXPECT_EQ(inquiry.get(field), 1200);
    // The halftone list offset 140 points at a count byte (3) followed by the entries. The entries
    // land at record 65 onward, and the fourth slot stays zero because only three were listed.
    EXPECT_EQ(inquiry.get(SorrelInq::HalftoneNum), 3);
    EXPECT_EQ(inquiry.bytes[65], 0x21);
    EXPECT_EQ(inquiry.bytes[66], 0x22);
    EXPECT_EQ(inquiry.bytes[67], 0x23);
    EXPECT_EQ(inquiry.bytes[68], 0);
    // The diffusion count is read from block offset 145, the place that the word at offset 68
    // points to.
    EXPECT_EQ(inquiry.get(SorrelInq::ErrorDiffusionNum), 2);
    // Block bytes 70 to 75 map in order to the lineart, gray, color, halftone, 4-bit gray and
    // error-diffusion bounds.
    EXPECT_EQ(inquiry.get(SorrelInq::LineartPixelBound), 0x11);
    EXPECT_EQ(inquiry.get(SorrelInq::GrayPixelBound), 0x12);
    EXPECT_EQ(inquiry.get(SorrelInq::ColorPixelBound), 0x13);
    EXPECT_EQ(inquiry.get(SorrelInq::HalftonePixelBound), 0x14);
    EXPECT_EQ(inquiry.get(SorrelInq::Gray4bitsPixelBound), 0x15);
    EXPECT_EQ(inquiry.get(SorrelInq::ErrorDiffusionPixelBound), 0x16);
    EXPECT_EQ(inquiry.get(SorrelInq::ButtonNumber), 4);
    // The four words from block offsets 80 to 86 land out of order: 0x0801 goes to 138, 0x0802 to
    // 134, 0x0803 to 140 and 0x0804 to 136.
    EXPECT_EQ(inquiry.get(RecordField<WORD> {134}), 0x0802);
    EXPECT_EQ(inquiry.get(RecordField<WORD> {136}), 0x0804);
    EXPECT_EQ(inquiry.get(RecordField<WORD> {138}), 0x0801);
    EXPECT_EQ(inquiry.get(RecordField<WORD> {140}), 0x0803);
    EXPECT_EQ(inquiry.get(SorrelInq::YCbCrCapability), 0x5A);
    // Block bytes 98 to 101 (1, 2, 3, 4) are copied as they stand to record 160, where get reads
    // them as 0x04030201.
    EXPECT_EQ(inquiry.get(RecordField<DWORD> {160}), 0x04030201u);
    // Offset 165 is left out of the fill, so it stays zero.
    EXPECT_EQ(inquiry.get(RecordField<WORD> {165}), 0); /* never filled */
}

// S values with a bit among 0 to 5 (0x01, 0x20) choose the offset-60 maximum (12). Those without
// one (0x40, 0x00) choose offset 62 (24). MaxColorYRes follows as the chosen value times 100.
TEST(SorrelInq, NewMaximumResolutionFollowsTheScannerType)
{
    const struct {
        WORD scannerType;
        BYTE maximum;
    } cases[] = {{0x01, 12}, {0x20, 12}, {0x40, 24}, {0x00, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scannerType);
        NewBlock answer;
        answer.be16(3, 112).be16(54, c.scannerType).be16(60, 1200).be16(62, 2400);
        const SorrelInq inquiry = answer.fill(112);
        EXPECT_EQ(inquiry.get(SorrelInq::MaximumResolution), c.maximum);
        EXPECT_EQ(inquiry.get(SorrelInq::MaxColorYRes), c.maximum * 100);
    }
}

/* Each capability input against the fill of an all-zero block: exactly the listed record bytes
 * change. */
TEST(SorrelInq, NewCapabilityBitsLandInTheirRecordBits)
{
    // Even an all-zero block sets defaults in several record bytes, so each case below is compared
    // against this baseline rather than against zeros.
    const SorrelInq baseline = NewBlock {}.fill(112);
    EXPECT_EQ(baseline.bytes[155], 0x03); /* W bits 4 and 5 clear */
    EXPECT_EQ(baseline.get(SorrelInq::AbilityEx2), 0x04);
    EXPECT_EQ(baseline.get(SorrelInq::AbilityEx3), 0x10);
    EXPECT_EQ(baseline.get(SorrelInq::AbilityEx6), 0x06);
    EXPECT_EQ(baseline.bytes[154], 0x11); /* both level triples dark */

    struct Case {
        const char *name;
        // W at offset 56 is two bytes; the other letters are single bytes at 88 to 92 and 96.
        size_t offset; /* block offset; 56 is the 16-bit W */
        WORD value;
        std::map<size_t, BYTE> changed; /* record offset -> new value */
    } cases[] = {
        {"W bit 4", 56, 0x0010, {{155, 0x01}}},
        {"W bit 5", 56, 0x0020, {{155, 0x02}}},
        {"W bit 6", 56, 0x0040, {{94, 0x20}}},
        {"W bit 7", 56, 0x0080, {{148, 0x80}}},
        {"W bit 8", 56, 0x0100, {{95, 0x07}}},
        {"W bits 7+8", 56, 0x0180, {{94, 0x08}, {148, 0x80}, {95, 0x07}}},
        {"W bit 9", 56, 0x0200, {{128, 0x80}}},
        {"W bit 10", 56, 0x0400, {{158, 0x02}}},
        {"W bit 11", 56, 0x0800, {{158, 0x04}}},
        {"A bit 7", 88, 0x80, {{39, 0x40}}},
        {"A bit 6", 88, 0x40, {{39, 0x10}}},
        {"A bit 5", 88, 0x20, {{50, 0x80}}},
        {"A bits 4-2", 88, 0x1C, {{50, 0x07}}},
        {"A bit 1", 88, 0x02, {{51, 0x24}}},
        {"A bit 0", 88, 0x01, {{51, 0x05}}},
        {"B bit 7", 89, 0x80, {{52, 0x12}}},
        {"B bit 6", 89, 0x40, {{149, 0x05}}},
        {"B bit 5", 89, 0x20, {{93, 0x01}}},
        {"B bit 0", 89, 0x01, {{128, 0x01}}},
        {"C bit 6", 90, 0x40, {{156, 0x40}}},
        {"C bit 5", 90, 0x20, {{128, 0x80}, {156, 0x20}}},
        {"C bit 4", 90, 0x10, {{157, 0x08}}},
        {"C bit 3", 90, 0x08, {{133, 0x01}}},
        {"C bit 2", 90, 0x04, {{157, 0x20}}},
        {"C bit 1", 90, 0x02, {{133, 0x80}}},
        {"C bits 0-2", 90, 0x07, {{157, 0x20}, {133, 0x80}, {164, 0x04}}},
        {"D bit 4", 91, 0x10, {{158, 0x80}}},
        {"D bit 2", 91, 0x04, {{157, 0x01}}},
        {"D bit 1", 91, 0x02, {{128, 0x10}}},
        {"D bit 0", 91, 0x01, {{94, 0x04}}},
        {"E bit 7", 92, 0x80, {{158, 0x02}}},
        {"E bit 6", 92, 0x40, {{158, 0x04}}},
        {"E bit 1", 92, 0x02, {{133, 0x20}}},
        {"F bit 4", 96, 0x10, {{159, 0x10}, {164, 0x01}}},
        {"F bit 0", 96, 0x01, {{164, 0x02}}},
        {"light first triple", 103, 200, {}}, /* one byte of three: mean 66, still dark */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NewBlock answer;
        // Only W is written big-endian, so its value lands as two bytes. Every other case writes
        // one byte.
        if (c.offset == 56)
            answer.be16(56, c.value);
        else
            answer.byte(c.offset, static_cast<BYTE>(c.value));
        const SorrelInq inquiry = answer.fill(112);
        // Every record byte is checked, so any change not listed in the case, not just a wrong
        // listed one, fails.
        for (size_t i = 0; i < SorrelInq::kSize; ++i) {
            auto change = c.changed.find(i);
            EXPECT_EQ(inquiry.bytes[i],
                      change != c.changed.end() ? change->second : baseline.bytes[i])
                << "record byte " << i;
        }
    }
}

// The first triple (block 103 to 105) clears 0x01 of byte 154 when light, and the second (109 to
// 111) clears 0x10. A mean of 128 still counts as dark, while 129 is light.
TEST(SorrelInq, NewLevelTriplesSetByte154)
{
    const struct {
        BYTE first, second, flags;
    } cases[]
        = {{200, 20, 0x10}, {20, 200, 0x01}, {200, 200, 0x00}, {128, 128, 0x11}, {129, 129, 0x00}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int {c.first} << "/" << int {c.second});
        NewBlock answer;
        for (size_t i = 0; i < 3; ++i)
            answer.byte(103 + i, c.first).byte(109 + i, c.second);
        EXPECT_EQ(answer.fill(112).bytes[154], c.flags);
    }
}

/* Blocks whose size or offsets do not fit what arrived: fields come only from received bytes. */
TEST(SorrelInq, NewFillOfOddSizesUsesOnlyReceivedBytes)
{
    /* Below 112: the fixed offsets past the end read as zeros, whatever the buffer held. */
    {
        // The block declares 60 bytes, but the stale bytes at 72 and 88 were written beyond that.
        // Only the first 60 bytes are copied into a fresh block, and the fill is told 60 arrived,
        // so the bound and ability fields read zero while fields inside the 60 bytes are kept.
        NewBlock answer;
        answer.be16(3, 60).byte(5, 6).be16(22, 3508);
        answer.byte(72, 0x99).byte(88, 0xFF); /* stale bytes beyond what arrived */
        NewBlock delivered;
        std::memcpy(delivered.block.bytes, answer.block.bytes, 60);
        const SorrelInq inquiry = delivered.fill(60);
        EXPECT_EQ(inquiry.get(SorrelInq::ProductQualifier), 6);
        EXPECT_EQ(inquiry.get(SorrelInq::FlatbedMaxLength), 3508);
        EXPECT_EQ(inquiry.get(SorrelInq::ColorPixelBound), 0);
        EXPECT_EQ(inquiry.get(SorrelInq::ExtendedAbility), 0);
    }
    /* A text that runs to the end of a short record is cut there. */
    {
        NewBlock answer;
        // Size 108 and product offset 103 leave five arrived bytes. Only "ORBIT" of "ORBITAL" is
        // taken, and the 16-byte field is padded with 11 NULs.
        answer.be16(3, 108).be16(10, 103).text(103, "ORBITAL");
        const SorrelInq inquiry = answer.fill(108);
        EXPECT_EQ(text(inquiry, SorrelInq::ProductIdent),
                  std::string("ORBIT", 5) + std::string(11, '\0'));
    }
    /* A product-text offset beyond what arrived leaves ProductIdent empty; a text that runs
     * past the end is cut there. */
    {
        NewBlock answer;
        // The vendor text at 116 has four bytes before 120, giving "DAMS". The product offset 120
        // equals what arrived, so nothing is taken. A revision offset of 0 also leaves its field
        // zero.
        answer.be16(3, 120).be16(8, 116).text(116, "DAMSUR").be16(10, 120).be16(12, 0);
        const SorrelInq inquiry = answer.fill(120);
        EXPECT_EQ(text(inquiry, SorrelInq::VendorIdent),
                  std::string("DAMS", 4) + std::string(4, '\0'));
        EXPECT_EQ(text(inquiry, SorrelInq::ProductIdent), std::string(16, '\0'));
        EXPECT_EQ(text(inquiry, SorrelInq::ProductReversion), std::string(4, '\0'));
    }
    /* Halftone list: at most 10 entries, and only those that arrived. */
    {
        NewBlock answer;
        // The count byte says 12, and HalftoneNum keeps 12. Only ten entries fit in record 65 to
        // 74; the last copied is 0x40 + 9 = 0x49, and the field after them stays zero.
        answer.be16(66, 112).byte(112, 12);
        for (BYTE i = 0; i < 12; ++i)
            answer.byte(113 + i, 0x40 + i);
        SorrelInq inquiry = answer.fill(255);
        EXPECT_EQ(inquiry.get(SorrelInq::HalftoneNum), 12);
        EXPECT_EQ(inquiry.bytes[74], 0x49);
        EXPECT_EQ(inquiry.get(SorrelInq::MaxShadingTarget), 0);

        // With 115 received, block bytes 112 to 114 hold the count and two entries, so only 0x40
        // and 0x41 arrive and the third slot stays zero.
        inquiry = answer.fill(115);
        EXPECT_EQ(inquiry.bytes[65], 0x40);
        EXPECT_EQ(inquiry.bytes[66], 0x41);
        EXPECT_EQ(inquiry.bytes[67], 0);
    }
    /* Offsets at or past what arrived, and offset 0, give no halftone or diffusion count. */
    {
        NewBlock answer;
        // The halftone offset 112 equals the received count, so no count byte is read. The
        // diffusion offset is 0, so the 9 planted at block byte 0 is ignored as well.
        answer.be16(66, 112).byte(112, 3).be16(68, 0).byte(0, 9);
        const SorrelInq inquiry = answer.fill(112);
        EXPECT_EQ(inquiry.get(SorrelInq::HalftoneNum), 0);
        EXPECT_EQ(inquiry.get(SorrelInq::ErrorDiffusionNum), 0);
    }
    /* A record of 256 bytes or more: 255 arrive (the most one request brings), and a text at
     * 253 is cut there. */
    {
        NewBlock answer;
        answer.be16(3, 400).be16(12, 253).text(253, "ABC");
        // A declared size of 400 asks for 255 bytes, so the revision text at 253 gets only block
        // bytes 253 and 254, "AB".
        const SorrelInq inquiry = answer.fill(SorrelInqNewRequestLength(400));
        EXPECT_EQ(text(inquiry, SorrelInq::ProductReversion), std::string("AB\0\0", 4));
    }
}

// Byte fields print as two hex digits and word fields as four. The list fields print as
// comma-separated bytes: ten for HalftoneIndex and 32 for ByModelFields.
TEST(SorrelInq, DumpPrintsEveryLabel)
{
    SorrelInq inquiry;
    inquiry.set(SorrelInq::ProductQualifier, BYTE {6});
    inquiry.set(SorrelInq::AdditionalLength, BYTE {0x9A});
    inquiry.bytes[5] = 0x01;
    inquiry.bytes[6] = 0x02;
    std::memcpy(inquiry.bytes + 8, "DAMSUR  ", 8);
    std::memcpy(inquiry.bytes + 16, "Orbit Scanner   ", 16);
    std::memcpy(inquiry.bytes + 32, "1.02", 4);
    inquiry.set(SorrelInq::MaxGrayXRes, WORD {1200});
    inquiry.set(SorrelInq::HalftoneNum, BYTE {2});
    inquiry.bytes[65] = 0x11;
    inquiry.bytes[66] = 0x22;
    inquiry.set(SorrelInq::ADFHardMaxLength, WORD {0x1234});
    inquiry.bytes[133] = 0x81;
    inquiry.bytes[155] = 0x03;

    // Builds 32 "0x00" entries separated by commas, with none after the last.
    std::u16string zeros32;
    for (int i = 0; i < 32; ++i)
        zeros32 += i < 31 ? u"0x00," : u"0x00";
    const std::u16string expected
        = u"\nProductQualifier: 0x06\nRMB_DType: 0x00\nIVersion: 0x00\nAENC: 0x00\n"
          u"AdditionalLength: 0x9A\nSIDReserved: 0x01,0x02\nAddr: 0x00\n"
          u"VendorIdent: DAMSUR  \nProductIdent: Orbit Sc\nProductReversion: 1.02\n"
          u"Ability: 0x00\nOpticalResolution: 0x00\nMaximumResolution: 0x00\n"
          u"ExtendedAbility: 0x00\nMaxGrayXRes: 0x04B0\nMaxGrayYRes: 0x0000\n"
          u"MaxColorXRes: 0x0000\nMaxColorYRes: 0x0000\nMaxSizeReadByDriver: 0x0000\n"
          u"AbilityEx1: 0x00\nAbilityEx2: 0x00\nAbilityEx3: 0x00\nLineDif: 0x00\n"
          u"ColorPixelBound: 0x00\nGrayPixelBound: 0x00\nGray4bitsPixelBound: 0x00\n"
          u"LineartPixelBound: 0x00\nHalftonePixelBound: 0x00\n"
          u"ErrorDiffusionPixelBound: 0x00\nChannelsPerPixel: 0x00\nBitsPerChannel: 0x00\n"
          u"ScannerType: 0x00\nHalftoneNum: 0x02\nErrorDiffusionNum: 0x00\n"
          u"HalftoneIndex: 0x11,0x22,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00\n"
          u"MaxShadingTarget: 0x0000\nTransparencyMaxWidth: 0x0000\n"
          u"TransparencyMaxLength: 0x0000\nFlatbedMaxWidth: 0x0000\nFlatbedMaxLength: 0x0000\n"
          u"ADFMaxWidth: 0x0000\nADFMaxLength: 0x0000\nOpticalResEx: 0x0000\n"
          u"ASICShadingTableType: 0x00\nButtonNumber: 0x00\nAbilityEx4: 0x00\n"
          u"AbilityEx5: 0x00\nAbilityEx6: 0x00\nByModelFields: "
        + zeros32
        + u"\nAbilityEx7: 0x00\nYCbCrCapability: 0x00\nADFHardMaxLengthHighByte: 0x00\n"
          u"ADFHardMaxLength: 0x1234\n"
          u"AbilityEx8: 0x81\nAbilityEx8: 0x00\nAbilityEx8: 0x00\nAbilityEx8: 0x00\n"
          u"AbilityEx8: 0x03\nAbilityEx8: 0x00\nAbilityEx8: 0x00\nAbilityEx8: 0x00\n"
          u"AbilityEx8: 0x00\n\n\n";
    // The whole text is compared at once, so the label order, the separators and the closing blank
    // lines must all match.
    EXPECT_EQ(inquiry.Dump(), expected);
}

} // namespace
