/*
 * The sides of a job: which sides end at which boundary and on which page, the split of
 * interleaved sides, and the image and metadata files of a side.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tools/scanlldctl/SideAssembler.h"
#include "tools/scanlldctl/SideImage.h"

using namespace scanlldctl;
using namespace std::string_literals;

namespace {

/* SOI, an APP0 to skip, SOF0 of 3304 lines, SOS with two bytes of data. */
const std::vector<uint8_t> kJpegHead
    = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xC0, 0x00, 0x08,
       0x08, 0x0C, 0xE8, 0x09, 0xF8, 0x01, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34};

// Builds the info a piece or side carries, with RGB pixels and BlackIsZero as defaults that some
// cases override; a length of 0 gives no side length.
ResultInfo rawInfo(const std::string &side, int64_t bytesPerLine, int64_t bitsPerPixel,
                   int64_t length = 0)
{
    ResultInfo info;
    info.side = side;
    info.bytesPerLine = bytesPerLine;
    info.bitsPerPixel = bitsPerPixel;
    info.length = length;
    info.pixels = "RGB";
    info.gender = "BlackIsZero";
    return info;
}

// Wraps data as a side named after its info's side, with one placeholder metadata document, so
// each metadata count starts at one.
SideImage side(std::vector<uint8_t> data, ResultInfo last)
{
    return {last.side, std::move(data), {"<Result/>"}, std::move(last)};
}

