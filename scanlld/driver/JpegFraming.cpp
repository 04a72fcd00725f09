/*
 * JPEG framing: the Exif block, the JFIF header, the patch of an engine's own Exif block,
 * the markers and the scaled quantization tables.
 *
 * Decisions:
 * - TIFF keeps an ASCII value of 4 bytes or fewer inside its entry, so a name of 1 to 3
 *   characters is written there (the block keeps its layout and length; the name is also in
 *   its place after the directory, where nothing points to it).
 * - The patch of an engine's block checks every position, count and offset it reads against
 *   the piece before it writes anything; a block it cannot follow is left as it came. An
 *   entry whose old value is inline gets a short name inline too, a long one appended.
 * - A quality outside 1..100 is taken as the nearest bound (0 would divide by zero, above
 *   100 the scale would wrap).
 */
#include "scanlld/driver/JpegFraming.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

/* Zig-zag position k -> natural (row-major) index. */
constexpr BYTE kNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Standard luminance quantization table in natural (row-major) order. ScaledQuantizationTables
// scales it for a quality, and WriteQuantizationTable sends the result out in zig-zag order.
constexpr BYTE kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};

// Chrominance counterpart of kStandardLuminance, also in natural order; it fills bytes 64..127 of
// ScaledQuantizationTables' output.
constexpr BYTE kStandardChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

/* A Huffman table as DHT carries it: code counts per length 1..16, then the values. */
struct HuffmanTable {
    // Table class in the high nibble (0 DC, 1 AC) and destination id in the low nibble, written as
    // the single Tc/Th byte of DHT; 0x10 is AC table 0 and 0x01 is DC table 1.
    BYTE classAndId;
    // Number of codes of each length 1..16. The sum must equal valueCount: the luminance AC row
    // gives 2+1+3+3+2+4+3+5+5+4+4+1+125 = 162.
    BYTE bits[16];
    // Points into one of the static value arrays above; the table does not own it.
    const BYTE *values;
    size_t valueCount;
};

// Both DC tables share these 12 values and differ only in their bits rows.
constexpr BYTE kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr BYTE kLuminanceAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

constexpr BYTE kChrominanceAcValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

