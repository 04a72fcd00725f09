/*
 * Background arithmetic: reference levels, the content rule per composition, the search for
 * trailing background and the fill byte.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/driver/TrailingBackground.h"

namespace {

constexpr BYTE kLineArt = 0, kHalftone = 1, kGray = 2, kColour = 5;

TEST(BackgroundLevels, GrayMeanAndColourChannelBlocks)
{
    BYTE levels[3];
    const std::vector<BYTE> gray = {10, 20, 30, 41};
    EXPECT_EQ(ComputeSideLevels(gray.data(), 4, 4, kGray, levels), 4u);
    EXPECT_EQ(levels[0], 25);

    /* Two sides of 6 bytes, one line of 6 bytes each: blocks of 2 per channel, divided by 2. */
    const std::vector<BYTE> colour = {100, 102, 50, 52, 200, 202, 10, 12, 20, 22, 30, 32};
    const DWORD front = ComputeSideLevels(colour.data(), 6, 6, kColour, levels);
    EXPECT_EQ(front, 6u);
    EXPECT_EQ((std::vector<BYTE> {levels[0], levels[1], levels[2]}),
              (std::vector<BYTE> {101, 51, 201}));
    EXPECT_EQ(ComputeSideLevels(colour.data() + front, 6, 6, kColour, levels), 6u);
    EXPECT_EQ((std::vector<BYTE> {levels[0], levels[1], levels[2]}),
              (std::vector<BYTE> {11, 21, 31}));
}

TEST(BackgroundLevels, TooFewBytesGiveZeroLevelsAndConsumeNothing)
{
    const std::vector<BYTE> bytes = {200, 200, 200, 200};
    struct Case {
        DWORD count, bytesPerLine;
        BYTE imageComp;
    };
    for (const Case c : {Case {2, 6, kColour}, Case {0, 6, kColour}, Case {0, 4, kGray}}) {
        BYTE levels[3] = {7, 7, 7};
        EXPECT_EQ(ComputeSideLevels(bytes.data(), c.count, c.bytesPerLine, c.imageComp, levels),
                  0u);
        EXPECT_EQ((std::vector<BYTE> {levels[0], levels[1], levels[2]}),
                  (std::vector<BYTE> {0, 0, 0}));
    }
    /* A line longer than the side's bytes: the blocks stay within them. */
    auto side = std::make_unique<BYTE[]>(3);
    side[0] = 30, side[1] = 60, side[2] = 90;
    BYTE levels[3];
    EXPECT_EQ(ComputeSideLevels(side.get(), 3, 300, kColour, levels), 3u);
    EXPECT_EQ((std::vector<BYTE> {levels[0], levels[1], levels[2]}),
              (std::vector<BYTE> {30, 60, 90}));
}

TEST(ContentLine, GrayRule)
{
    struct Case {
        BYTE reference, mean;
        bool content;
    };
    const Case cases[] = {
        {20, 10, false}, /* darker, but the background is too dark to tell */
        {20, 26, true}, /* brighter by more than the tolerance */
        {20, 25, false}, /* exactly the tolerance */
        {100, 94, true}, /* darker than a bright background */
        {100, 95, false},  {30, 10, false}, /* a reference of 30 is not above 30 */
        {31, 25, true},    {3, 0, false}, /* below the tolerance: no underflow */
        {250, 255, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "reference " << int {c.reference} << " mean " << int {c.mean});
        const BYTE levels[3] = {c.reference, 0, 0};
        /* Mean c.mean from a spread of bytes. */
        const BYTE spread = std::min<BYTE>({3, c.mean, static_cast<BYTE>(255 - c.mean)});
        const std::vector<BYTE> line = {static_cast<BYTE>(c.mean - spread),
                                        static_cast<BYTE>(c.mean + spread), c.mean, c.mean};
        EXPECT_EQ(IsContentLine(line.data(), 4, kGray, levels, kBackgroundTolerance), c.content);
    }
}

