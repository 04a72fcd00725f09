/*
 * Make and Model: from the friendly name, in the driver's Exif block, and patched into an
 * engine's own Exif block (written by libexif in either byte order, or by hand to break it).
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include "framing_support.h"
#include "scanlld/driver/JpegFraming.h"

using namespace framing_test;

namespace {

// Each case turns a UTF-16 friendly name into both names. The cases show four rules: trailing
// space-separated "#n" suffixes are dropped, but one joined to a word ("Scanner#2") is kept. The
// make changes from the default only when the maker's word appears somewhere in the name. An empty
// name gives an empty model.
TEST(ExifNames, FromFriendlyName)
{
    struct Case {
        std::u16string friendly;
        const char *make;
        const char *model;
    };
    const Case cases[] = {
        {u"Damsur Orbit Scanner", "Damsur", "Damsur Orbit Scanner"},
        {u"Damsur Orbit Scanner #2", "Damsur", "Damsur Orbit Scanner"},
        {u"Office scanner #3 #4", "Pelmora", "Office scanner"},
        {u"Scanner#2", "Pelmora", "Scanner#2"},
        {u"", "Pelmora", ""},
        /* narrowed one byte per character: é and the pair of U+1F5A8 each become '?' */
        {u"D\u00e9msur \U0001F5A8", "Pelmora", "D?msur ?"},
        {u"My Damsur #1", "Damsur", "My Damsur"},
    };
    for (const Case &c : cases) {
        const ExifNames names = ExifNamesFromFriendlyName(c.friendly);
        // Streaming the expected model into the first check labels a failure with the case it came
        // from.
        EXPECT_EQ(names.make, c.make) << c.model;
        EXPECT_EQ(names.model, c.model);
    }
}

// The result is the text plus its terminating NUL, rounded up to a multiple of four. For example,
// "" needs 1 byte and gets 4, "abcd" needs 5 and gets 8, and the 20-letter name needs 21 and gets
// 24.
TEST(ExifBlock, PaddedLengths)
{
    EXPECT_EQ(ExifPaddedLength(""), 4u);
    EXPECT_EQ(ExifPaddedLength("abc"), 4u);
    EXPECT_EQ(ExifPaddedLength("abcd"), 8u);
    EXPECT_EQ(ExifPaddedLength("Pelmora"), 8u);
    EXPECT_EQ(ExifPaddedLength("Damsur Orbit Scanner"), 24u);
}

// Entry offsets count from the TIFF header, which starts at byte 6, not from the block start. The
// directory at 8 takes 2 + 2 × 12 + 4 = 30 bytes, so Make data starts at 38 and Model data at 38 +
// 8 = 46. Each count is the text length plus NUL (8 and 21), while the stored space is padded (8
// and 24).
TEST(ExifBlock, Layout)
{
    const std::vector<BYTE> block = BuildExifBlock("Pelmora", "Damsur Orbit Scanner");
    const std::vector<BYTE> expected = {
        'E',  'x',  'i', 'f', 0,   0,   'M', 'M', 0,   42,  0,   0,   0,   8, /* header, IFD0 at 8
                                                                               */
        0,    2, /* two entries */
        0x01, 0x0F, 0,   2,   0,   0,   0,   8,   0,   0,   0,   38, /* Make, 8 bytes at 38 */
        0x01, 0x10, 0,   2,   0,   0,   0,   21,  0,   0,   0,   46, /* Model, 21 bytes at 46 */
        0,    0,    0,   0, /* no next IFD */
        'P',  'e',  'l', 'm', 'o', 'r', 'a', 0, /* Make */
        'D',  'a',  'm', 's', 'u', 'r', ' ', 'O', 'r', 'b', 'i', 't', ' ', 'S', 'c',
        'a',  'n',  'n', 'e', 'r', 0,   0,   0,   0, /* Model and padding */
    };
    EXPECT_EQ(block, expected);

    /* A short Model lives inside its entry; the block keeps its length. */
    const std::vector<BYTE> shortModel = BuildExifBlock("Pelmora", "Ab");
    // The size is 6 bytes of "Exif" header, 38 bytes up to the value area, 8 for Make, and
    // ExifPaddedLength("Ab") = 4 still reserved even though Model is not stored there.
    ASSERT_EQ(shortModel.size(), 44u + 8 + 4);
    // Bytes 28 to 39 are the Model entry (6 header + 8 TIFF header + 2 count + 12 Make entry =
    // 28). It holds count 3, with "Ab", its NUL and one zero pad in the offset field.
    EXPECT_EQ(std::vector<BYTE>(shortModel.begin() + 28, shortModel.begin() + 40),
              (std::vector<BYTE> {0x01, 0x10, 0, 2, 0, 0, 0, 3, 'A', 'b', 0, 0}));
}