/* Luminance DC and AC, then chrominance DC and AC: the order the header carries them. */
constexpr HuffmanTable kHuffmanTables[4] = {
    {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcValues, sizeof kDcValues},
    {0x10,
     {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
     kLuminanceAcValues,
     sizeof kLuminanceAcValues},
    {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcValues, sizeof kDcValues},
    {0x11,
     {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
     kChrominanceAcValues,
     sizeof kChrominanceAcValues},
};

// 6 bytes of "Exif\0\0", 8 of TIFF header, 2 of entry count, 2 entries of 12 and 4 of
// next-directory offset: 6+8+2+24+4 = 44.
constexpr DWORD kExifFixedLength = 44;
// 8 header + 2 count + 24 entries + 4 next offset = 38, so the make's value starts right after the
// directory.
constexpr DWORD kExifValuesOffset = 38; /* the first value, counted from the TIFF header */
constexpr WORD kTagMake = 0x010F;
constexpr WORD kTagModel = 0x0110;
constexpr WORD kTypeAscii = 2;
// Size of a TIFF entry's value field: a value of at most this many bytes is stored in the entry
// itself instead of through an offset.
constexpr DWORD kInlineValueBytes = 4;

// Codes 1 to 3 choose the three-component scan header; WriteFrameHeader maps them to luminance
// sampling 0x22, 0x21 and 0x11.
bool IsSampledCode(BYTE byCode)
{
    return byCode >= 1 && byCode <= 3;
}

/* Writes big-endian values and raw bytes from a position onwards. */
class ByteWriter
{
public:
    // The writer keeps no end bound, so the caller must size the buffer first, as
    // SRGetJFIFHeaderSize does for BuildJFIFHeader.
    explicit ByteWriter(BYTE *out) : out_(out) { }
    void byte(BYTE value) { *out_++ = value; }
    // High byte first, so 0x0100 becomes 01 00 whatever the host's byte order.
    void word(WORD value)
    {
        byte(static_cast<BYTE>(value >> 8));
        byte(static_cast<BYTE>(value));
    }
    void dword(DWORD value)
    {
        word(static_cast<WORD>(value >> 16));
        word(static_cast<WORD>(value));
    }
    void bytes(const void *data, size_t count)
    {
        std::memcpy(out_, data, count);
        out_ += count;
    }
    void zeros(size_t count)
    {
        std::memset(out_, 0, count);
        out_ += count;
    }
    // The length counts its own two bytes but not FF and the code, so a segment takes length + 2
    // bytes in all.
    void marker(BYTE code, WORD length)
    {
        byte(0xFF);
        byte(code);
        word(length);
    }

private:
    BYTE *out_;
};

/* One directory entry of an ASCII name whose value lies at valueOffset from the TIFF header
 * when it does not fit inside the entry. */
void WriteAsciiEntry(ByteWriter &w, WORD tag, const std::string &name, DWORD valueOffset)
{
    // TIFF ASCII counts include the terminating zero: "Ab" gives 3 and is stored inline as A b 0
    // 0, while a 9-character name gives 10 and is stored through valueOffset.
    const DWORD count = static_cast<DWORD>(name.size()) + 1;
    w.word(tag);
    w.word(kTypeAscii);
    w.dword(count);
    if (count <= kInlineValueBytes) {
        w.bytes(name.data(), name.size());
        // The padding zeros also supply the terminator, because only name.size() bytes were
        // copied.
        w.zeros(kInlineValueBytes - name.size());
    } else {
        w.dword(valueOffset);
    }
}

void WritePaddedName(ByteWriter &w, const std::string &name)
{
    w.bytes(name.data(), name.size());
    // Pads to the length BuildExifBlock reserved, so the second name starts on the offset its
    // entry already holds.
    w.zeros(ExifPaddedLength(name) - name.size());
}

void WriteQuantizationTable(ByteWriter &w, BYTE id, const BYTE *natural)
{
    // 67 = 2 length bytes + 1 precision/id byte + 64 one-byte entries; a high nibble of 0 in the
    // id marks 8-bit precision.
    w.marker(0xDB, 67);
    w.byte(id);
    // kNaturalOrder[k] is the natural index of zig-zag position k, so the natural-order input goes
    // out in the zig-zag order DQT carries.
    for (BYTE index : kNaturalOrder)
        w.byte(natural[index]);
}

void WriteHuffmanTable(ByteWriter &w, const HuffmanTable &table)
{
    // The length covers itself, the class byte, 16 counts and the values: 31 for a DC table and
    // 181 for an AC table, so 33 and 183 bytes with the marker.
    w.marker(0xC4, static_cast<WORD>(2 + 1 + 16 + table.valueCount));
    w.byte(table.classAndId);
    w.bytes(table.bits, sizeof table.bits);
    w.bytes(table.values, table.valueCount);
}

void WriteFrameHeader(ByteWriter &w, BYTE byCode, bool colour, WORD wWidth, WORD wHeight)
{
    if (colour) {
        // Only luminance is sub-sampled; both chroma components stay at 0x11 and use quantization
        // table 1.
        const BYTE sampling = byCode == 1 ? 0x22 : byCode == 2 ? 0x21 : 0x11;
        // 17 = 2 length + 1 precision + 2 lines + 2 samples + 1 component count + 3 components × 3
        // bytes.
        w.marker(0xC0, 17);
        w.byte(8);
        w.word(wHeight);
        w.word(wWidth);
        w.byte(3);
        const BYTE components[9] = {1, sampling, 0, 2, 0x11, 1, 3, 0x11, 1};
        w.bytes(components, sizeof components);
    } else {
        w.marker(0xC0, 11);
        w.byte(8);
        w.word(wHeight);
        w.word(wWidth);
        // One component, id 1, 1×1 sampling, quantization table 0: 2+1+2+2+1+3 = 11.
        const BYTE component[4] = {1, 1, 0x11, 0};
        w.bytes(component, sizeof component);
    }
}

void WriteScanHeader(ByteWriter &w, BYTE byCode)
{
    // The choice depends only on the code, not on the bit depth; SRGetJFIFHeaderSize counts 14 or
    // 10 bytes the same way.
    if (IsSampledCode(byCode)) {
        w.marker(0xDA, 12);
        // Component count, then per component its id and DC/AC table selectors (Y 0x00, Cb and Cr
        // 0x11), then spectral start 0, end 63 and approximation 0, as a baseline scan needs.
        const BYTE rest[10] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
        w.bytes(rest, sizeof rest);
    } else {
        w.marker(0xDA, 8);
        const BYTE rest[6] = {1, 1, 0x00, 0, 63, 0};
        w.bytes(rest, sizeof rest);
    }
}

/* Reads and writes 16- and 32-bit values in a TIFF block's byte order. */
struct TiffOrder {
    // Set from the first byte of the TIFF header: 'M' means big-endian, any other byte
    // little-endian.
    bool bigEndian;

    DWORD read32(const BYTE *p) const
    {
        // Bytes 00 00 00 26 read as 38 when big-endian and as 0x26000000 when little-endian.
        return bigEndian ? (DWORD {p[0]} << 24) | (DWORD {p[1]} << 16) | (DWORD {p[2]} << 8) | p[3]
                         : (DWORD {p[3]} << 24) | (DWORD {p[2]} << 16) | (DWORD {p[1]} << 8) | p[0];
    }
    void write32(BYTE *p, DWORD value) const
    {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            p[i] = static_cast<BYTE>(value >> shift);
        }
    }
    void write16(BYTE *p, WORD value) const
    {
        p[bigEndian ? 0 : 1] = static_cast<BYTE>(value >> 8);
        p[bigEndian ? 1 : 0] = static_cast<BYTE>(value);
    }
    /* The first four bytes of an entry: its tag and type. */
    void entryStart(WORD tag, WORD type, BYTE (&out)[4]) const
    {
        // These bytes are written in the block's own order so they match the raw entry bytes;
        // PlanNameEdit searches the piece for them.
        write16(out, tag);
        write16(out + 2, type);
    }
};

/* What the patch does to one name's entry. */
struct NameEdit {
    // Overwrite reuses an out-of-line old value that is long enough, Inline puts a short name in
    // the entry, and Append adds the padded name where the region ends.
    enum class Kind { Overwrite, Inline, Append } kind;
    size_t entry = 0; /* position of the entry in the piece */
    size_t value = 0; /* Overwrite: position of the old value */
};

std::optional<size_t> FindPattern(const BYTE *data, size_t begin, size_t end, const BYTE *pattern,
                                  size_t length)
{
    // Too short a range to hold the pattern; this also stops std::search from running on a
    // reversed range.
    if (end < begin + length)
        return std::nullopt;
    const BYTE *found = std::search(data + begin, data + end, pattern, pattern + length);
    if (found == data + end)
        return std::nullopt;
    // The position is counted from the start of data, not from begin.
    return static_cast<size_t>(found - data);
}

/* Plans the edit of the entry of tag within [ifd, regionEnd); nullopt when the entry is
 * absent (skipped), false in *bad when it is present but points outside what it may use. */
std::optional<NameEdit> PlanNameEdit(const BYTE *piece, size_t tiff, size_t ifd, size_t regionEnd,
                                     const TiffOrder &order, WORD tag, const std::string &name,
                                     bool *bad)
{
    BYTE pattern[4];
    order.entryStart(tag, kTypeAscii, pattern);
    // Takes the first tag-and-type match at or after ifd; the whole 12-byte entry must end by
    // regionEnd, otherwise the name is skipped.
    const auto entry = FindPattern(piece, ifd, regionEnd, pattern, sizeof pattern);
    if (!entry || *entry + 12 > regionEnd)
        return std::nullopt;

    // Widened to 64 bits so tiff + offset + count cannot wrap before the bound check.
    const uint64_t count = order.read32(piece + *entry + 4);
    const uint64_t offset = order.read32(piece + *entry + 8);
    const uint64_t padded = ExifPaddedLength(name);
    // A count above 4 means the old value lies outside the entry. When the new padded name fits in
    // it, the new name goes there with no growth; for example, an old count of 12 takes a
    // 7-character name (padded 8).
    if (count > kInlineValueBytes && padded <= count) {
        /* The old value must lie after the TIFF header and inside the region, where no
         * growth moves it. */
        const uint64_t value = tiff + offset;
        // An offset below 8 would land inside the TIFF header itself.
        if (offset < 8 || value + count > regionEnd) {
            *bad = true;
            return std::nullopt;
        }
        return NameEdit {NameEdit::Kind::Overwrite, *entry, static_cast<size_t>(value)};
    }
    if (name.size() + 1 <= kInlineValueBytes)
        return NameEdit {NameEdit::Kind::Inline, *entry, 0};
    // Neither reuse nor inline works, so the name is added at regionEnd and the piece grows by its
    // padded length.
    return NameEdit {NameEdit::Kind::Append, *entry, 0};
}

} // namespace

