/*
 * The JFIF header against libjpeg: its length, its frame header, its decoding in front of
 * libjpeg's own entropy data, its Exif block through libexif, the scaled tables and the
 * restart markers.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <jpeglib.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framing_support.h"
#include "scanlld/driver/JpegFraming.h"

using namespace framing_test;

namespace {

// The Exif names that most of these tests pass; the length checks below count 76 bytes for them on
// top of each header's length without Exif.
const ExifNames kNames {"Damsur", "Damsur Orbit Scanner"}; /* M = 8, D = 24, N = 76 */

// Asks for the header's size, builds the header into a buffer 16 bytes longer than that and filled
// with 0xAA, then checks that no guard byte changed and trims the buffer to the size. A builder
// that writes more than it announced therefore fails here in every test that uses it. The
// resolution is fixed at 300 x 300, and the chrominance table is always read from tables + 64.
std::vector<BYTE> Header(BYTE code, BYTE bitsPerPixel, WORD width, WORD height, bool switching,
                         const ExifNames &names, const BYTE (&tables)[128])
{
    DWORD size = 0;
    EXPECT_TRUE(SRGetJFIFHeaderSize(code, bitsPerPixel, &size, switching, names));
    std::vector<BYTE> header(size + 16, 0xAA);
    EXPECT_TRUE(BuildJFIFHeader(header.data(), code, bitsPerPixel, width, height, 300, 300, tables,
                                tables + 64, switching, names));
    for (size_t i = size; i < header.size(); ++i)
        EXPECT_EQ(header[i], 0xAA) << "written past the announced length at " << i;
    // From here the vector holds exactly the announced header and none of the guard bytes.
    header.resize(size);
    return header;
}

// The quality-75 tables, luminance then chrominance, as a vector. A caller that needs the array
// reference Header takes copies them into a BYTE[128].
std::vector<BYTE> DefaultTables()
{
    BYTE tables[128];
    ScaledQuantizationTables(JpegQualityScale(75), tables);
    return {tables, tables + 128};
}

/* A side's length when its engine gives none: the frame header's line count, read within the
 * piece only. */
TEST(JpegHeader, TheFrameHeightIsReadFromTheHeaderAtThePiecesStart)
{
    BYTE tables[128];
    ScaledQuantizationTables(100, tables);
    // The height must be found whether or not the header carries the DRI segment that marker
    // switching adds.
    for (const bool switching : {false, true}) {
        SCOPED_TRACE(switching);
        const std::vector<BYTE> header = Header(2, 24, 2550, 3300, switching, kNames, tables);
        EXPECT_EQ(JpegFrameHeight(header.data(), static_cast<DWORD>(header.size())), 3300u);
        const BYTE frameMarker[] = {0xFF, 0xC0};
        const auto sof = std::search(header.begin(), header.end(), std::begin(frameMarker),
                                     std::end(frameMarker));
        ASSERT_NE(sof, header.end());
        // The cut keeps the SOF marker (2 bytes), its length (2), the precision (1) and only the
        // first of the two height bytes. Because the height's second byte lies past the piece, 0
        // is expected rather than a half-read value.
        const DWORD cut = static_cast<DWORD>(sof - header.begin()) + 6;
        EXPECT_EQ(JpegFrameHeight(header.data(), cut), 0u) << "the height lies past the piece";
    }
    // A frame header follows, but the bytes do not begin with the start-of-image pair FF D8, so no
    // height is read from them.
    const BYTE noFile[] = {0x12, 0x34, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x0C, 0xE4};
    EXPECT_EQ(JpegFrameHeight(noFile, sizeof noFile), 0u);
    // A null pointer gives 0 even with a nonzero length.
    EXPECT_EQ(JpegFrameHeight(nullptr, 100), 0u);
}