/* A side's first piece as an engine sends it: SOI, APP1 with the engine's Exif block, then
 * the next segment and some scan data. */
std::vector<BYTE> EnginePiece(const std::vector<BYTE> &exif)
{
    // The APP1 length is big-endian and counts its own two bytes, so a 76-byte Exif block is
    // written as 0x00 0x4E.
    std::vector<BYTE> piece = {0xFF,
                               0xD8,
                               0xFF,
                               0xE1,
                               static_cast<BYTE>((exif.size() + 2) >> 8),
                               static_cast<BYTE>(exif.size() + 2)};
    piece.insert(piece.end(), exif.begin(), exif.end());
    // A DQT segment of declared length 5 follows, then an SOS marker and two scan bytes. Patch
    // uses these 11 bytes to check that patching moves them intact.
    const BYTE tail[] = {0xFF, 0xDB, 0x00, 0x05, 0x00, 0x10, 0x0B, 0xFF, 0xDA, 0x12, 0x34};
    piece.insert(piece.end(), std::begin(tail), std::end(tail));
    return piece;
}

// This must equal the size of the tail array in EnginePiece, because Patch slices the piece's end
// by this count.
constexpr size_t kTailLength = 11;

// Adds an ASCII entry to IFD0 whose count and size both include the NUL. After
// exif_content_add_entry the directory holds its own reference, so dropping the local one leaves
// the entry owned by data.
void AddAscii(ExifData *data, ExifTag tag, const std::string &value)
{
    ExifEntry *entry = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
    entry->tag = tag;
    entry->format = EXIF_FORMAT_ASCII;
    entry->components = value.size() + 1;
    entry->size = static_cast<unsigned int>(value.size() + 1);
    entry->data = static_cast<unsigned char *>(std::calloc(1, entry->size));
    std::memcpy(entry->data, value.c_str(), value.size() + 1);
    exif_entry_unref(entry);
}

/* The engine's Exif block, written by libexif. */
std::vector<BYTE> LibexifBlock(ExifByteOrder order, const char *make, const char *model)
{
    ExifData *data = exif_data_new();
    // With this option off, libexif saves the entries added below without adding the ones the
    // specification requires.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(data, order);
    if (make)
        AddAscii(data, EXIF_TAG_MAKE, make);
    if (model)
        AddAscii(data, EXIF_TAG_MODEL, model);
    // Software is always added, so a block missing Make or Model still has other entries in its
    // directory.
    AddAscii(data, EXIF_TAG_SOFTWARE, "Engine firmware 1.0");
    unsigned char *bytes = nullptr;
    unsigned int size = 0;
    // The saved bytes begin with the "Exif" header, as EnginePiece expects of an APP1 payload.
    // libexif allocated them, hence the free below.
    exif_data_save_data(data, &bytes, &size);
    std::vector<BYTE> block(bytes, bytes + size);
    std::free(bytes);
    exif_data_unref(data);
    return block;
}

// Patch returns this: the trimmed piece, plus the Make and Model that libexif reads back from its
// APP1 payload.
struct Patched {
    std::vector<BYTE> piece;
    ExifRead read;
};

// Appends room bytes of 0xEE as spare capacity and lets PatchEngineExif grow the piece in place
// within it. It then trims to the returned length and checks that the grown APP1 ends exactly
// where the engine's tail begins.
Patched Patch(std::vector<BYTE> piece, const ExifNames &names, size_t room)
{
    const size_t length = piece.size();
    // The tail is copied before resizing, because afterwards the piece ends in fill bytes.
    const std::vector<BYTE> tail(piece.end() - kTailLength, piece.end());
    piece.resize(length + room, 0xEE);
    const DWORD grown = PatchEngineExif(piece.data(), static_cast<DWORD>(length),
                                        static_cast<DWORD>(piece.size()), names);
    EXPECT_GE(grown, length);
    EXPECT_LE(grown, piece.size());
    piece.resize(grown);
    /* The APP1 length still leads to the engine's next segment, the rest is intact. */
    const size_t app1 = size_t {piece[4]} << 8 | piece[5];
    // The 4 counts SOI and the APP1 marker; the APP1 length already includes its own two bytes.
    EXPECT_EQ(4 + app1 + kTailLength, piece.size());
    EXPECT_EQ(std::vector<BYTE>(piece.end() - kTailLength, piece.end()), tail);
    // The payload runs from just after the length field (offset 6) to the APP1 end, which is the
    // Exif block alone.
    const std::vector<BYTE> payload(piece.begin() + 6, piece.begin() + 4 + static_cast<long>(app1));
    return {piece, ReadExifNames(payload)};
}