ExifNames ExifNamesFromFriendlyName(const std::u16string &friendlyName)
{
    std::string model;
    model.reserve(friendlyName.size());
    for (size_t i = 0; i < friendlyName.size(); ++i) {
        const char16_t c = friendlyName[i];
        // ASCII passes through unchanged.
        if (c < 0x80) {
            model.push_back(static_cast<char>(c));
            continue;
        }
        /* One '?' per character: a surrogate pair is one. */
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < friendlyName.size()
            && friendlyName[i + 1] >= 0xDC00 && friendlyName[i + 1] < 0xE000)
            ++i;
        model.push_back('?');
    }
    // "Scanner X #2" becomes "Scanner X". The cut runs after narrowing, so it sees the '?'
    // replacements.
    if (const size_t cut = model.find(" #"); cut != std::string::npos)
        model.erase(cut);
    std::string make = model.find("Damsur") != std::string::npos ? "Damsur" : "Pelmora";
    return ExifNames {std::move(make), std::move(model)};
}

DWORD ExifPaddedLength(const std::string &name)
{
    // Adds the zero byte, then rounds up to a multiple of 4: 9 characters give 12, 3 give 4, 4
    // give 8 and an empty name gives 4.
    return (static_cast<DWORD>(name.size()) + 1 + 3) & ~DWORD {3};
}

