/*
 * Whole jobs through Read: simplex and duplex, feeder and flatbed, each duplex transfer mode,
 * raw and JPEG, and block sizes from one line up. Every raw side must equal the engine's
 * pattern byte for byte; every JPEG side must decode to it within a small error and carry
 * Make and Model. Every job's metadata documents must be the recorded ones, byte for byte.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/driver/tests/framing/framing_support.h"
#include "scanlld/driver/tests/scan/read_fixture.h"

namespace scanlld::test {
namespace {

// Drives one whole job per case through the fixture's block loop and compares what Read delivered
// with what the simulated engine was told to scan. StartJob turns a case into current settings,
// set 1's window lines and engine state; ReadUntil then gathers pieces into sides up to the job
// boundary, and the test checks each side. Raw sides are compared by bytes and JPEG sides by
// decoding them. In raw duplex mode 3, both faces of a sheet land in one side in 16-line turns, so
// the expected bytes are rebuilt in that order. Last, a digest of every piece's boundary and
// metadata must equal the value recorded under the case's name.
struct JobCase {
    const char *name;
    JobSettings job;
    // Written into the engine state as is; the checks treat 3 apart, as both faces sharing one
    // side when the image is raw.
    uint8_t duplexMode = 0;
    // The block size of each Read call, restored after any 77 retry.
    DWORD block = kReadLargeBlock;
    // A feeder job loads them all, while a flatbed job places only the first.
    std::vector<sim::Sheet> sheets;
    uint32_t sideLines = 0; /* the window's lines per side; 0: the page's */
    // Passed to the fixture's constructor, so it picks which engine command set the job talks to.
    sim::Generation generation = sim::Generation::New;
    bool engineHeader = false; /* the engine sends each JPEG side as a whole file */
};

/* Inquiry byte 164: the engine sends its own JPEG header. */
constexpr BYTE kEngineJpegHeader = 0x02;

/* MCU rows per restart segment of the engine's gray JPEG under marker switching, shorter
 * than the engine's own interval. */
constexpr unsigned kRestartRows = 4;

/* The driver's header announces the engine's own restart interval (0xFFFF) while this engine
 * restarts sooner; a decoder needs the true interval to place the markers. */
void PatchRestartInterval(std::vector<uint8_t> &file, unsigned mcus)
{
    // The DRI segment is the marker, a length of 4 and a two-byte interval, so at[4] and at[5] are
    // the interval's high and low bytes; only the first DRI found is changed.
    const uint8_t dri[] = {0xFF, 0xDD, 0x00, 0x04};
    auto at = std::search(file.begin(), file.end(), std::begin(dri), std::end(dri));
    ASSERT_NE(at, file.end()) << "marker switching writes a restart interval";
    // For example, 100 pixels a line gives 13 MCUs a row, and 4 rows give 52, written as 0x00 then
    // 0x34.
    at[4] = static_cast<uint8_t>(mcus >> 8);
    at[5] = static_cast<uint8_t>(mcus & 0xFF);
}

// Lines(front) gives the back as many lines, but blankBack makes LinesOf give 0 for the back.
sim::Sheet BlankBack(uint32_t front)
{
    sim::Sheet sheet = Lines(front);
    sheet.blankBack = true;
    return sheet;
}

/* FNV-1a over every piece's boundary and metadata document, in call order. */
uint64_t DocumentsDigest(const ReadRun &run)
{
    // The standard 64-bit FNV offset basis and prime; each char16_t is folded in as one value, not
    // byte by byte.
    uint64_t digest = 0xcbf29ce484222325u;
    auto add = [&](uint64_t value) {
        digest ^= value;
        digest *= 0x100000001b3u;
    };
    // A 77 answer never reaches run.pieces, so the number of retries does not change the digest,
    // while a different split into pieces does, through its boundaries.
    for (const Piece &piece : run.pieces) {
        add(piece.boundary);
        for (char16_t c : piece.meta)
            add(c);
    }
    return digest;
}

/* The digests of each job's documents as the driver has always written them: a document
 * that changes in any byte changes its job's digest. */