std::string text(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(SideAssemblerTest, SidesEndAtTheirBoundaries)
{
    std::vector<std::string> ended;
    // Records the page, side, byte count and document count of each ended side; returning true
    // lets the job go on.
    SideAssembler assembler([&ended](unsigned page, const SideImage &s) {
        ended.push_back(std::to_string(page) + " " + s.side + " " + std::to_string(s.data.size())
                        + " " + std::to_string(s.metadata.size()));
        return true;
    });
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Each piece takes the first size bytes of the four and one metadata document.
    auto add = [&](const char *which, size_t size, DWORD boundary) {
        Piece piece;
        piece.data = std::span<const uint8_t>(bytes, size);
        piece.metadata = "<Result/>";
        piece.info = rawInfo(which, 1, 8);
        piece.boundary = boundary;
        return assembler.add(piece);
    };
    /* page 1 alternates sides, the front ends first; page 2 ends the job on the front */
    EXPECT_TRUE(add("Front", 4, kBoundaryData));
    EXPECT_TRUE(add("Back", 4, kBoundaryData));
    EXPECT_TRUE(add("Front", 2, kBoundarySide));
    EXPECT_TRUE(add("Back", 3, kBoundaryPage));
    EXPECT_TRUE(add("Back", 4, kBoundaryData));
    EXPECT_TRUE(add("Front", 1, kBoundaryJob));
    // Front on page 1: 4+2 bytes from two pieces, ended by the Side boundary; back: 4+3, ended by
    // the Page boundary, which closes page 1. The Job boundary ends both sides still open on page
    // 2, the front before the back.
    EXPECT_EQ(
        ended,
        (std::vector<std::string> {"1 Front 6 2", "1 Back 7 2", "2 Front 1 1", "2 Back 4 1"}));
    EXPECT_EQ(assembler.pages(), 2u);
}

TEST(SideAssemblerTest, AFailedSideStopsTheJob)
{
    // A callback that returns false makes add report failure for the piece that ended the side.
    SideAssembler assembler([](unsigned, const SideImage &) { return false; });
    const uint8_t byte = 0;
    Piece piece;
    piece.data = std::span<const uint8_t>(&byte, 1);
    piece.info = rawInfo("Front", 1, 8);
    piece.boundary = kBoundaryJob;
    EXPECT_FALSE(assembler.add(piece));
}

TEST(SideImageTest, InterleavedBlocksSplitFrontFirst)
{
    // With 2 bytes per line and 2 lines per side, blocks of 4 bytes alternate; the 10 bytes give
    // front, back, then a 2-byte front.
    ResultInfo info = rawInfo("Both", 2, 8);
    info.linesPerSide = 2;
    /* blocks of 2 lines x 2 bytes: front, back, front (short) */
    const auto [front, back] = splitInterleaved(side({1, 1, 1, 1, 2, 2, 2, 2, 3, 3}, info));
    EXPECT_EQ(front.side, "Front");
    EXPECT_EQ(back.side, "Back");
    EXPECT_EQ(front.data, (std::vector<uint8_t> {1, 1, 1, 1, 3, 3}));
    EXPECT_EQ(back.data, (std::vector<uint8_t> {2, 2, 2, 2}));
    // The side's single document ends up on the front.
    EXPECT_EQ(front.metadata.size(), 1u);
}

TEST(SideImageTest, PnmFiles)
{
    struct Case {
        const char *name;
        SideImage image;
        std::string file;
    };
    ResultInfo bgr = rawInfo("Front", 3, 24);
    bgr.pixels = "BGR";
    ResultInfo whiteIsZero = rawInfo("Front", 2, 8);
    whiteIsZero.gender = "WhiteIsZero";
    // Line art at 1 bit and 1 byte per line gives 8 pixels by 2 lines, and each byte is inverted,
    // so 0x0F becomes 0xF0. WhiteIsZero gray is inverted the same way, and BGR pixels are
    // reordered to RGB.
    const Case cases[] = {
        /* line art BlackIsZero: the bits are inverted for P4, where 1 is black */
        {"line art", side({0x0F, 0xF0}, rawInfo("Front", 1, 1)), "P4\n8 2\n\xF0\x0F"s},
        {"gray", side({1, 2, 3, 4}, rawInfo("Front", 2, 8)), "P5\n2 2\n255\n\x01\x02\x03\x04"s},
        {"gray white is zero", side({0, 0xFF}, whiteIsZero), "P5\n2 1\n255\n\xFF\x00"s},
        {"colour RGB", side({1, 2, 3}, rawInfo("Front", 3, 24)), "P6\n1 1\n255\n\x01\x02\x03"s},
        {"colour BGR", side({1, 2, 3}, bgr), "P6\n1 1\n255\n\x03\x02\x01"s},
        /* Length counts the side's lines; a part line is left out */
        {"length of the side", side({1, 2, 3, 4, 5, 6}, rawInfo("Front", 2, 8, 2)),
         "P5\n2 2\n255\n\x01\x02\x03\x04"s},
        {"length beyond the bytes", side({1, 2, 3, 4, 5}, rawInfo("Front", 2, 8, 9)),
         "P5\n2 2\n255\n\x01\x02\x03\x04"s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // pnmFile needs the layout that pnmLayout derives, and a null layout comes with its reason
        // in error.
        const auto layout = pnmLayout(c.image, &error);
        ASSERT_TRUE(layout) << error;
        EXPECT_EQ(text(pnmFile(c.image, *layout)), c.file);
    }
}

TEST(SideImageTest, NoPnmWithoutAGeometry)
{
    struct Case {
        const char *name;
        ResultInfo info;
        const char *reason;
    };
    // A negative and a zero line length are refused with the same reason.
    const Case cases[] = {
        {"16 bits", rawInfo("Front", 2, 16), "no image file for 16 bits per pixel"},
        {"no line length", rawInfo("Front", -1, 8), "the side's metadata gives no line length"},
        {"zero line length", rawInfo("Front", 0, 8), "the side's metadata gives no line length"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(pnmLayout(side({1, 2}, c.info), &error));
        EXPECT_EQ(error, c.reason);
    }
}

TEST(SideImageTest, JpegHeightIsTheSidesLength)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        int64_t length;
        std::vector<uint8_t> expected;
    };
    // shorter is the head with bytes 13 and 14 rewritten; the first case expects jpegFile to make
    // that change for a length of 48. A length equal to the header's own (3304) or a length of 0
    // leaves the head as it is.
    std::vector<uint8_t> shorter = kJpegHead;
    shorter[13] = 0x00;
    shorter[14] = 0x30;
    // The first 12 bytes stop partway through the frame header.
    const std::vector<uint8_t> cut(kJpegHead.begin(), kJpegHead.begin() + 12);
    const Case cases[] = {
        {"side shorter than the window", kJpegHead, 48, shorter},
        {"side of the window's length", kJpegHead, 3304, kJpegHead},
        {"no length", kJpegHead, 0, kJpegHead},
        /* a frame header cut short is left alone */
        {"cut header", cut, 48, cut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A JPEG side carries no line length, so bytesPerLine is -1 and only the length matters.
        ResultInfo info = rawInfo("Front", -1, 24, c.length);
        info.jpeg = true;
        EXPECT_EQ(jpegFile(side(c.data, info)), c.expected);
    }
}

/* A blank side may come as a JPEG header alone, which is no image to write. */
TEST(SideImageTest, AJpegSideHasAnImageOnlyPastItsHeader)
{
    const struct {
        const char *name;
        size_t bytes;
        bool scan;
    } cases[] = {
        {"data after the scan header", kJpegHead.size(), true},
        {"a scan header and nothing after it", 22, false},
        {"the header before the scan alone", 18, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResultInfo info = rawInfo("Back", -1, 24, 3304);
        info.jpeg = true;
        // The cut point is converted to a signed type for the iterator arithmetic.
        const std::vector<uint8_t> data(kJpegHead.begin(), kJpegHead.begin() + long(c.bytes));
        EXPECT_EQ(jpegHasScan(side(data, info)), c.scan);
    }
}

TEST(SideImageTest, MetadataFileGathersTheDocuments)
{
    // No image data is needed; metadataFile reads only the documents.
    SideImage s = side({}, rawInfo("Front", 1, 8));
    s.metadata = {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Result><A>1</A></Result>",
                  "<Result><A>2</A></Result>"};
    // The output declares UTF-8, drops each document's own declaration, and puts every document on
    // its own line inside one Operation element.
    EXPECT_EQ(metadataFile(s),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Operation>\n"
              "<Result><A>1</A></Result>\n<Result><A>2</A></Result>\n"
              "</Operation>\n");
}

} // namespace