TEST(JpegHeader, LengthAndFrameHeaderOfTheLetterExample)
{
    DWORD size = 0;
    ASSERT_TRUE(SRGetJFIFHeaderSize(2, 24, &size, false, kNames));
    // 627 bytes for code 2 at 24 bits per pixel without marker switching, plus the 76 counted for
    // kNames.
    EXPECT_EQ(size, 627u + 76u);

    BYTE tables[128];
    ScaledQuantizationTables(100, tables);
    const std::vector<BYTE> header = Header(2, 24, 2550, 3300, false, kNames, tables);
    const auto sof = SegmentPayload(header, 0xC0);
    ASSERT_TRUE(sof);
    // The whole frame-header payload, compared byte for byte. The check that follows finds it
    // preceded by FF C0 and the length 0x0011, that is 17 = the 2 length bytes plus these 15.
    const std::vector<BYTE> expected = {0x08, 0x0C, 0xE4, 0x09, 0xF6, 0x03, 0x01, 0x21,
                                        0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    EXPECT_EQ(*sof, expected);
    const auto at = std::search(header.begin(), header.end(), expected.begin(), expected.end());
    ASSERT_NE(at, header.end());
    EXPECT_EQ(std::vector<BYTE>(at - 4, at), (std::vector<BYTE> {0xFF, 0xC0, 0x00, 0x11}));
}

TEST(JpegHeader, SegmentsByCodeDepthAndMarkerSwitching)
{
    struct Case {
        BYTE code, bitsPerPixel;
        bool switching;
        DWORD lengthWithoutExif;
        // These are the second bytes of the FF-prefixed markers, in the order the walk below meets
        // them.
        std::vector<BYTE> markers; /* after SOI, in order */
    };
    const std::vector<Case> cases = {
        {1, 24, false, 623, {0xE0, 0xE1, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}},
        {3, 24, true, 629, {0xE0, 0xE1, 0xDB, 0xDB, 0xDD, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}},
        /* a colour window with another code: one-component frame and scan, all tables */
        {4, 24, false, 613, {0xE0, 0xE1, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}},
        {4, 8, false, 328, {0xE0, 0xE1, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA}},
        {4, 8, true, 334, {0xE0, 0xE1, 0xDB, 0xDD, 0xC0, 0xC4, 0xC4, 0xDA}},
    };
    // Header takes a reference to a BYTE[128], so the vector is copied into an array once for all
    // cases.
    const std::vector<BYTE> tables = DefaultTables();
    BYTE t[128];
    std::copy(tables.begin(), tables.end(), t);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int {c.code} << " bpp "
                                        << int {c.bitsPerPixel} << " switching " << c.switching);
        const std::vector<BYTE> header
            = Header(c.code, c.bitsPerPixel, 40, 24, c.switching, kNames, t);
        // Each header is its length without Exif plus 76 + 4 for kNames; for code 1 that is 623 +
        // 80 = 703 bytes.
        EXPECT_EQ(header.size(), c.lengthWithoutExif + 76 + 4);
        ASSERT_GE(header.size(), 2u);
        EXPECT_EQ(header[0], 0xFF);
        EXPECT_EQ(header[1], 0xD8);
        std::vector<BYTE> markers;
        size_t at = 2;
        // Walks the segments after SOI. Each segment is FF, a code and a big-endian length that
        // counts its own two bytes, so the walk advances 2 + length. It stops at the end or at a
        // byte that is not FF, so a wrong length anywhere shows in the next check.
        while (at + 4 <= header.size() && header[at] == 0xFF) {
            markers.push_back(header[at + 1]);
            at += 2 + (size_t {header[at + 2]} << 8 | header[at + 3]);
        }
        EXPECT_EQ(at, header.size()) << "the segments end where the header ends";
        EXPECT_EQ(markers, c.markers);
        if (c.switching) {
            const auto dri = SegmentPayload(header, 0xDD);
            ASSERT_TRUE(dri);
            // The DRI payload is the big-endian restart interval, here 0xFFFF.
            EXPECT_EQ(*dri, (std::vector<BYTE> {0xFF, 0xFF}));
        }
    }
}

TEST(JpegHeader, NullArgumentsAreRefused)
{
    BYTE tables[128];
    ScaledQuantizationTables(100, tables);
    BYTE buffer[1024];
    // Each null argument is refused: the size pointer, the output buffer, and the chrominance
    // table of a colour header (code 1).
    EXPECT_FALSE(SRGetJFIFHeaderSize(1, 24, nullptr, false, kNames));
    EXPECT_FALSE(
        BuildJFIFHeader(nullptr, 1, 24, 8, 8, 300, 300, tables, tables + 64, false, kNames));
    EXPECT_FALSE(BuildJFIFHeader(buffer, 1, 24, 8, 8, 300, 300, tables, nullptr, false, kNames));
    // A gray 8-bit header (code 4) has a single quantization table (one DB in the case list
    // above), so a null chrominance table is accepted.
    EXPECT_TRUE(BuildJFIFHeader(buffer, 4, 8, 8, 8, 300, 300, tables, nullptr, false, kNames));
}

