/*
 * Inquiry conversions, the New fill and the dump.
 */
#include "scanlld/sorrel/SorrelInq.h"

#include <algorithm>

namespace {

// Offsets of the 16-bit fields in the classic record that SwapSorrelInq byte-reverses; the record
// has no 32-bit fields, so the dword list passed with it is empty.
constexpr size_t kClassicWords[]
    = {40, 42, 44, 46, 48, 75, 77, 79, 81, 83, 85, 87, 89, 131, 134, 136, 138, 140, 142, 144, 151};
// Offsets of the 16-bit fields in the New block, reversed in place before the fill, so every
// block.get of a word below reads host order; it covers the text offsets, the sizes, the
// resolutions, the list offsets and the words at 80 to 86.
constexpr size_t kNewWords[] = {0,  3,  8,  10, 12, 14, 16, 19, 22, 25, 28, 31, 34, 36, 38, 40, 42,
                                44, 46, 49, 52, 54, 56, 58, 60, 62, 64, 66, 68, 80, 82, 84, 86, 94};

/* Fields of the converted New block. */
constexpr RecordField<WORD> kVendorOffset {8};
// Like kVendorOffset, this holds a block offset, not text; copyText treats 0, or an offset at or
// past the received bytes, as absent.
constexpr RecordField<WORD> kProductOffset {10};
constexpr RecordField<WORD> kRevisionOffset {12};
constexpr RecordField<WORD> kFlatbedMaxWidth {19};
constexpr RecordField<WORD> kFlatbedMaxLength {22};
constexpr RecordField<WORD> kADFMaxWidth {25};
constexpr RecordField<WORD> kADFMaxLength {28};
constexpr RecordField<WORD> kTransparencyMaxWidth {31};
constexpr RecordField<WORD> kTransparencyMaxLength {34};
// A plain byte read through n, just before the word at 49 that holds the low part of the same
// length.
constexpr size_t kADFHardMaxLengthHighByte = 48;
constexpr RecordField<WORD> kADFHardMaxLength {49};
constexpr RecordField<WORD> kScannerTypeWord {54};
constexpr RecordField<WORD> kCapabilityWord {56};
constexpr RecordField<WORD> kOpticalResolution {58};
// Which of the two maximum resolution words is used depends on the low six bits of the scanner
// type; see the fill.
constexpr RecordField<WORD> kMaxResolutionLow {60};
constexpr RecordField<WORD> kMaxResolution {62};
constexpr RecordField<WORD> kHalftoneOffset {66};
constexpr RecordField<WORD> kErrorDiffusionOffset {68};
// Starts of two three-byte triples whose means set the flags in kLevelFlags.
constexpr size_t kLevelsFirst = 103;
constexpr size_t kLevelsSecond = 109;
// Matches the 10 bytes of SorrelInq::HalftoneIndex, so the copy never runs past that field.
constexpr size_t kHalftoneIndexMax = 10;

/* Record bytes that carry capability bits but have no name. */
constexpr size_t kCapability148 = 148;
constexpr size_t kCapability149 = 149;
constexpr size_t kLevelFlags = 154;
constexpr size_t kCapability155 = 155;
constexpr size_t kCapability156 = 156;
constexpr size_t kCapability157 = 157;
constexpr size_t kCapability158 = 158;
constexpr size_t kCapability159 = 159;
constexpr size_t kIPBytes = 160;
constexpr size_t kLCDFlags = 164;

/* The sources of the capability bits: the capability word W and the bytes A to F. */
enum Source { W, A, B, C, D, E, F, kSources };
// Entry 0 stands for W and is never read, because W comes from the capability word. A to E are the
// consecutive bytes 88 to 92, and F is byte 96.
constexpr size_t kSourceOffsets[] = {0, 88, 89, 90, 91, 92, 96};

/* One capability rule: when the source has every bit of `mask` set (or, with whenClear, none
 * of them), the record byte at `target` gains `bits`. */
struct CapabilityBit {
    Source source;
    // A WORD so that one type serves both the 16-bit W and the byte sources.
    WORD mask;
    size_t target;
    BYTE bits;
    bool whenClear = false;
};

// Rules are applied in table order, each ORing its bits, so rules that share a target add up and
// their order does not matter. A mask with several bits needs all of them: {W, 0x0180} fires only
// when both 0x0080 and 0x0100 are set, and {C, 0x07} only when C has its low three bits set. With
// the whenClear rules, a capability word of 0 gives kCapability155 0x03, while 0x0030 gives it
// nothing.
constexpr CapabilityBit kCapabilityBits[] = {
    {W, 0x0020, kCapability155, 0x01, true},
    {W, 0x0010, kCapability155, 0x02, true},
    {W, 0x0040, SorrelInq::AbilityEx5.offset, 0x20},
    {W, 0x0180, SorrelInq::AbilityEx5.offset, 0x08},
    {W, 0x0080, kCapability148, 0x80},
    {W, 0x0100, SorrelInq::AbilityEx6.offset, 0x01},
    {W, 0x0200, SorrelInq::AbilityEx7.offset, 0x80},
    {W, 0x0400, kCapability158, 0x02},
    {W, 0x0800, kCapability158, 0x04},
    {A, 0x80, SorrelInq::ExtendedAbility.offset, 0x40},
    {A, 0x40, SorrelInq::ExtendedAbility.offset, 0x10},
    {A, 0x20, SorrelInq::AbilityEx1.offset, 0x80},
    {A, 0x10, SorrelInq::AbilityEx1.offset, 0x04},
    {A, 0x08, SorrelInq::AbilityEx1.offset, 0x02},
    {A, 0x04, SorrelInq::AbilityEx1.offset, 0x01},
    {A, 0x02, SorrelInq::AbilityEx2.offset, 0x20},
    {A, 0x01, SorrelInq::AbilityEx2.offset, 0x01},
    {B, 0x80, SorrelInq::AbilityEx3.offset, 0x02},
    {B, 0x40, kCapability149, 0x05},
    {B, 0x20, SorrelInq::AbilityEx4.offset, 0x01},
    {B, 0x01, SorrelInq::AbilityEx7.offset, 0x01},
    {C, 0x20, SorrelInq::AbilityEx7.offset, 0x80},
    {C, 0x10, kCapability157, 0x08},
    {C, 0x08, SorrelInq::AbilityEx8.offset, 0x01},
    {C, 0x02, SorrelInq::AbilityEx8.offset, 0x80},
    {C, 0x07, kLCDFlags, 0x04},
    {C, 0x04, kCapability157, 0x20},
    {C, 0x20, kCapability156, 0x20},
    {C, 0x40, kCapability156, 0x40},
    {D, 0x10, kCapability158, 0x80},
    {D, 0x04, kCapability157, 0x01},
    {D, 0x02, SorrelInq::AbilityEx7.offset, 0x10},
    {D, 0x01, SorrelInq::AbilityEx5.offset, 0x04},
    {E, 0x80, kCapability158, 0x02},
    {E, 0x40, kCapability158, 0x04},
    {E, 0x02, SorrelInq::AbilityEx8.offset, 0x20},
    {F, 0x10, kCapability159, 0x10},
    {F, 0x10, kLCDFlags, 0x01},
    {F, 0x01, kLCDFlags, 0x02},
};

/* Bits the New fill always sets. */
constexpr BYTE kAbilityEx2Always = 0x04;
constexpr BYTE kAbilityEx3Always = 0x10;
constexpr BYTE kAbilityEx6Always = 0x06;

using Kind = RecordDumpField::Kind;
// Entries are listed in record order. ProductIdent is given 8 bytes although the record field
// spans 16, so only its first 8 print.
constexpr RecordDumpField kInqDump[] = {
    {u"\nProductQualifier: 0x%02X\n", Kind::Byte, 0},
    {u"RMB_DType: 0x%02X\n", Kind::Byte, 1},
    {u"IVersion: 0x%02X\n", Kind::Byte, 2},
    {u"AENC: 0x%02X\n", Kind::Byte, 3},
    {u"AdditionalLength: 0x%02X\n", Kind::Byte, 4},
    {u"SIDReserved: ", Kind::Bytes, 5, 2},
    {u"\nAddr: 0x%02X\n", Kind::Byte, 7},
    {u"VendorIdent: %s\n", Kind::Text, 8, 8},
    {u"ProductIdent: %s\n", Kind::Text, 16, 8},
    {u"ProductReversion: %s\n", Kind::Text, 32, 4},
    {u"Ability: 0x%02X\n", Kind::Byte, 36},
    {u"OpticalResolution: 0x%02X\n", Kind::Byte, 37},
    {u"MaximumResolution: 0x%02X\n", Kind::Byte, 38},
    {u"ExtendedAbility: 0x%02X\n", Kind::Byte, 39},
    {u"MaxGrayXRes: 0x%04X\n", Kind::Word, 40},
    {u"MaxGrayYRes: 0x%04X\n", Kind::Word, 42},
    {u"MaxColorXRes: 0x%04X\n", Kind::Word, 44},
    {u"MaxColorYRes: 0x%04X\n", Kind::Word, 46},
    {u"MaxSizeReadByDriver: 0x%04X\n", Kind::Word, 48},
    {u"AbilityEx1: 0x%02X\n", Kind::Byte, 50},
    {u"AbilityEx2: 0x%02X\n", Kind::Byte, 51},
    {u"AbilityEx3: 0x%02X\n", Kind::Byte, 52},
    {u"LineDif: 0x%02X\n", Kind::Byte, 53},
    {u"ColorPixelBound: 0x%02X\n", Kind::Byte, 54},
    {u"GrayPixelBound: 0x%02X\n", Kind::Byte, 55},
    {u"Gray4bitsPixelBound: 0x%02X\n", Kind::Byte, 56},
    {u"LineartPixelBound: 0x%02X\n", Kind::Byte, 57},
    {u"HalftonePixelBound: 0x%02X\n", Kind::Byte, 58},
    {u"ErrorDiffusionPixelBound: 0x%02X\n", Kind::Byte, 59},
    {u"ChannelsPerPixel: 0x%02X\n", Kind::Byte, 60},
    {u"BitsPerChannel: 0x%02X\n", Kind::Byte, 61},
    {u"ScannerType: 0x%02X\n", Kind::Byte, 62},
    {u"HalftoneNum: 0x%02X\n", Kind::Byte, 63},
    {u"ErrorDiffusionNum: 0x%02X\n", Kind::Byte, 64},
    {u"HalftoneIndex: ", Kind::Bytes, 65, 10, u"\n"},
    {u"MaxShadingTarget: 0x%04X\n", Kind::Word, 75},
    {u"TransparencyMaxWidth: 0x%04X\n", Kind::Word, 77},
    {u"TransparencyMaxLength: 0x%04X\n", Kind::Word, 79},
    {u"FlatbedMaxWidth: 0x%04X\n", Kind::Word, 81},
    {u"FlatbedMaxLength: 0x%04X\n", Kind::Word, 83},
    {u"ADFMaxWidth: 0x%04X\n", Kind::Word, 85},
    {u"ADFMaxLength: 0x%04X\n", Kind::Word, 87},
    {u"OpticalResEx: 0x%04X\n", Kind::Word, 89},
    {u"ASICShadingTableType: 0x%02X\n", Kind::Byte, 91},
    {u"ButtonNumber: 0x%02X\n", Kind::Byte, 92},
    {u"AbilityEx4: 0x%02X\n", Kind::Byte, 93},
    {u"AbilityEx5: 0x%02X\n", Kind::Byte, 94},
    {u"AbilityEx6: 0x%02X\n", Kind::Byte, 95},
    {u"ByModelFields: ", Kind::Bytes, 96, 32, u"\n"},
    {u"AbilityEx7: 0x%02X\n", Kind::Byte, 128},
    {u"YCbCrCapability: 0x%02X\n", Kind::Byte, 129},
    {u"ADFHardMaxLengthHighByte: 0x%02X\n", Kind::Byte, 130},
    {u"ADFHardMaxLength: 0x%04X\n", Kind::Word, 131},
    /* Bytes 133, 149 and 153 to 159 all print under the one label. */
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 133},
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 149},
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 153},
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 154},
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 155},
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 156},
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 157},
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 158},
    {u"AbilityEx8: 0x%02X\n", Kind::Byte, 159},
};