// Covers both byte orders, with old names that fit inside their entries and old names stored after
// the directory. New models run from one letter to twenty, so values both shrink and grow, each
// case with 64 bytes of room.
TEST(EngineExif, NamesWrittenInEitherByteOrder)
{
    struct Old {
        const char *make;
        const char *model;
    };
    /* Short old names are held inside their entries, long ones after the directory. */
    const Old olds[] = {{"AB", "CD"}, {"Engine maker Incorporated", "Engine scanner model"}};
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_MOTOROLA, EXIF_BYTE_ORDER_INTEL})
        for (const Old &old : olds)
            for (const char16_t *friendly :
                 {u"X", u"Abc", u"Damsur Orbit Scanner", u"Abcdefghij"}) {
                const ExifNames names = ExifNamesFromFriendlyName(friendly);
                SCOPED_TRACE(testing::Message()
                             << (order == EXIF_BYTE_ORDER_MOTOROLA ? "MM " : "II ") << old.model
                             << " -> " << names.model);
                const Patched patched
                    = Patch(EnginePiece(LibexifBlock(order, old.make, old.model)), names, 64);
                EXPECT_EQ(patched.read.make, names.make);
                EXPECT_EQ(patched.read.model, names.model);
            }
}

// The engine's block has no Make, so the patch rewrites Model only and no Make is read back.
TEST(EngineExif, MissingEntryIsNotAdded)
{
    const ExifNames names = ExifNamesFromFriendlyName(u"Damsur Orbit Scanner");
    const Patched patched = Patch(
        EnginePiece(LibexifBlock(EXIF_BYTE_ORDER_MOTOROLA, nullptr, "Old model")), names, 64);
    EXPECT_EQ(patched.read.make, std::nullopt);
    EXPECT_EQ(patched.read.model, names.model);
}

TEST(EngineExif, GrowthFillsTheRoomExactly)
{
    /* Make 8 and Model 24 bytes appended: 32 bytes of room are enough, 31 are not. */
    const ExifNames names = ExifNamesFromFriendlyName(u"Damsur Orbit Scanner");
    const std::vector<BYTE> piece = EnginePiece(LibexifBlock(EXIF_BYTE_ORDER_MOTOROLA, "AB", "CD"));
    const Patched patched = Patch(piece, names, 32);
    // The piece grows by the whole 32 bytes, so the appended values fill the room with nothing
    // left over.
    EXPECT_EQ(patched.piece.size(), piece.size() + 32);
    EXPECT_EQ(patched.read.model, names.model);

    std::vector<BYTE> tight = piece;
    tight.resize(piece.size() + 31, 0xEE);
    const std::vector<BYTE> before = tight;
    // One byte short, the call answers the unchanged length. The buffer, fill bytes included,
    // stays byte for byte as it was, so nothing is half-written.
    EXPECT_EQ(PatchEngineExif(tight.data(), static_cast<DWORD>(piece.size()),
                              static_cast<DWORD>(tight.size()), names),
              piece.size());
    EXPECT_EQ(tight, before);
}

/* Positions in a piece made of BuildExifBlock("Engine maker Inc", "Engine scanner model"):
 * "Exif" at 6, TIFF header at 12, Make entry at 22, Model entry at 34. */
constexpr size_t kApp1Length = 4;
// Entries start at 12 + 8 (directory offset) + 2 (entry count) = 22, and the next at 22 + 12 = 34.
// Within an entry the count sits at +4 and the value offset at +8.
constexpr size_t kMakeCount = 22 + 4, kMakeOffset = 22 + 8;
constexpr size_t kModelCount = 34 + 4, kModelOffset = 34 + 8;

// Writes big-endian, the "MM" byte order BuildExifBlock uses, so the edited fields read back as
// the given values.
void Put32(std::vector<BYTE> &piece, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        piece[at + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (24 - 8 * i));
}

