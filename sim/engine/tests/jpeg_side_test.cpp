/*
 * JPEG sides: encoded from the tables the driver sent, sent as bare entropy-coded data (or a
 * whole file with its own Exif block for the engine-header variant), paused at restart
 * segments in transfer mode 6; each decodes to the pattern within a small error.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include "sim/engine/control.h"
#include "sim/engine/jpeg_encoder.h"
#include "sim/engine/tests/jpeg_codec.h"
#include "sim/engine/tests/scan_harness.h"

namespace sim::test {
namespace {

struct Error {
    int max = 0;
    double mean = 0;
};

/* How far a decoded side lies from the pattern. */
Error distance(const jpeg::Image &image, uint32_t page, bool back)
{
    Error e;
    uint64_t sum = 0;
    int channels = image.components;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Samples are stored interleaved and row by row: with width 64 and 3 channels,
                // sample c=1 at x=2, y=1 sits at (1*64+2)*3+1 = 199.
                int got
                    = image.pixels[(size_t(y) * image.width + x) * size_t(channels) + size_t(c)];
                // The expected value depends on the page number, the side, the line, the column
                // and the component, so a side from another page or the other side fails the
                // check.
                int want = patternSample(page, back, y, x, uint32_t(c));
                e.max = std::max(e.max, std::abs(got - want));
                sum += uint64_t(std::abs(got - want));
            }
        }
    }
    // The mean is taken over every stored sample, for example 64*40*3 = 7680 for a colour side of
    // 64 by 40.
    e.mean = double(sum) / double(image.pixels.size());
    return e;
}

// The side is decoded and its size must match the window exactly, but its samples may differ by a
// bounded amount, because the encoding is lossy.
void expectPattern(const Bytes &file, const WindowSpec &w, uint32_t page, bool back)
{
    auto image = jpeg::decode(file);
    // ASSERT_TRUE returns from this function when decoding fails, so image is dereferenced below
    // only after a successful decode.
    ASSERT_TRUE(image) << "libjpeg refused the side";
    EXPECT_EQ(image->width, w.pixels);
    EXPECT_EQ(image->height, w.linesPerSide);
    Error e = distance(*image, page, back);
    EXPECT_LE(e.max, 8);
    EXPECT_LE(e.mean, 1.5);
}

class JpegSideTest : public EngineTest
{
protected:
    // Runs after every test, so each one also fails if the engine logged any violation during it.
    void TearDown() override { expectNoViolations(engine_); }

    /* The driver's preparation: tables, window, job and page. */
    void start(const WindowSpec &w)
    {
        // The tables follow a four-byte prefix in the SEND block; the same tables_ are later used
        // by framed, so encoder and decoder share one set.
        Bytes block = {0, 0, 0x64, 0x84};
        block.insert(block.end(), tables_.begin(), tables_.end());
        ASSERT_EQ(statusOf(client_, newSend(dtc::kJpegQTables, 132), block), 0);
        ASSERT_EQ(setWindow(client_, w), 0);
        // RESERVE 2 opens the job before RESERVE 0 opens the page; the later READs depend on this
        // order.
        ASSERT_EQ(reserve(client_, 2), 0);
        ASSERT_EQ(reserve(client_, 0), 0);
    }

    // Wraps bare entropy-coded data in a whole file (a header built from tables_, the data, then
    // EOI) so libjpeg can decode what the engine sent.
    Bytes framed(const Bytes &entropy, const WindowSpec &w,
                 std::optional<uint16_t> restartInterval = std::nullopt) const
    {
        bool colour = w.imageComp == composition::kColour;
        // Gray is always 1x1; for colour, compressArg picks the sampling: 1 gives 2x2 (0x22), 2
        // gives 2x1 (0x21), anything else 1x1. This matches the case names in the test below.
        uint8_t sampling = !colour ? 0x11
            : w.compressArg == 1   ? 0x22
            : w.compressArg == 2   ? 0x21
                                   : 0x11;
        // A restart interval is written into the header only when one is passed, so it must equal
        // the interval the engine paused at.
        Bytes file = jpeg::header(tables_, w.pixels, w.linesPerSide, colour ? 3 : 1, sampling,
                                  restartInterval);
        file.insert(file.end(), entropy.begin(), entropy.end());
        file.insert(file.end(), {0xFF, 0xD9});
        return file;
    }

    jpeg::Tables tables_ = jpeg::standardTables(20); /* quality 90 */
    Engine engine_;
    Client client_ {engine_};
};