/* Copies the text at the block offset stored in `offsetField` into the record field, when the
 * offset lies within the bytes received; at most up to the end of them. */
void copyText(const SorrelInqNew &block, size_t received, RecordField<WORD> offsetField,
              RecordBytes target, SorrelInq &inquiry)
{
    // The offset comes from a word the swap has already put in host order.
    const size_t offset = block.get(offsetField);
    // 0 marks a missing text. An offset at or past `received` points at bytes that never arrived.
    if (offset == 0 || offset >= received)
        return;
    // Copies whichever is shorter, the bytes left or the field length. With received 60, offset 56
    // and VendorIdent's 8 bytes, 4 bytes are copied. The rest of the field keeps its cleared
    // bytes, and no terminator is added.
    std::copy_n(block.bytes + offset, std::min(received - offset, target.length),
                inquiry.bytes + target.offset);
}

// The sum is done in unsigned, so three bytes (at most 765) do not wrap. The division truncates:
// {100, 150, 140} gives 390 / 3 = 130.
unsigned meanOfThree(const BYTE *at)
{
    return (unsigned {at[0]} + at[1] + at[2]) / 3;
}

} // namespace

size_t SorrelInqClassicRequestLength(BYTE additionalLength)
{
    // Byte 4 counts the bytes after the first five, so the total is that count plus 5. 154 asks
    // exactly 159, and 200 is capped to 159.
    return std::min<size_t>(size_t {additionalLength} + 5, SorrelInq::kClassicMaxLength);
}