std::vector<BYTE> BuildExifBlock(const std::string &make, const std::string &model)
{
    const DWORD m = ExifPaddedLength(make);
    const DWORD d = ExifPaddedLength(model);
    std::vector<BYTE> block(size_t {kExifFixedLength} + m + d);
    ByteWriter w(block.data());
    w.bytes("Exif\0\0", 6);
    // "MM" declares big-endian, matching ByteWriter, followed by the TIFF magic 42 and a directory
    // offset of 8, directly after the header.
    w.bytes("MM", 2);
    w.word(42);
    w.dword(8);
    w.word(2);
    WriteAsciiEntry(w, kTagMake, make, kExifValuesOffset);
    // The model's value follows the make's padded value, at 38 + m from the TIFF header.
    WriteAsciiEntry(w, kTagModel, model, kExifValuesOffset + m);
    // A next-directory offset of 0 ends the directory chain.
    w.dword(0);
    // Both names are written after the directory even when they sit inline, so the block length is
    // always 44 + M + D.
    WritePaddedName(w, make);
    WritePaddedName(w, model);
    return block;
}

BOOL SRGetJFIFHeaderSize(BYTE byCode, BYTE byBitsPerPixel, DWORD *pdwHeaderSize,
                         bool bMarkerSwitching, const ExifNames &names)
{
    if (!pdwHeaderSize)
        return FALSE;
    // Base = SOI 2 + APP0 18 + luminance DQT 69 = 89.
    DWORD size = 89;
    if (bMarkerSwitching)
        size += 6;
    if (byBitsPerPixel == 24)
        size += 69 + (IsSampledCode(byCode) ? 19 : 13) + 432;
    else
        size += 13 + 216;
    size += IsSampledCode(byCode) ? 14 : 10;
    // APP1 marker and length take 4 bytes, then the Exif block itself.
    size += 4 + kExifFixedLength + ExifPaddedLength(names.make) + ExifPaddedLength(names.model);
    *pdwHeaderSize = size;
    return TRUE;
}