TEST(ContentLine, ColourChannelsEachAgainstTheirLevel)
{
    const BYTE levels[3] = {200, 100, 50};
    struct Case {
        std::vector<BYTE> line;
        bool content;
    };
    const Case cases[] = {
        {{200, 100, 50, 204, 104, 54}, false},
        {{210, 100, 50, 210, 100, 50}, true}, /* red brighter */
        {{200, 90, 50, 200, 90, 50}, true}, /* green darker */
        {{200, 100, 60, 200, 100, 60}, true}, /* blue brighter */
        {{200, 100, 40, 200, 100, 40}, true}, /* blue darker by 10, its level 50 is above 30 */
        {{200, 100, 50, 200, 100, 50, 0}, false}, /* a byte beyond the triplets is ignored */
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsContentLine(c.line.data(), static_cast<DWORD>(c.line.size()), kColour, levels,
                                kBackgroundTolerance),
                  c.content);
}

TEST(ContentLine, LineArtBySetBits)
{
    /* 51 bytes: 408 bits, content above 5 x 408 / 255 = 8 set bits. */
    const BYTE levels[3] = {};
    for (BYTE comp : {kLineArt, kHalftone}) {
        std::vector<BYTE> line(51, 0);
        line[0] = 0xFF;
        EXPECT_FALSE(IsContentLine(line.data(), 51, comp, levels, kBackgroundTolerance));
        line[50] = 0x01;
        EXPECT_TRUE(IsContentLine(line.data(), 51, comp, levels, kBackgroundTolerance));
    }
}

/* A gray piece of lines of mean `content` then `background` lines within the tolerance. */
std::unique_ptr<BYTE[]> GrayPiece(DWORD bytesPerLine, DWORD contentLines, DWORD backgroundLines,
                                  DWORD leadingBytes)
{
    const size_t length = leadingBytes + size_t {bytesPerLine} * (contentLines + backgroundLines);
    auto piece = std::make_unique<BYTE[]>(length);
    for (size_t i = 0; i < leadingBytes; ++i)
        piece[i] = 0; /* a partial line of content */
    for (DWORD line = 0; line < contentLines + backgroundLines; ++line)
        for (DWORD x = 0; x < bytesPerLine; ++x)
            piece[leadingBytes + size_t {line} * bytesPerLine + x] = line < contentLines
                ? static_cast<BYTE>(x % 2 ? 0 : 240)
                : static_cast<BYTE>(200 + x % 5);
    return piece;
}

TEST(TrailingBackground, FindsTheLastContentLine)
{
    const BYTE levels[3] = {202, 0, 0};
    struct Case {
        const char *what;
        DWORD content, background, leading;
        DWORD expected; /* base 1000, default 7 */
    };
    const Case cases[] = {
        {"40 trailing background lines", 60, 40, 0, 1060},
        {"no trailing background", 100, 0, 0, 1100},
        {"only background", 0, 40, 0, 7},
        {"a partial line before whole ones", 10, 5, 17, 1010},
        {"only a partial line of content", 0, 5, 17, 7},
        {"less than one line", 0, 0, 99, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto piece = GrayPiece(100, c.content, c.background, c.leading);
        const DWORD length = c.leading + 100 * (c.content + c.background);
        EXPECT_EQ(DetectTrailingBackground(piece.get(), length, 100, kGray, levels,
                                           kBackgroundTolerance, 1000, 7),
                  c.expected);
    }
    auto piece = GrayPiece(100, 3, 0, 0);
    EXPECT_EQ(DetectTrailingBackground(nullptr, 300, 100, kGray, levels, 5, 1000, 7), 7u);
    EXPECT_EQ(DetectTrailingBackground(piece.get(), 0, 100, kGray, levels, 5, 1000, 7), 7u);
    EXPECT_EQ(DetectTrailingBackground(piece.get(), 300, 0, kGray, levels, 5, 1000, 7), 7u);
}

TEST(BackgroundFill, LineArtIsBlackOrWhiteGrayIsTheMean)
{
    struct Case {
        std::vector<BYTE> line;
        BYTE imageComp;
        BYTE fill;
    };
    const Case cases[] = {
        {{0xFF, 0x00}, kLineArt, 0x00}, /* exactly half set */
        {{0xFF, 0x01}, kLineArt, 0xFF}, /* more than half */
        {{0x0F, 0xF1}, kHalftone, 0xFF},
        {{0x00, 0x00}, kLineArt, 0x00},
        {{0x01, 0x80}, kHalftone, 0x00},
        {{10, 20, 31}, kGray, 20},
        {{200, 100, 51, 200, 100, 50}, kColour, 116},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackgroundFillByte(c.line.data(), static_cast<DWORD>(c.line.size()), c.imageComp),
                  c.fill);
}

} // namespace