size_t SorrelInqNewRequestLength(WORD size)
{
    // The request goes out in a single length byte. A size of 300 asks 255, and a size of 0 asks
    // nothing.
    return std::min<size_t>(size, 255);
}

void SwapSorrelInq(SorrelInq &inquiry)
{
    SwapRecordFields(inquiry.bytes, kClassicWords, {});
}

void SwapSorrelInq(SorrelInqNew &inquiry)
{
    SwapRecordFields(inquiry.bytes, kNewWords, {});
}

void FillSorrelInqFromNew(const SorrelInqNew &block, size_t received, SorrelInq &inquiry)
{
    // With `received` clamped to the buffer size, every later offset test (offset < received) also
    // keeps reads inside the 256-byte buffer.
    received = std::min(received, SorrelInqNew::kSize);
    // Plain byte reads at fixed offsets go through n without checking `received`. For a short
    // block they read the zeroed tail of the buffer.
    const BYTE *n = block.bytes;

    // The New block's device type byte (5) becomes the record's ProductQualifier.
    inquiry.set(SorrelInq::ProductQualifier, block.get(SorrelInqNew::DeviceType));
    copyText(block, received, kVendorOffset, SorrelInq::VendorIdent, inquiry);
    copyText(block, received, kProductOffset, SorrelInq::ProductIdent, inquiry);
    copyText(block, received, kRevisionOffset, SorrelInq::ProductReversion, inquiry);

    inquiry.set(SorrelInq::ADFMaxLength, block.get(kADFMaxLength));
    inquiry.set(SorrelInq::ADFMaxWidth, block.get(kADFMaxWidth));
    inquiry.set(SorrelInq::ADFHardMaxLength, block.get(kADFHardMaxLength));
    inquiry.set(SorrelInq::ADFHardMaxLengthHighByte, n[kADFHardMaxLengthHighByte]);
    inquiry.set(SorrelInq::FlatbedMaxWidth, block.get(kFlatbedMaxWidth));
    inquiry.set(SorrelInq::FlatbedMaxLength, block.get(kFlatbedMaxLength));
    inquiry.set(SorrelInq::TransparencyMaxWidth, block.get(kTransparencyMaxWidth));
    inquiry.set(SorrelInq::TransparencyMaxLength, block.get(kTransparencyMaxLength));

    const WORD capability = block.get(kCapabilityWord);
    // Only the low byte of the type word is used.
    const BYTE scannerType = static_cast<BYTE>(block.get(kScannerTypeWord));
    // Bit 1 of the capability word is added, not ORed. Type 0x01 with that bit set becomes 0x03,
    // but type 0x02 becomes 0x04.
    inquiry.set(SorrelInq::ScannerType, static_cast<BYTE>(scannerType + (capability & 2)));

    // Any of the low six type bits set selects the word at 60; otherwise the word at 62 is used.
    const WORD maxResolution
        = (scannerType & 0x3F) ? block.get(kMaxResolutionLow) : block.get(kMaxResolution);
    // Kept in hundreds. 1200 becomes 12, and the remainder is dropped.
    const WORD optical = block.get(kOpticalResolution) / 100;
    inquiry.set(SorrelInq::OpticalResolution, static_cast<BYTE>(optical));
    // OpticalResEx takes the low byte of the same quotient, not the full resolution word.
    inquiry.set(SorrelInq::OpticalResEx, static_cast<WORD>(optical & 0xFF));
    inquiry.set(SorrelInq::MaximumResolution, static_cast<BYTE>(maxResolution / 100));
    // The four max resolution words take the full value, not the quotient.
    for (RecordField<WORD> field : {SorrelInq::MaxGrayXRes, SorrelInq::MaxGrayYRes,
                                    SorrelInq::MaxColorXRes, SorrelInq::MaxColorYRes})
        inquiry.set(field, maxResolution);

    // Aggregate initialisation puts the capability word in slot W and zeros the rest, which the
    // loop then fills.
    WORD sources[kSources] = {capability};
    for (int source = A; source < kSources; ++source)
        sources[source] = n[kSourceOffsets[source]];
    for (const CapabilityBit &rule : kCapabilityBits) {
        const WORD present = sources[rule.source] & rule.mask;
        // With C = 0x05, the {C, 0x07} rule sees present 0x05, which is not 0x07, so it adds
        // nothing.
        if (rule.whenClear ? present == 0 : present == rule.mask)
            inquiry.bytes[rule.target] |= rule.bits;
    }
    // The constant bits are ORed after the rules, so they are set whatever the capability bits
    // say.
    inquiry.bytes[SorrelInq::AbilityEx2.offset] |= kAbilityEx2Always;
    inquiry.bytes[SorrelInq::AbilityEx3.offset] |= kAbilityEx3Always;
    inquiry.bytes[SorrelInq::AbilityEx6.offset] |= kAbilityEx6Always;

    // Zero unless a halftone list is present below.
    inquiry.set(SorrelInq::HalftoneNum, BYTE {0});
    const size_t halftoneOffset = block.get(kHalftoneOffset);
    if (halftoneOffset != 0 && halftoneOffset < received) {
        // The list is a count byte followed by its entries.
        const BYTE count = n[halftoneOffset];
        inquiry.set(SorrelInq::HalftoneNum, count);
        // This cannot underflow, since halftoneOffset < received. With received 100 and offset 99
        // it is 0, so HalftoneNum keeps the engine's count while no entries are copied.
        const size_t available = received - halftoneOffset - 1;
        std::copy_n(n + halftoneOffset + 1,
                    std::min({size_t {count}, kHalftoneIndexMax, available}),
                    inquiry.bytes + SorrelInq::HalftoneIndex.offset);
    }
    inquiry.set(SorrelInq::ErrorDiffusionNum, BYTE {0});
    const size_t diffusionOffset = block.get(kErrorDiffusionOffset);
    // Only the count is taken; the error diffusion entries are not copied.
    if (diffusionOffset != 0 && diffusionOffset < received)
        inquiry.set(SorrelInq::ErrorDiffusionNum, n[diffusionOffset]);

    // The block keeps the bounds in a different order from the record: lineart first, color third.
    inquiry.set(SorrelInq::LineartPixelBound, n[70]);
    inquiry.set(SorrelInq::GrayPixelBound, n[71]);
    inquiry.set(SorrelInq::ColorPixelBound, n[72]);
    inquiry.set(SorrelInq::HalftonePixelBound, n[73]);
    inquiry.set(SorrelInq::Gray4bitsPixelBound, n[74]);
    inquiry.set(SorrelInq::ErrorDiffusionPixelBound, n[75]);
    inquiry.set(SorrelInq::ButtonNumber, n[76]);

    // Four block words at 80 to 86 go, reordered, to record words 134 to 140 (82, 86, 80, 84).
    // Both ends are in the swap lists, so the values stay host order.
    inquiry.set(RecordField<WORD> {134}, block.get(RecordField<WORD> {82}));
    inquiry.set(RecordField<WORD> {136}, block.get(RecordField<WORD> {86}));
    inquiry.set(RecordField<WORD> {138}, block.get(RecordField<WORD> {80}));
    inquiry.set(RecordField<WORD> {140}, block.get(RecordField<WORD> {84}));

    const bool secondDark = meanOfThree(n + kLevelsSecond) <= 128;
    const bool firstDark = meanOfThree(n + kLevelsFirst) <= 128;
    // Assigned, not ORed, because no capability rule targets byte 154. With a first triple of
    // {200, 200, 200}, the mean is 200, so it adds no bit. A second triple of {10, 20, 30} has
    // mean 20 and sets 0x10, giving 0x10.
    inquiry.bytes[kLevelFlags] = static_cast<BYTE>((secondDark ? 0x10 : 0) + (firstDark ? 1 : 0));

    inquiry.set(SorrelInq::YCbCrCapability, n[93]);
    // The four bytes 98 to 101 are copied unchanged to record bytes 160 to 163.
    std::copy_n(n + 98, 4, inquiry.bytes + kIPBytes);
}

std::u16string SorrelInq::Dump() const
{
    // The dump ends in two extra line breaks.
    return DumpRecordFields(bytes, kInqDump) + u"\n\n";
}