/* The header in front of libjpeg's entropy data decodes exactly as libjpeg's own file. */
TEST(JpegHeader, DecodesLikeLibjpegsOwnFile)
{
    struct Case {
        const char *name;
        int components;
        BYTE code;
        bool switching;
    };
    const Case cases[] = {
        {"colour 2x2", 3, 1, false},         {"colour 2x1", 3, 2, false},
        {"colour 1x1", 3, 3, false},         {"gray", 1, 4, false},
        {"colour 2x2 with DRI", 3, 1, true}, {"gray with DRI", 1, 4, true},
    };
    // These qualities scale by 208 and 40, as the expectations at the end of the quantization test
    // show.
    for (int quality : {24, 80}) {
        BYTE tables[128];
        ScaledQuantizationTables(JpegQualityScale(static_cast<BYTE>(quality)), tables);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " quality " << quality);
            /* Not a multiple of any MCU size, so edge blocks are padded. */
            const Image image = TestImage(43, 29, c.components);
            // libjpeg encodes and decodes its own file with the same tables and sampling code;
            // that decode is the reference. The encode uses no restart interval.
            const std::vector<uint8_t> own
                = EncodeWithTables(image, tables, tables + 64, EncodeOptions {c.code, 0});
            ASSERT_FALSE(own.empty());
            const auto expected = Decode(own);
            ASSERT_TRUE(expected);

            // 24 bits per pixel for three components and 8 for gray. With switching, the DRI
            // interval of 0xFFFF MCUs is far above the MCU count (at 2x2 sampling, 43 x 29 pixels
            // is 3 x 2 = 6 MCUs), so the entropy data needs no restart markers.
            std::vector<uint8_t> ours
                = Header(c.code, c.components == 3 ? 24 : 8, 43, 29, c.switching, kNames, tables);
            const std::vector<uint8_t> entropy = EntropyData(own);
            ASSERT_FALSE(entropy.empty());
            ours.insert(ours.end(), entropy.begin(), entropy.end());
            BYTE eoi[2];
            // The entropy data is taken without libjpeg's end-of-image marker, so it is written
            // again here.
            WriteEOIMarker(eoi);
            ours.insert(ours.end(), eoi, eoi + 2);

            const auto decoded = Decode(ours);
            // Decode also yields nullopt on a libjpeg warning, so a header that only draws a
            // warning fails here too.
            ASSERT_TRUE(decoded) << "libjpeg warned or failed";
            EXPECT_EQ(decoded->width, 43u);
            EXPECT_EQ(decoded->height, 29u);
            EXPECT_EQ(decoded->components, c.components);
            EXPECT_EQ(decoded->samples, expected->samples);
        }
    }
}

TEST(JpegHeader, ExifBlockNamesReadByLibexif)
{
    BYTE tables[128];
    ScaledQuantizationTables(100, tables);
    // The friendly names differ in length, so the Exif block is checked at several string sizes.
    for (const char16_t *friendly :
         {u"X", u"Abc", u"Damsur Orbit Scanner", u"Damsur Orbit Scanner #2", u"Abcd"}) {
        const ExifNames names = ExifNamesFromFriendlyName(friendly);
        SCOPED_TRACE(names.model);
        const std::vector<BYTE> header = Header(3, 24, 16, 16, false, names, tables);
        const auto app1 = SegmentPayload(header, 0xE1);
        ASSERT_TRUE(app1);
        // The APP1 payload must equal the block built directly from the same names, and libexif
        // must read back the same make and model.
        EXPECT_EQ(*app1, BuildExifBlock(names.make, names.model));
        const ExifRead read = ReadExifNames(*app1);
        EXPECT_EQ(read.make, names.make);
        EXPECT_EQ(read.model, names.model);
    }
}