const std::map<std::string, uint64_t> kDocumentDigests = {
    {"GraySimplexTwoPages", 0xf62577d84fc97e3fu},
    {"GrayFullWindow", 0xcece0baa2fa90e6u},
    {"GrayOneLinePieces", 0x71c7cc00a02ebe3fu},
    {"GrayBlockOf1536", 0x71c7cc00a02ebe3fu},
    {"GrayOddBlock", 0x698f31d15dc8480cu},
    {"LineArt", 0x9ce7b82773be8e34u},
    {"Flatbed", 0xe70ffab826be9e00u},
    {"DuplexAlternating", 0xa4fcb7acca94993eu},
    {"DuplexAlternatingMode7", 0xfa391f3dfa70e7du},
    {"DuplexFrontThenBack", 0x123aa785f6e16e09u},
    {"DuplexAlternatingUnequalSides", 0x3986682dbc38844au},
    {"DuplexAlternatingMode7UnequalSides", 0x5645dc78d0aab77cu},
    {"DuplexAlternatingBlankBack", 0x79008cb2bedd7066u},
    {"DuplexAlternatingMode7BlankBack", 0xddb03e5597adba39u},
    {"DuplexFrontThenBackBlankBack", 0xe1525ece0906e61bu},
    {"DuplexInterleaved", 0x9b98cd04953fc9a5u},
    {"JpegColourSimplex", 0x77eec615bd1166bau},
    {"JpegDuplexAlternating", 0x79258cfdd45a0493u},
    {"JpegDuplexFrontThenBack", 0xe2c1e7171aa093fbu},
    {"JpegDuplexOnMarkers", 0xd014804f694e83f2u},
    {"ClassicGraySimplex", 0xf62577d84fc97e3fu},
    {"ClassicOddBlock", 0xf42d38884417a0ebu},
    {"ClassicLineArt", 0x9ce7b82773be8e34u},
    {"ClassicFlatbed", 0xe70ffab826be9e00u},
    {"ClassicDuplexFrontThenBack", 0x854d884c1d45e8b6u},
    {"ClassicColourDuplexUnequalSides", 0xcf9ba48cca46990bu},
    {"ClassicJpegColour", 0xaf038329eb3bf61bu},
    {"ClassicJpegEngineHeader", 0xc5e34f2953709edu},
};

class ReadJobTest : public ReadTest, public ::testing::WithParamInterface<JobCase>
{
protected:
    // The base constructor builds the driver against this generation's engine, so the case must be
    // known before any member is set up.
    ReadJobTest() : ReadTest(GetParam().generation) { }

    void StartJob(const JobCase &c)
    {
        // Runs before SetJob, since replacing the current settings would undo the windows set
        // after it.
        if (c.job.duplex)
            UseDuplexSettings();
        SetJob(c.job);
        if (c.job.jpegQuality && c.job.imageComp != kColour)
            Set(1).window.set(WD::CompressArg, BYTE {0}); /* one component, no sub-sampling */
        // Taken before SetSideLines, which writes twice the side's lines into a duplex window.
        const uint32_t pageLines = Set(1).window.get(WD::LineNum); /* before the duplex count */
        // For example, a duplex JPEG case with 40 side lines leaves LineNum at 80.
        SetSideLines(c.sideLines ? c.sideLines : pageLines);
        // A flatbed job scans one page, so the second set is switched off and only the first sheet
        // is placed.
        if (!c.job.feeder) {
            Settings().m_bSecondSetValid = false;
            Set(1).window.set(WD::PagesPerJob, BYTE {1});
            bed_.engine().placeOnFlatbed(c.sheets.front());
        } else {
            bed_.engine().loadSheets(c.sheets);
        }
        // The driver's copy of inquiry byte 164 gets bit 0x02 ORed in, keeping its other bits.
        if (c.engineHeader)
            SetInquiry(
                RecordField<BYTE> {164},
                static_cast<BYTE>(g_InquiryCopy.get(RecordField<BYTE> {164}) | kEngineJpegHeader));
        bed_.engine().editState([&](sim::ScannerState &state) {
            // The engine's own inquiry is marked too: byte 96 bit 0x01 on a new engine, byte 164
            // bit 0x02 on a classic one.
            if (c.engineHeader)
                state.inquiry.at(c.generation == sim::Generation::New ? 96 : 164)
                    |= c.generation == sim::Generation::New ? 0x01 : kEngineJpegHeader;
            state.duplexMode = c.duplexMode;
            /* Segments short enough for the sides to take turns within a small page. */
            state.restartInterval = kRestartRows * GrayMcusPerRow();
        });
    }

