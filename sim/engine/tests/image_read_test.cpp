/*
 * Raw image READs: every window delivers the pattern of its sides in the order of the duplex
 * transfer mode, and ends each side with its sense.
 */
#include <gtest/gtest.h>

#include "sim/engine/tests/scan_harness.h"

namespace sim::test {
namespace {

// How collect hands READs to sides. Simplex and OneStream read a single side. PerRead switches
// side after every READ, until one side has ended. Sequential stays on a side until it ends, then
// moves to the other.
enum class Order { Simplex, PerRead, Sequential, OneStream };

// The bytes gathered for each side, the end senses in the order the sides ended, and how many
// READs it took.
struct Delivery {
    Bytes front, back;
    std::vector<ImageSense> ends;
    int reads = 0;
};

/* Reads until every side has ended, giving each READ to the side the order says. */
Delivery collect(Client &client, Order order, uint32_t length, bool backOnly = false)
{
    Delivery d;
    // Reading starts on the back only for a back-only window. Ended sides are indexed by the bool,
    // so front is 0 and back is 1.
    bool back = backOnly, ended[2] = {false, false};
    bool twoSides = order == Order::PerRead || order == Order::Sequential;
    int open = twoSides ? 2 : 1;
    // The cap of 10000 READs stops the loop from running forever when a side never reports its
    // end.
    while (open > 0 && d.reads < 10000) {
        Piece p = readImage(client, length);
        ++d.reads;
        Bytes &side = back ? d.back : d.front;
        side.insert(side.end(), p.data.begin(), p.data.end());
        // Any sense other than the end of a side fails the case and stops collecting. The piece's
        // data has already been appended above.
        if (p.sense && !p.ends()) {
            ADD_FAILURE() << "unexpected sense ASCQ " << int(p.sense->ascq);
            break;
        }
        if (p.ends()) {
            ended[back] = true;
            --open;
            d.ends.push_back(*p.sense);
        }
        // The switch is skipped once the other side has ended. For example, with PerRead the READs
        // go front, back, front; after the front ends, every later READ stays on the back.
        if (twoSides && open > 0 && !ended[!back] && (p.ends() || order == Order::PerRead))
            back = !back;
    }
    return d;
}

/* A window read to its end: its duplex transfer mode, the order the READs take the sides in,
 * and their length. */
struct WindowCase {
    const char *name;
    WindowSpec window;
    uint8_t mode;
    Order order;
    uint32_t readLength;
};

TEST(PatternTest, LinesCarryThePatternOfEveryPixel)
{
    struct Case {
        uint8_t comp;
        uint32_t pixels;
    };
    const Case cases[] = {
        {composition::kGray, 700},
        {composition::kColour, 700},
        {composition::kLineArt, 701},
        {composition::kGray, 70000}, /* wider than the engine's table */
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(::testing::Message() << int(tc.comp) << " " << tc.pixels);
        for (uint32_t line : {0u, 1u, 300u}) {
            Bytes got = patternLine(3, line == 1, line, tc.pixels, tc.comp);
            ASSERT_EQ(got.size(), lineBytes(tc.pixels, tc.comp));
            uint32_t channels = tc.comp == composition::kColour ? 3 : 1;
            for (uint32_t x = 0; x < tc.pixels; ++x) {
                for (uint32_t c = 0; c < channels; ++c) {
                    uint8_t want = patternSample(3, line == 1, line, x, c);
                    // In line art, pixel x is bit 7 - x%8 of byte x/8, MSB first, and the bit is
                    // set exactly when the sample is below 128. For example, x = 10 is bit 5 of
                    // byte 1.
                    uint8_t have = tc.comp == composition::kLineArt
                        ? uint8_t((got[x / 8] >> (7 - x % 8) & 1) == (want < 128))
                        : uint8_t(got[x * channels + c] == want);
                    ASSERT_TRUE(have) << "pixel " << x << " channel " << c;
                }
            }
            if (tc.comp == composition::kLineArt) {
                // The padding bits after the last pixel must be zero. For 701 pixels, 701 % 8 = 5,
                // so the mask is 0xFF >> 5 = 0x07, the three low bits of the last byte.
                EXPECT_EQ(got.back() & (0xFF >> tc.pixels % 8), 0) << "bits behind the last pixel";
            }
        }
    }
}

TEST(ImageReadTest, EachWindowDeliversThePatternOfItsSides)
{
    const WindowSpec lineArt {composition::kLineArt, 48, 10, 1};
    const WindowSpec gray {composition::kGray, 40, 10, 1};
    const WindowSpec colour {composition::kColour, 40, 9, 1};
    auto on = [](WindowSpec w, uint16_t feederCode) {
        w.feederCode = feederCode;
        return w;
    };
    // A feederCode of 5 makes the window back-only (see backOnly below). The duplex mode in each
    // case picks the Order that collect must follow.
    const WindowCase cases[] = {
        {"line art, feeder", lineArt, 0, Order::Simplex, 64},
        {"gray, flatbed, reads across lines", on(gray, 0), 0, Order::Simplex, 33},
        {"colour, back only", on(colour, 5), 0, Order::Simplex, 1000},
        {"colour, one read takes the side", colour, 0, Order::Simplex, 65536},
        {"gray, duplex mode 0", on(gray, 4), 0, Order::PerRead, 120},
        {"colour, duplex mode 7", on(colour, 4), 7, Order::PerRead, 240},
        {"line art, duplex mode 5", on(lineArt, 4), 5, Order::Sequential, 18},
        {"gray, duplex mode 6 without restarts", on(gray, 4), 6, Order::Sequential, 77},
        {"gray, duplex mode 3", on(gray, 4), 3, Order::OneStream, 100},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Engine engine;
        Client client(engine);
        engine.editState([&](ScannerState &s) {
            s.duplexMode = tc.mode;
            // duplexLines is set to 4, the same count later passed to modeThreeStream.
            s.duplexLines = 4;
        });
        ASSERT_EQ(setWindow(client, tc.window), 0);
        ASSERT_EQ(reserve(client, 2), 0);
        ASSERT_EQ(reserve(client, 0), 0);
        bool backOnly = tc.window.feederCode == 5;
        Delivery d = collect(client, tc.order, tc.readLength, backOnly);

        const WindowSpec &w = tc.window;
        uint32_t bpl = lineBytes(w.pixels, w.imageComp);
        uint32_t lines = w.linesPerSide;
        switch (tc.order) {
        case Order::Simplex:
            EXPECT_EQ(backOnly ? d.back : d.front, patternSide(1, backOnly, lines, w));
            break;
        // Mode 3 delivers both sides as one stream on the front. Its end sense counts the lines of
        // both sides, so lines doubles before the sense checks.
        case Order::OneStream:
            EXPECT_EQ(d.front, modeThreeStream(1, lines, 4, w));
            lines *= 2;
            break;
        default:
            EXPECT_EQ(d.front, patternSide(1, false, lines, w));
            EXPECT_EQ(d.back, patternSide(1, true, lines, w));
            break;
        }
        // Every end sense must carry key 3, ASC 0x80, ASCQ 0x04, the window width, the line count
        // and lines * bytes per line. For example, gray at 40 pixels and 10 lines gives 400.
        for (const ImageSense &end : d.ends) {
            EXPECT_EQ(end.key, 3);
            EXPECT_EQ(end.asc, 0x80);
            EXPECT_EQ(end.ascq, 0x04);
            EXPECT_EQ(end.width, w.pixels);
            EXPECT_EQ(end.length, lines);
            EXPECT_EQ(end.size, lines * bpl);
        }
        EXPECT_EQ(release(client, 0), 0);
        EXPECT_EQ(engine.violations(), 0u);
    }
}

/* Sides longer than the pattern's cycle of lines, READs longer than its runs, and pages of
 * both phases: every byte of a job is still the pattern's. */
TEST(ImageReadTest, LongJobsCarryThePatternOfEveryLine)
{
    const WindowSpec colour {composition::kColour, 1000, 1200, 4, 0, 3, 300};
    const WindowSpec lineArt {composition::kLineArt, 4000, 1500, 4, 0, 3, 600};
    const WindowCase cases[] = {
        {"colour, duplex mode 0, READs of 512 KiB", colour, 0, Order::PerRead, 512 * 1024},
        {"colour, duplex mode 5, READs of 1.5 MiB", colour, 5, Order::Sequential, 1536 * 1024},
        {"line art, duplex mode 3, READs of 512 KiB", lineArt, 3, Order::OneStream, 512 * 1024},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Engine engine;
        Client client(engine);
        // Unlike the test above, duplexLines keeps its default here. The mode-3 case therefore
        // passes 16 to modeThreeStream, not 4.
        engine.editState([&](ScannerState &s) { s.duplexMode = tc.mode; });
        ASSERT_EQ(setWindow(client, tc.window), 0);
        ASSERT_EQ(reserve(client, 2), 0);
        const uint32_t lines = tc.window.linesPerSide;
        // Each page is a reserve(0)/release(0) cycle on the same window. The page number selects
        // which phase of the pattern the sides must match.
        for (uint32_t page = 1; page <= 2; ++page) {
            SCOPED_TRACE(page);
            ASSERT_EQ(reserve(client, 0), 0);
            Delivery d = collect(client, tc.order, tc.readLength);
            if (tc.order == Order::OneStream) {
                EXPECT_EQ(d.front, modeThreeStream(page, lines, 16, tc.window));
            } else {
                EXPECT_EQ(d.front, patternSide(page, false, lines, tc.window));
                EXPECT_EQ(d.back, patternSide(page, true, lines, tc.window));
            }
            ASSERT_EQ(release(client, 0), 0);
        }
        EXPECT_EQ(engine.violations(), 0u);
    }
}

TEST(ImageReadTest, TheReadThatReachesTheEndCarriesTheValidCount)
{
    Engine engine;
    Client client(engine);
    WindowSpec w {composition::kGray, 40, 10, 1};
    ASSERT_EQ(setWindow(client, w), 0);
    ASSERT_EQ(reserve(client, 0), 0);
    // Gray at 40 pixels and 10 lines is 400 bytes. A READ of 150 returns data with no sense, which
    // leaves 250 bytes for the next READ.
    Piece first = readImage(client, 150);
    EXPECT_FALSE(first.sense);
    /* 250 bytes remain: a longer READ sends them and ends the side */
    Piece rest = readImage(client, 1000);
    ASSERT_TRUE(rest.ends());
    EXPECT_EQ(rest.sent, 250u);
    EXPECT_EQ(rest.sense->information, 250u);
    /* nothing left: one byte, none of it valid */
    Piece after = readImage(client, 1000);
    ASSERT_TRUE(after.ends());
    EXPECT_EQ(after.sent, 1u);
    EXPECT_EQ(after.sense->information, 0u);
    EXPECT_EQ(after.sense->length, 10u);
}

TEST(ImageReadTest, SidesShorterThanTheWindowEndEarly)
{
    Engine engine;
    Client client(engine);
    // The sheet's sides are shorter than the 10-line window: 3 lines on the front and 7 on the
    // back. Each side ends at its own line count.
    Sheet sheet;
    sheet.frontLines = 3;
    sheet.backLines = 7;
    engine.loadSheets({sheet});
    engine.editState([](ScannerState &s) { s.duplexMode = 5; });
    WindowSpec w {composition::kColour, 40, 10, 4};
    ASSERT_EQ(setWindow(client, w), 0);
    ASSERT_EQ(reserve(client, 0), 0);
    Delivery d = collect(client, Order::Sequential, 65536);
    EXPECT_EQ(d.front, patternSide(1, false, 3, w));
    EXPECT_EQ(d.back, patternSide(1, true, 7, w));
    ASSERT_EQ(d.ends.size(), 2u);
    EXPECT_EQ(d.ends[0].length, 3u);
    EXPECT_EQ(d.ends[1].length, 7u);
    // Colour at 40 pixels is 120 bytes per line, so the back side's size is 7 * 120 = 840.
    EXPECT_EQ(d.ends[1].size, 7u * 120);
}

TEST(ImageReadTest, EverySheetFedIsTheNextPageOfThePattern)
{
    Engine engine;
    Client client(engine);
    WindowSpec w {composition::kGray, 40, 4, 1};
    ASSERT_EQ(setWindow(client, w), 0);
    // Each reserve/release cycle feeds the next sheet, and page n must equal patternSide(n).
    for (uint32_t page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(reserve(client, 0), 0);
        EXPECT_EQ(collect(client, Order::Simplex, 65536).front, patternSide(page, false, 4, w));
        ASSERT_EQ(release(client, 0), 0);
    }
    // The pages are checked to differ, so that matching the right page actually shows the engine
    // advanced to the next sheet.
    EXPECT_NE(patternSide(1, false, 4, w), patternSide(2, false, 4, w));
}

TEST(ImageReadTest, ClassicWindowsAreReadToo)
{
    // A classic engine takes SET WINDOW as a 10-byte block with the window as data-out.
    Engine engine(EngineOptions {Generation::Classic, {}, false});
    Client client(engine);
    /* 8-byte head, descriptor 62: 100 dpi, one inch, gray, 40 bytes per line, 6 lines */
    Bytes window(70, 0);
    window[7] = 62;
    window[11] = window[13] = 100;
    window[24] = window[28] = 0x04;
    window[25] = window[29] = 0xB0;
    window[33] = composition::kGray;
    window[54] = 40;
    window[56] = 6;
    // The parameter length goes in byte 8 of the block: 70 bytes, made of the 8-byte head plus the
    // 62-byte descriptor.
    Bytes cdb {opcode::kSetWindow, 0, 0, 0, 0, 0, 0, 0, uint8_t(window.size()), 0};
    ASSERT_EQ(client.command(cdb, window).statusByte(), 0);
    ASSERT_EQ(statusOf(client, classicCdb(opcode::kReserveUnit)), 0);
    // The window holds 40 * 6 = 240 bytes, which fit in this one READ of 1000.
    auto r = client.command(classicReadSend(opcode::kRead, 0, 0x0A0D, 1000), {}, 1000);
    // The side ends inside this READ, so the command finishes with status 2. The end sense then
    // waits for REQUEST SENSE.
    EXPECT_EQ(r.statusByte(), 2);
    EXPECT_EQ(r.data.data, patternSide(1, false, 6, WindowSpec {composition::kGray, 40, 6}));
    auto sense = client.command(classicCdb(opcode::kRequestSense, 32), {}, 32).data.data;
    ASSERT_EQ(sense.size(), 32u);
    // Byte 13 of the classic sense holds the ASCQ 0x04 of a side's end. Bytes 3 to 6, read
    // big-endian, give the 240 bytes the READ delivered.
    EXPECT_EQ(sense[13], 0x04);
    EXPECT_EQ(be32(sense, 3), 240u);
    EXPECT_EQ(engine.violations(), 0u);
}

} // namespace
} // namespace sim::test