TEST_F(JpegSideTest, EntropyCodedSidesDecodeToThePattern)
{
    struct Case {
        const char *name;
        WindowSpec window;
    };
    const Case cases[] = {
        {"gray", {composition::kGray, 64, 40, 1, 3, 4}},
        {"colour 2x2", {composition::kColour, 64, 40, 1, 3, 1}},
        {"colour 2x1", {composition::kColour, 72, 24, 1, 3, 2}},
        {"colour 1x1, odd size", {composition::kColour, 37, 21, 1, 3, 3}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        start(tc.window);
        Bytes side;
        Piece p;
        // The limit of 1000 READs turns a side that never ends into a failure instead of a hang.
        for (int reads = 0; !p.ends() && reads < 1000; ++reads) {
            p = readImage(client_, 256);
            // A sense before the end of the side fails the case; the message shows its ascq.
            ASSERT_TRUE(!p.sense || p.ends()) << int(p.sense->ascq);
            side.insert(side.end(), p.data.begin(), p.data.end());
        }
        ASSERT_TRUE(p.ends());
        ASSERT_GT(side.size(), 2u);
        EXPECT_FALSE(side[0] == 0xFF && side[1] == 0xD8) << "a header was sent";
        EXPECT_FALSE(side[side.size() - 2] == 0xFF && side.back() == 0xD9) << "an EOI was sent";
        // The final sense reports the side's total byte count, its line count and its width, and
        // each must agree with what was received and with the window.
        EXPECT_EQ(p.sense->size, side.size());
        EXPECT_EQ(p.sense->length, tc.window.linesPerSide);
        EXPECT_EQ(p.sense->width, tc.window.pixels);
        expectPattern(framed(side, tc.window), tc.window, engine_.state().pagesScanned, false);
        // Releasing the page lets start() open a new one for the next case on the same engine.
        ASSERT_EQ(release(client_, 0), 0);
    }
}

TEST_F(JpegSideTest, DuplexSidesAlternatePerRead)
{
    WindowSpec w {composition::kColour, 64, 32, 4, 3, 2};
    start(w);
    Bytes sides[2];
    bool back = false, ended[2] = {false, false};
    for (int reads = 0; !(ended[0] && ended[1]) && reads < 1000; ++reads) {
        Piece p = readImage(client_, 128);
        sides[back].insert(sides[back].end(), p.data.begin(), p.data.end());
        ended[back] = ended[back] || p.ends();
        // Reads alternate between the sides until one side has ended; after that, back stays
        // fixed, so every later read goes to the side still open.
        if (!ended[!back])
            back = !back;
    }
    expectPattern(framed(sides[0], w), w, 1, false);
    expectPattern(framed(sides[1], w), w, 1, true);
}

TEST_F(JpegSideTest, ModeSixPausesAtRestartSegmentsAndAlternatesThere)
{
    engine_.editState([](ScannerState &s) {
        s.duplexMode = 6;
        s.restartInterval = 3; /* one MCU row */
    });
    // With 2x2 sampling an MCU covers 16 by 16, so 48 pixels give 3 MCUs per row, and 40 lines
    // give rows of 16, 16 and 8.
    WindowSpec w {composition::kColour, 48, 40, 4, 3, 1}; /* MCU rows of 16 lines */
    start(w);
    struct Segment {
        bool back;
        Bytes data;
        ImageSense sense;
    };
    std::vector<Segment> segments;
    bool back = false, ended[2] = {false, false};
    // Data accumulate across READs until a sense arrives; each sense closes one segment.
    Bytes pending;
    for (int reads = 0; !(ended[0] && ended[1]) && reads < 1000; ++reads) {
        Piece p = readImage(client_, 64);
        pending.insert(pending.end(), p.data.begin(), p.data.end());
        if (!p.sense)
            continue;
        // Only 0x22, a pause at a restart boundary, and 0x04, the end of a side, may occur here.
        ASSERT_TRUE(p.sense->ascq == 0x22 || p.sense->ascq == 0x04) << int(p.sense->ascq);
        segments.push_back({back, std::move(pending), *p.sense});
        pending.clear();
        ended[back] = p.sense->ascq == 0x04;
        if (!ended[!back])
            back = !back;
    }
    /* 40 lines: segments of 16, 16 and 8 lines per side, the sides taking turns */
    ASSERT_EQ(segments.size(), 6u);
    const uint32_t lines[] = {16, 16, 16, 16, 8, 8};
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].back, i % 2 == 1);
        EXPECT_EQ(segments[i].sense.length, lines[i]);
        EXPECT_EQ(segments[i].sense.ascq, i < 4 ? 0x22 : 0x04);
        if (i < 4) {
            // Only the paused segments are checked for the size their sense reports.
            EXPECT_EQ(segments[i].sense.size, segments[i].data.size());
        }
    }
    /* the driver writes the restart markers; with the true interval the sides decode */
    for (bool side : {false, true}) {
        Bytes entropy;
        uint8_t marker = 0;
        for (const auto &s : segments) {
            if (s.back != side)
                continue;
            if (!entropy.empty())
                entropy.insert(entropy.end(), {0xFF, uint8_t(0xD0 + marker++ % 8)});
            entropy.insert(entropy.end(), s.data.begin(), s.data.end());
        }
        expectPattern(framed(entropy, w, uint16_t(3)), w, 1, side); /* 48 / 16 MCUs per row */
    }
}

/* The engine's own interval is the one the driver's header announces (0xFFFF): a side of
 * 65536 MCUs pauses once, one MCU before its end, and decodes with that header. */