    // A single gray component makes one 8-pixel-wide MCU column, rounded up, so 100 pixels give
    // 13.
    unsigned GrayMcusPerRow() const { return (PixelsPerLine() + 7) / 8; }

    /* Lines the engine delivers for a side of a sheet. */
    uint32_t LinesOf(const sim::Sheet &sheet, bool back) const
    {
        // A blank side delivers no lines at all.
        if (back ? sheet.blankBack : sheet.blankFront)
            return 0;
        const uint32_t lines = back ? sheet.backLines : sheet.frontLines;
        // Zero lines means the full window; otherwise the sheet is cut to the window, so 60 lines
        // in a 48-line window give 48.
        return lines ? std::min(lines, SideLines()) : SideLines();
    }

    /* The front and back sides the job must deliver, in page order. */
    std::vector<std::pair<uint32_t, bool>> ExpectedSides(const JobCase &c) const
    {
        // Blank backs are counted as well, so every sheet of a duplex job must yield a back side,
        // even one of 0 lines.
        std::vector<std::pair<uint32_t, bool>> sides;
        for (uint32_t page = 1; page <= c.sheets.size(); ++page) {
            sides.emplace_back(page, false);
            if (c.job.duplex)
                sides.emplace_back(page, true);
        }
        return sides;
    }

    void CheckJpegSide(const SideImage &side, uint32_t lines)
    {
        // A copy, so the restart interval can be patched for the decoder while the Exif check
        // below reads the bytes as delivered.
        std::vector<uint8_t> file = side.bytes;
        if (driver_->m_Job.m_bSwitchOnMarker)
            PatchRestartInterval(file, kRestartRows * GrayMcusPerRow());
        auto image = framing_test::Decode(file);
        ASSERT_TRUE(image) << "the side does not decode";
        ASSERT_EQ(image->width, PixelsPerLine());
        ASSERT_EQ(image->height, lines);
        double total = 0;
        int worst = 0;
        // The index assumes the decoder's samples are row-major with the components of each pixel
        // side by side.
        for (unsigned y = 0; y < image->height; ++y)
            for (unsigned x = 0; x < image->width; ++x)
                for (int ch = 0; ch < image->components; ++ch) {
                    const int want
                        = sim::patternSample(side.page, side.back, y, x, static_cast<uint32_t>(ch));
                    const int got = image->samples[(size_t {y} * image->width + x)
                                                       * static_cast<size_t>(image->components)
                                                   + static_cast<size_t>(ch)];
                    total += std::abs(want - got);
                    worst = std::max(worst, std::abs(want - got));
                }
        // Mean absolute error over all samples must stay under 3, and no one sample may be off by
        // 48 or more.
        const double mean = total / static_cast<double>(image->samples.size());
        EXPECT_LT(mean, 3.0);
        EXPECT_LT(worst, 48);
        // APP1 (0xE1) holds the Exif data whose Make and Model names must be present and
        // non-empty.
        auto app1 = framing_test::SegmentPayload(side.bytes, 0xE1);
        ASSERT_TRUE(app1);
        const framing_test::ExifRead names = framing_test::ReadExifNames(*app1);
        EXPECT_TRUE(names.make && !names.make->empty());
        EXPECT_TRUE(names.model && !names.model->empty());
    }
};