BOOL BuildJFIFHeader(BYTE *pBuffer, BYTE byCode, BYTE byBitsPerPixel, WORD wWidth, WORD wHeight,
                     WORD wXRes, WORD wYRes, const BYTE *pLuminance, const BYTE *pChrominance,
                     bool bMarkerSwitching, const ExifNames &names)
{
    const bool colour = byBitsPerPixel == 24;
    // The chrominance table is required only for 24-bit output.
    if (!pBuffer || !pLuminance || (colour && !pChrominance))
        return FALSE;

    ByteWriter w(pBuffer);
    w.byte(0xFF);
    w.byte(0xD8);

    // APP0 length 16 = 2 + "JFIF\0" 5 + version 1.00 (2) + units 1 + two densities (4) + zero
    // thumbnail size (2); units 1 means dots per inch.
    w.marker(0xE0, 16);
    w.bytes("JFIF", 5);
    w.word(0x0100);
    w.byte(1);
    w.word(wXRes);
    w.word(wYRes);
    w.word(0);

    const std::vector<BYTE> exif = BuildExifBlock(names.make, names.model);
    // The APP1 length covers its own two bytes plus the block.
    w.marker(0xE1, static_cast<WORD>(exif.size() + 2));
    w.bytes(exif.data(), exif.size());

    WriteQuantizationTable(w, 0, pLuminance);
    if (colour)
        WriteQuantizationTable(w, 1, pChrominance);
    if (bMarkerSwitching) {
        // Length 4, then a restart interval of 0xFFFF.
        w.marker(0xDD, 4);
        w.word(0xFFFF);
    }
    // 24-bit output with a code outside 1..3 gets the one-component frame, which is also what the
    // size counts (13 bytes).
    WriteFrameHeader(w, byCode, colour && IsSampledCode(byCode), wWidth, wHeight);
    // Grey output writes only the two luminance tables.
    for (size_t i = 0; i < (colour ? 4u : 2u); ++i)
        WriteHuffmanTable(w, kHuffmanTables[i]);
    WriteScanHeader(w, byCode);
    return TRUE;
}

DWORD PatchEngineExif(BYTE *pPiece, DWORD dwLength, DWORD dwCapacity, const ExifNames &names)
{
    if (!pPiece || dwLength > dwCapacity)
        return dwLength;
    const size_t length = dwLength;

    /* The APP1 length sits in the two bytes before "Exif". */
    const auto exif = FindPattern(pPiece, 2, length, reinterpret_cast<const BYTE *>("Exif"), 4);
    if (!exif)
        return dwLength;
    // Skips "Exif" and its two zero bytes, landing on the TIFF header.
    const size_t tiff = *exif + 6;
    // The directory is taken to start 8 bytes past the TIFF header; the entry search begins there.
    const size_t ifd = tiff + 8;
    if (ifd > length)
        return dwLength;
    const TiffOrder order {pPiece[tiff] == 'M'};

    // The region ends at the first 0xFF after the directory, taken as the next marker. Entries and
    // reused values must lie before it, and appended names are inserted there.
    const BYTE *regionEndAt = std::find(pPiece + ifd, pPiece + length, BYTE {0xFF});
    if (regionEndAt == pPiece + length)
        return dwLength;
    const size_t regionEnd = static_cast<size_t>(regionEndAt - pPiece);

    // Both names are planned before anything is written, so either one being bad leaves the whole
    // piece unchanged.
    bool bad = false;
    const auto makeEdit
        = PlanNameEdit(pPiece, tiff, ifd, regionEnd, order, kTagMake, names.make, &bad);
    const auto modelEdit
        = PlanNameEdit(pPiece, tiff, ifd, regionEnd, order, kTagModel, names.model, &bad);
    if (bad)
        return dwLength;

    auto growthOf = [](const std::optional<NameEdit> &edit, const std::string &name) {
        return edit && edit->kind == NameEdit::Kind::Append ? ExifPaddedLength(name) : 0;
    };
    // Only appends grow the piece; for example, an appended 9-character make adds 12 bytes while
    // an overwritten model adds 0.
    const size_t growth = growthOf(makeEdit, names.make) + growthOf(modelEdit, names.model);
    // Big-endian APP1 length, which includes its own two bytes.
    const size_t app1Length = (size_t {pPiece[*exif - 2]} << 8) | pPiece[*exif - 1];
    if (length + growth > dwCapacity || app1Length + growth > 0xFFFF)
        return dwLength;

    // Advances after each append so the model lands behind the make.
    size_t appendAt = regionEnd;
    auto apply = [&](const std::optional<NameEdit> &edit, const std::string &name) {
        if (!edit)
            return;
        BYTE *entry = pPiece + edit->entry;
        switch (edit->kind) {
        case NameEdit::Kind::Overwrite:
            // Writes the name and its zero byte into the old value; the entry's count and offset
            // stay as they were.
            std::memcpy(pPiece + edit->value, name.c_str(), name.size() + 1);
            return;
        case NameEdit::Kind::Inline:
            order.write32(entry + 4, static_cast<DWORD>(name.size() + 1));
            // The value field is cleared before the copy, so unused bytes and the terminator are
            // zero.
            std::memset(entry + 8, 0, kInlineValueBytes);
            std::memcpy(entry + 8, name.data(), name.size());
            return;
        case NameEdit::Kind::Append: {
            const size_t padded = ExifPaddedLength(name);
            // Bytes now in use, including any name appended earlier in this call.
            const size_t used = length + (appendAt - regionEnd);
            // Shifts everything from appendAt to the end (the rest of APP1 and the later segments)
            // up by padded; capacity was checked before any write.
            std::memmove(pPiece + appendAt + padded, pPiece + appendAt, used - appendAt);
            std::memset(pPiece + appendAt, 0, padded);
            std::memcpy(pPiece + appendAt, name.data(), name.size());
            order.write32(entry + 4, static_cast<DWORD>(name.size() + 1));
            // TIFF offsets count from the TIFF header, not from the piece.
            order.write32(entry + 8, static_cast<DWORD>(appendAt - tiff));
            appendAt += padded;
            return;
        }
        }
    };
    apply(makeEdit, names.make);
    apply(modelEdit, names.model);

    // The APP1 length is rewritten only when the segment grew.
    if (growth) {
        const size_t grown = app1Length + growth;
        pPiece[*exif - 2] = static_cast<BYTE>(grown >> 8);
        pPiece[*exif - 1] = static_cast<BYTE>(grown);
    }
    return static_cast<DWORD>(length + growth);
}