TEST_F(JpegSideTest, ModeSixRestartsAtTheIntervalTheDriversHeaderAnnounces)
{
    engine_.editState([](ScannerState &s) { s.duplexMode = 6; });
    // 2048 by 2048 gray gives 256 by 256 = 65536 MCUs of 8 by 8. With an interval of 65535 there
    // is one pause, after 255 full rows and 255 MCUs; its length is 255*8 = 2040 lines, and the
    // last MCU ends the side with 8 lines.
    WindowSpec w {composition::kGray, 2048, 2048, 1, 3, 0, 300}; /* 256 MCUs per row */
    start(w);
    Bytes entropy;
    std::vector<ImageSense> pauses;
    for (int reads = 0; reads < 1000; ++reads) {
        Piece p = readImage(client_, 1 << 20);
        entropy.insert(entropy.end(), p.data.begin(), p.data.end());
        if (!p.sense)
            continue;
        pauses.push_back(*p.sense);
        // The first sense other than a pause ends the loop, since it ends the side.
        if (p.sense->ascq != 0x22)
            break;
        // RST0 is added after the single pause, as the driver would add it.
        entropy.insert(entropy.end(), {0xFF, 0xD0});
    }
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(pauses[0].ascq, 0x22);
    EXPECT_EQ(pauses[0].length, 2040u) << "the 255 MCU rows the first segment completes";
    EXPECT_EQ(pauses[1].ascq, 0x04);
    EXPECT_EQ(pauses[1].length, 8u);
    expectPattern(framed(entropy, w, uint16_t(0xFFFF)), w, 1, false);
}

std::optional<std::string> exifText(const Bytes &file, ExifTag tag)
{
    // Returns nullopt when libexif finds no Exif data or IFD0 has no such tag; otherwise the value
    // is formatted into a 64-byte buffer, so longer text is cut short. The data are unreferenced
    // before returning.
    ExifData *data = exif_data_new_from_data(file.data(), unsigned(file.size()));
    if (!data)
        return std::nullopt;
    std::optional<std::string> text;
    if (ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], tag)) {
        char value[64] = {};
        exif_entry_get_value(entry, value, sizeof value);
        text = value;
    }
    exif_data_unref(data);
    return text;
}

TEST_F(JpegSideTest, EngineHeaderSendsAWholeFileWithItsOwnExif)
{
    // This test depends on the inquiry bit set here for the whole-file output it checks.
    engine_.editState([](ScannerState &s) { s.inquiry[96] |= 0x01; });
    WindowSpec w {composition::kColour, 64, 40, 1, 3, 1};
    for (bool make : {true, false}) {
        SCOPED_TRACE(make ? "Make and Model" : "Model only");
        EXPECT_EQ(runControlCommand(engine_, make ? "exif make on" : "exif make off"), "ok");
        start(w);
        Bytes file;
        Piece p;
        for (int reads = 0; !p.ends() && reads < 1000; ++reads) {
            p = readImage(client_, 1536);
            file.insert(file.end(), p.data.begin(), p.data.end());
        }
        ASSERT_GT(file.size(), 4u);
        // The file must begin with SOI and then an APP0 marker, and end with EOI.
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes {0xFF, 0xD8, 0xFF, 0xE0}));
        EXPECT_EQ(Bytes(file.end() - 2, file.end()), (Bytes {0xFF, 0xD9}));
        EXPECT_EQ(exifText(file, EXIF_TAG_MAKE),
                  make ? std::optional<std::string>("DAMSUR") : std::nullopt);
        EXPECT_EQ(exifText(file, EXIF_TAG_MODEL), "ORBIT SCANNER");
        /* the luminance table is the one sent, in zig-zag order */
        const Bytes dqtMarker = {0xFF, 0xDB};
        auto dqt = std::search(file.begin(), file.end(), dqtMarker.begin(), dqtMarker.end());
        // The check needs 69 bytes past the DQT marker: marker (2), length (2), precision and id
        // (1) and 64 entries.
        ASSERT_LT(dqt + 69, file.end());
        for (size_t k = 0; k < 64; ++k)
            EXPECT_EQ(dqt[long(5 + k)], tables_[jpeg::kZigZag[k]]) << k;
        // The engine's output is already a whole file, so it is decoded as it is, without framed.
        expectPattern(file, w, engine_.state().pagesScanned, false);
        ASSERT_EQ(release(client_, 0), 0);
    }
}

TEST(ExifBlockTest, ShortValuesLieInsideTheirEntry)
{
    // "AB" with its NUL is 3 bytes, which fits in an Exif entry's four-byte value field; the
    // 20-character model does not fit and lies elsewhere in the block.
    Bytes block = exifBlock(std::string("AB"), "A twenty-char model.");
    Bytes app1
        = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t((block.size() + 2) >> 8), uint8_t(block.size() + 2)};
    app1.insert(app1.end(), block.begin(), block.end());
    app1.insert(app1.end(), {0xFF, 0xD9});
    EXPECT_EQ(exifText(app1, EXIF_TAG_MAKE), "AB");
    EXPECT_EQ(exifText(app1, EXIF_TAG_MODEL), "A twenty-char model.");
    // The block holds no 0xFF byte, so nothing in it can be read as a JPEG marker.
    EXPECT_EQ(std::find(block.begin(), block.end(), 0xFF), block.end());
}

} // namespace
} // namespace sim::test