TEST_P(ReadJobTest, DeliversEverySideAsTheEngineScannedIt)
{
    const JobCase &c = GetParam();
    StartJob(c);
    // Collected so that a failing Read shows the driver's logged errors in the assertion message.
    auto sink = CaptureScanErrors();
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, c.block);
    ASSERT_EQ(run.result, 0u) << platform::toUtf8(JoinedLines(ErrorLines(*sink)));
    ASSERT_FALSE(run.pieces.empty());
    EXPECT_EQ(run.pieces.back().boundary, LLD_BOUNDARY_JOB);
    // Once the job boundary is read, the driver must report itself locked.
    EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});

    const auto expected = ExpectedSides(c);
    // Raw mode-3 duplex yields one side per sheet holding both faces; every other case yields one
    // side per expected face.
    ASSERT_EQ(run.sides.size(),
              c.duplexMode == 3 && !c.job.jpegQuality && c.job.duplex ? c.sheets.size()
                                                                      : expected.size());
    for (size_t i = 0; i < run.sides.size(); ++i) {
        SCOPED_TRACE("side " + std::to_string(i));
        const SideImage &side = run.sides[i];
        const sim::Sheet &sheet = c.sheets[side.page - 1];
        if (c.job.jpegQuality) {
            EXPECT_EQ(side.back, expected[i].second);
            CheckJpegSide(side, LinesOf(sheet, side.back));
        } else if (c.duplexMode == 3 && c.job.duplex) {
            const std::vector<uint8_t> front
                = ExpectedSide(side.page, false, LinesOf(sheet, false));
            const std::vector<uint8_t> back = ExpectedSide(side.page, true, LinesOf(sheet, true));
            // 16 lines of the front; the front's size over its lines is the bytes per line.
            const size_t block = size_t {16} * (front.size() / LinesOf(sheet, false));
            std::vector<uint8_t> both;
            // With 40 lines a side this gives front 0–15, back 0–15, front 16–31, back 16–31, then
            // front 32–39 and back 32–39; once one face runs out, the other's tail follows alone.
            for (size_t at = 0; at < front.size() || at < back.size(); at += block) {
                for (const std::vector<uint8_t> *pSide : {&front, &back})
                    if (at < pSide->size())
                        both.insert(both.end(), pSide->begin() + static_cast<long>(at),
                                    pSide->begin()
                                        + static_cast<long>(std::min(at + block, pSide->size())));
            }
            EXPECT_TRUE(side.bytes == both);
        } else {
            EXPECT_EQ(side.back, expected[i].second);
            EXPECT_TRUE(side.bytes == ExpectedSide(side.page, side.back, LinesOf(sheet, side.back)))
                << "page " << side.page << (side.back ? " back" : " front") << ": "
                << side.bytes.size() << " bytes";
        }
        /* A classic engine's JPEG side too, though its sense record holds no line count. */
        if (!(c.duplexMode == 3 && c.job.duplex && !c.job.jpegQuality)) {
            EXPECT_EQ(MetaValue(side.lastMeta, u"Length"),
                      platform::toUtf16(std::to_string(LinesOf(sheet, side.back))))
                << "the side's length, restart pauses counted once";
        }
    }
    // at() throws for a name missing from kDocumentDigests, so each case needs an entry there.
    EXPECT_EQ(DocumentsDigest(run), kDocumentDigests.at(c.name))
        << "the job's documents differ from the recorded ones";
}

// kGrayFeeder takes JobSettings' defaults; the other settings spell out every field.
const JobSettings kGrayFeeder {};
const JobSettings kGrayDuplex {true, true, kGray, 100, 0};
const JobSettings kColourDuplex {true, true, kColour, 100, 0};
const JobSettings kLineArtFeeder {true, false, kLineArt, 100, 0};
const JobSettings kGrayFlatbed {false, false, kGray, 100, 0};
const JobSettings kJpegColour {true, false, kColour, 100, 80};
const JobSettings kJpegGrayDuplex {true, true, kGray, 100, 80};