/* libjpeg's own scaling of the standard tables is the reference. */
TEST(QuantizationTables, MatchLibjpegsQualityScaling)
{
    // jpeg_set_defaults installs the standard luminance and chrominance tables in slots 0 and 1,
    // which jpeg_set_quality then rescales for each quality.
    jpeg_compress_struct info {};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    // The qualities include 0, 101 and 255, outside libjpeg's range of 1 to 100, which libjpeg
    // clamps. The BYTE cast passes the same value to JpegQualityScale.
    for (int quality : {0, 1, 10, 24, 49, 50, 51, 75, 80, 95, 100, 101, 255}) {
        SCOPED_TRACE(quality);
        // TRUE (force baseline) limits every table entry to 255, as the 8-bit tables here require.
        jpeg_set_quality(&info, quality, TRUE);
        BYTE tables[128];
        ScaledQuantizationTables(JpegQualityScale(static_cast<BYTE>(quality)), tables);
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(tables[i], info.quant_tbl_ptrs[0]->quantval[i]) << "luminance " << i;
            EXPECT_EQ(tables[64 + i], info.quant_tbl_ptrs[1]->quantval[i]) << "chrominance " << i;
        }
    }
    jpeg_destroy_compress(&info);

    // libjpeg's rule is 200 - 2q from quality 50 upward and 5000 / q below it: 200 - 160 = 40, and
    // 5000 / 24 = 208 after integer division.
    EXPECT_EQ(JpegQualityScale(80), 40u);
    EXPECT_EQ(JpegQualityScale(24), 208u);
    BYTE tables[128];
    ScaledQuantizationTables(40, tables);
    // Each entry is (base x scale + 50) / 100: (16 x 40 + 50) / 100 = 6, and (121 x 40 + 50) / 100
    // = 48.
    EXPECT_EQ(tables[0], 6); /* 16 */
    EXPECT_EQ(tables[53], 48); /* 121 */
    ScaledQuantizationTables(208, tables);
    // (121 x 208 + 50) / 100 = 252.
    EXPECT_EQ(tables[53], 252);
    // At scale 1, every base entry of at most 149 rounds to 0 or 1, and the expected entry is 1
    // throughout.
    ScaledQuantizationTables(1, tables);
    for (BYTE entry : tables)
        EXPECT_EQ(entry, 1);
}

/* libjpeg numbers its restart markers from D0 as the read path does. */
TEST(Markers, RestartMarkersFollowLibjpegsNumbering)
{
    BYTE tables[128];
    ScaledQuantizationTables(100, tables);
    // With a restart interval of one MCU, libjpeg writes a marker between each pair of blocks, so
    // the markers run past D7 and start again at D0.
    const Image image = TestImage(16, 96, 1); /* 24 blocks, a restart after each */
    const std::vector<uint8_t> file
        = EncodeWithTables(image, tables, tables + 64, EncodeOptions {4, 1});
    const std::vector<uint8_t> entropy = EntropyData(file);
    std::vector<BYTE> seen;
    // A pair FF Dn in the entropy data is a restart marker; stuffed FF 00 bytes do not match the
    // D0 to D7 range.
    for (size_t i = 0; i + 1 < entropy.size(); ++i)
        if (entropy[i] == 0xFF && entropy[i + 1] >= 0xD0 && entropy[i + 1] <= 0xD7)
            seen.push_back(entropy[i + 1]);
    // Nine or more markers mean the sequence wrapped at least once.
    ASSERT_GE(seen.size(), 9u);
    for (size_t n = 0; n < seen.size(); ++n) {
        BYTE out[2] = {};
        // The n-th marker is D0 + n % 8; WriteRestartMarker returns it and also writes FF and that
        // byte.
        EXPECT_EQ(WriteRestartMarker(static_cast<BYTE>(n), out), seen[n]) << "marker " << n;
        EXPECT_EQ(out[0], 0xFF);
        EXPECT_EQ(out[1], seen[n]);
    }
    BYTE ninth[2];
    // Number 8 wraps to D0.
    EXPECT_EQ(WriteRestartMarker(8, ninth), 0xD0);
    BYTE eoi[2];
    WriteEOIMarker(eoi);
    EXPECT_EQ(eoi[0], 0xFF);
    EXPECT_EQ(eoi[1], 0xD9);
}

} // namespace