DWORD JpegFrameHeight(const BYTE *pPiece, DWORD dwLength)
{
    // The piece must start with SOI, FF D8.
    if (!pPiece || dwLength < 4 || pPiece[0] != 0xFF || pPiece[1] != 0xD8)
        return 0;
    size_t at = 2;
    // Walks the header segments while each begins with FF and its marker and length fit in the
    // piece.
    while (at + 4 <= dwLength && pPiece[at] == 0xFF) {
        const BYTE marker = pPiece[at + 1];
        // A doubled FF is a fill byte; the walk steps past it by one.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // SOS or EOI means the headers ended without a frame header.
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        // The segment length counts its own two bytes, so the next marker is at at + 2 + segment.
        const size_t segment = size_t {pPiece[at + 2]} << 8 | pPiece[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xC3;
        // The frame header holds the length (2), precision (1), then the line count at at+5 and
        // at+6.
        if (frame && segment >= 5 && at + 7 <= dwLength)
            return DWORD {pPiece[at + 5]} << 8 | pPiece[at + 6];
        at += 2 + segment;
    }
    return 0;
}

BYTE WriteRestartMarker(BYTE byCounter, BYTE *pOut)
{
    pOut[0] = 0xFF;
    // Only RST0..RST7 exist, so counter 9 gives D1.
    pOut[1] = static_cast<BYTE>(0xD0 + (byCounter & 7));
    return pOut[1];
}

void WriteEOIMarker(BYTE *pOut)
{
    pOut[0] = 0xFF;
    pOut[1] = 0xD9;
}

DWORD JpegQualityScale(BYTE byQuality)
{
    // 0 becomes 1 and 200 becomes 100, so the division below never divides by zero.
    const DWORD q = std::clamp<DWORD>(byQuality, 1, 100);
    // Quality 10 gives 500, 50 gives 100 (tables as they are), 75 gives 50 and 100 gives 0.
    return q < 50 ? 5000 / q : 200 - 2 * q;
}

void ScaledQuantizationTables(DWORD dwScale, BYTE (&tables)[128])
{
    auto scaled = [dwScale](BYTE t) {
        // Rounds to the nearest integer: scale 50 with entry 16 gives 8, and scale 5000 with entry
        // 121 gives 6050, clamped to 255. The lower bound 1 keeps scale 0 from producing zero
        // divisors.
        const uint64_t value = (uint64_t {dwScale} * t + 50) / 100;
        return static_cast<BYTE>(std::clamp<uint64_t>(value, 1, 255));
    };
    for (size_t i = 0; i < 64; ++i) {
        tables[i] = scaled(kStandardLuminance[i]);
        tables[64 + i] = scaled(kStandardChrominance[i]);
    }
}