// Each case's name becomes its test name and its digest key. With a block of 1535, any 77 leads to
// a retry with max(3070, 1536) = 3070 bytes, and the next call goes back to 1535.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ReadJobTest,
    ::testing::Values(
        JobCase {"GraySimplexTwoPages", kGrayFeeder, 0, kReadLargeBlock, {Lines(60), Lines(45)}},
        JobCase {"GrayFullWindow", kGrayFeeder, 0, kReadLargeBlock, {sim::Sheet {}}},
        JobCase {"GrayOneLinePieces", kGrayFeeder, 0, 1535, {Lines(20)}},
        JobCase {"GrayBlockOf1536", kGrayFeeder, 0, 1536, {Lines(20)}},
        JobCase {"GrayOddBlock", kGrayFeeder, 0, 10001, {Lines(50), Lines(33)}},
        JobCase {"LineArt", kLineArtFeeder, 0, kReadLargeBlock, {Lines(40)}},
        JobCase {"Flatbed", kGrayFlatbed, 0, kReadLargeBlock, {Lines(30)}},
        JobCase {"DuplexAlternating", kGrayDuplex, 0, 4000, {Lines(30), Lines(30)}},
        JobCase {"DuplexAlternatingMode7", kColourDuplex, 7, 20000, {Lines(25)}},
        JobCase {"DuplexFrontThenBack", kGrayDuplex, 5, 4000, {Lines(30, 20), Lines(10, 40)}},
        /* One side ends first: the other goes on alone, and the next page starts in front. */
        JobCase {"DuplexAlternatingUnequalSides",
                 kGrayDuplex,
                 0,
                 4000,
                 {Lines(30, 20), Lines(10, 40), Lines(25)}},
        JobCase {"DuplexAlternatingMode7UnequalSides",
                 kColourDuplex,
                 7,
                 20000,
                 {Lines(12, 25), Lines(25, 12)}},
        JobCase {"DuplexAlternatingBlankBack",
                 kGrayDuplex,
                 0,
                 4000,
                 {BlankBack(30), Lines(30), BlankBack(20)}},
        JobCase {
            "DuplexAlternatingMode7BlankBack", kColourDuplex, 7, 20000, {BlankBack(25), Lines(25)}},
        JobCase {"DuplexFrontThenBackBlankBack", kGrayDuplex, 5, 4000, {BlankBack(30), Lines(30)}},
        JobCase {"DuplexInterleaved", kGrayDuplex, 3, 5000, {Lines(40)}},
        JobCase {"JpegColourSimplex", kJpegColour, 0, 8192, {sim::Sheet {}, sim::Sheet {}}, 48},
        JobCase {"JpegDuplexAlternating", kJpegGrayDuplex, 0, 4096, {sim::Sheet {}}, 40},
        JobCase {"JpegDuplexFrontThenBack", kJpegGrayDuplex, 5, 4096, {sim::Sheet {}}, 40},
        JobCase {"JpegDuplexOnMarkers", kJpegGrayDuplex, 6, 4096, {sim::Sheet {}}, 64},
        /* The engines of the classic command set. */
        JobCase {"ClassicGraySimplex",
                 kGrayFeeder,
                 0,
                 kReadLargeBlock,
                 {Lines(60), Lines(45)},
                 0,
                 sim::Generation::Classic},
        JobCase {
            "ClassicOddBlock", kGrayFeeder, 0, 10001, {Lines(50)}, 0, sim::Generation::Classic},
        JobCase {"ClassicLineArt",
                 kLineArtFeeder,
                 0,
                 kReadLargeBlock,
                 {Lines(40)},
                 0,
                 sim::Generation::Classic},
        JobCase {"ClassicFlatbed",
                 kGrayFlatbed,
                 0,
                 kReadLargeBlock,
                 {Lines(30)},
                 0,
                 sim::Generation::Classic},
        JobCase {"ClassicDuplexFrontThenBack",
                 kGrayDuplex,
                 0,
                 4000,
                 {Lines(30), Lines(30)},
                 0,
                 sim::Generation::Classic},
        JobCase {"ClassicColourDuplexUnequalSides",
                 kColourDuplex,
                 0,
                 20000,
                 {Lines(30, 20), Lines(10, 40)},
                 0,
                 sim::Generation::Classic},
        JobCase {"ClassicJpegColour",
                 kJpegColour,
                 0,
                 8192,
                 {sim::Sheet {}},
                 48,
                 sim::Generation::Classic},
        JobCase {"ClassicJpegEngineHeader",
                 kJpegColour,
                 0,
                 8192,
                 {Lines(30)},
                 48,
                 sim::Generation::Classic,
                 true}),
    [](const ::testing::TestParamInfo<JobCase> &param) { return std::string(param.param.name); });

} // namespace
} // namespace scanlld::test