// Each case breaks one bound and expects the original length back, with the buffer unchanged
// including its room fill.
TEST(EngineExif, OutOfBoundsLeavesThePieceUnchanged)
{
    const std::vector<BYTE> good
        = EnginePiece(BuildExifBlock("Engine maker Inc", "Engine scanner model"));
    struct Case {
        const char *what;
        const char *friendly; /* the new names; long ones overwrite, longer ones append */
        std::vector<BYTE> piece;
        size_t room;
    };
    // Copies the good piece and applies one edit, so each case differs from it in a single field.
    auto with = [&](auto change) {
        std::vector<BYTE> piece = good;
        change(piece);
        return piece;
    };
    const std::vector<BYTE> exifOnly = BuildExifBlock("Engine maker Inc", "Engine scanner model");
    // After the inserted byte, "Exif" sits at offset 1, too early for an APP1 marker and length to
    // precede it. The appended 0xFF supplies a marker after the directory, so only the position is
    // wrong.
    std::vector<BYTE> exifAtOne = exifOnly;
    exifAtOne.insert(exifAtOne.begin(), 0xE1);
    exifAtOne.push_back(0xFF);
    std::vector<BYTE> exifAtZero = exifOnly;
    exifAtZero.push_back(0xFF);
    // "no Exif" drops SOI, the APP1 header and "Exif", leaving the TIFF header first. "TIFF header
    // cut" keeps 19 bytes, one short of the 8-byte header at 12. 0xFFFFFFFC overflows a 32-bit
    // sum. A Make count of 60 from 38 runs past the value area, which ends at 38 + 20 + 24 = 82.
    // The thirty-letter model needs 32 padded bytes against 31 of room. An APP1 length of 0xFFF0
    // cannot grow without passing 0xFFFF.
    const std::vector<Case> cases = {
        {"no Exif", "Damsur Orbit Scanner", std::vector<BYTE>(good.begin() + 12, good.end()), 64},
        {"Exif at 0", "Damsur Orbit Scanner", exifAtZero, 64},
        {"Exif at 1", "Damsur Orbit Scanner", exifAtOne, 64},
        {"TIFF header cut", "Damsur Orbit Scanner",
         std::vector<BYTE>(good.begin(), good.begin() + 19), 64},
        {"no 0xFF after the directory", "Damsur Orbit Scanner",
         std::vector<BYTE>(good.begin(), good.end() - kTailLength), 64},
        {"Make value beyond the piece", "Short model",
         with([](auto &p) { Put32(p, kMakeOffset, 0x7FFFFFF0); }), 64},
        {"Make value offset wraps", "Short model",
         with([](auto &p) { Put32(p, kMakeOffset, 0xFFFFFFFC); }), 64},
        {"Model value inside the TIFF header", "Short model",
         with([](auto &p) { Put32(p, kModelOffset, 2); }), 64},
        {"Model count beyond the piece", "Short model",
         with([](auto &p) { Put32(p, kModelCount, 0xFFFFFFFF); }), 64},
        {"Make count reaches past the region", "Short model",
         with([](auto &p) { Put32(p, kMakeCount, 60); }), 64},
        {"growth beyond the capacity", "A model name of thirty letters", good, 31},
        {"APP1 length overflows", "A model name of thirty letters",
         with([](auto &p) { p[kApp1Length] = 0xFF, p[kApp1Length + 1] = 0xF0; }), 64},
    };
    for (const Case &c : cases) {
        // Labels each failure with the case name.
        SCOPED_TRACE(c.what);
        std::vector<BYTE> buffer = c.piece;
        buffer.resize(c.piece.size() + c.room, 0xEE);
        const std::vector<BYTE> before = buffer;
        const ExifNames names = ExifNamesFromFriendlyName(
            std::u16string(c.friendly, c.friendly + std::strlen(c.friendly)));
        EXPECT_EQ(PatchEngineExif(buffer.data(), static_cast<DWORD>(c.piece.size()),
                                  static_cast<DWORD>(buffer.size()), names),
                  c.piece.size());
        EXPECT_EQ(buffer, before);
    }

    /* The untouched fixture does take both kinds of edit. */
    for (const char *friendly : {"Short model", "A model name of thirty letters"}) {
        SCOPED_TRACE(friendly);
        const ExifNames names
            = ExifNamesFromFriendlyName(std::u16string(friendly, friendly + std::strlen(friendly)));
        const Patched patched = Patch(good, names, 64);
        EXPECT_EQ(patched.read.make, names.make);
        EXPECT_EQ(patched.read.model, names.model);
    }

    std::vector<BYTE> piece = good;
    // A capacity one byte below the used length is refused, even though these one-letter names are
    // shorter than the values they would replace.
    EXPECT_EQ(PatchEngineExif(piece.data(), static_cast<DWORD>(piece.size()),
                              static_cast<DWORD>(piece.size() - 1), ExifNames {"A", "B"}),
              piece.size());
    EXPECT_EQ(piece, good);
    // A null piece answers the given length of 10.
    EXPECT_EQ(PatchEngineExif(nullptr, 10, 20, ExifNames {"A", "B"}), 10u);
}

} // namespace
