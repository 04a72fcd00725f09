/*
 * Pad mode through Read: a raw side that the engine ends short of the pad length is continued
 * with background lines up to that length, the end's boundary coming with the last pad piece;
 * an engine side longer than the pad length is cut to it.
 */
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/driver/tests/scan/read_fixture.h"

namespace scanlld::test {
namespace {

using Ext = WindowDescriptor::Ext;

// Every side size in this file is a line count times this, so it must equal the driver's bytes per
// line for the default gray job; the scan fixture's SetJob gives 10200 × 100 / 1200 = 850.
constexpr uint32_t kLine = 850; /* gray, 100 dpi, 8.5 inches */

class ReadPadTest : public ReadTest
{
protected:
    // Clearing both overscans keeps the side at exactly the engine's lines. Reserved2Byte0 turns
    // padding of short sides on or off. ScanLines is the pad length, which also cuts a longer side
    // even with the flag off.
    void ArmPad(DWORD padLines, bool padFlag)
    {
        driver_->m_bPadEnabled = true;
        Set(1).overscanLeading = 0;
        Set(1).overscanTrailing = 0;
        Set(1).window.set(WD::Reserved2Byte0, BYTE {padFlag ? BYTE {1} : BYTE {0}});
        Set(1).window.set(Ext::ScanLines, padLines);
    }

    /* The byte a gray front side is padded with: the mean of the raster's first line, or the
     * reference level without a raster. */
    uint8_t FrontFill() const
    {
        // Only the raster's first line is averaged, or less if the raster is shorter: a 1700-byte
        // raster averages its first 850 bytes.
        const DWORD size = std::min<DWORD>(driver_->m_dwBackgroundSize, kLine);
        // With no raster or an empty one, the front level is used, which also keeps the division
        // below from dividing by zero.
        if (!driver_->m_pBackground || size == 0)
            return driver_->m_Job.m_abyFrontLevel[0];
        // At most 850 × 255 = 216750, well inside unsigned.
        unsigned sum = 0;
        for (DWORD i = 0; i < size; ++i)
            sum += driver_->m_pBackground[i];
        // Integer division truncates the mean toward zero.
        return static_cast<uint8_t>(sum / size);
    }

    /* The side the engine's pattern gives, then lines of the fill byte up to `total`. */
    std::vector<uint8_t> PaddedSide(uint32_t page, uint32_t engineLines, uint32_t total,
                                    uint8_t fill) const
    {
        // resize appends (total − engineLines) lines of fill: 1000 engine lines padded to 1100 add
        // 85000 fill bytes.
        std::vector<uint8_t> side = ExpectedSide(page, false, engineLines);
        side.resize(size_t {total} * kLine, fill);
        return side;
    }
};

TEST_F(ReadPadTest, AShortSideIsPaddedWithBackgroundAndEndsWithTheLastPadPiece)
{
    struct Case {
        const char *name;
        DWORD block;
    };
    // 100 lines divide the 1000-line side evenly, so one piece ends exactly at the engine's end.
    // 850 × 37 + 11 is not line-aligned, so one piece holds both engine bytes and pad bytes.
    const Case cases[] = {
        {"pieces that end with the engine's side", kLine * 100},
        {"pieces across the engine's end", kLine * 37 + 11},
        {"one large piece", kReadLargeBlock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Re-armed on every case because each case runs a fresh job.
        ArmPad(1100, true);
        sim::Sheet sheet;
        sheet.frontLines = 1000;
        bed_.engine().loadSheets({sheet});
        lastBoundary_ = LLD_BOUNDARY_JOB;
        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, c.block);
        ASSERT_EQ(run.result, 0u);
        ASSERT_EQ(run.sides.size(), 1u);
        // Taken after the read, from whatever raster the driver holds by then.
        const uint8_t fill = FrontFill();
        // The engine's page count grows across cases, so the expected pattern must use the page it
        // just scanned.
        const uint32_t page = bed_.engine().state().pagesScanned;
        const std::vector<uint8_t> expected = PaddedSide(page, 1000, 1100, fill);
        EXPECT_TRUE(run.sides[0].bytes == expected)
            << run.sides[0].bytes.size() << " bytes, first difference at "
            << std::mismatch(run.sides[0].bytes.begin(), run.sides[0].bytes.end(), expected.begin(),
                             expected.end())
                    .first
                - run.sides[0].bytes.begin();
        // Each piece carries data; only the last one carries the job boundary, so the side's end
        // comes with the final pad bytes.
        for (size_t i = 0; i < run.pieces.size(); ++i) {
            EXPECT_FALSE(run.pieces[i].data.empty()) << "piece " << i;
            EXPECT_EQ(run.pieces[i].boundary,
                      i + 1 == run.pieces.size() ? LLD_BOUNDARY_JOB : LLD_BOUNDARY_DATA);
        }
        EXPECT_EQ(driver_->m_Job.m_bPadActive, false);
    }
}

/* The engine's image READs serve `side` (gray lines) and end it with the end-of-side sense. */
void ServeSide(sim::Engine &engine, std::vector<uint8_t> side)
{
    // The lambda is not mutable and gets copied into the handler, so the read position lives in a
    // shared counter that persists between calls.
    auto served = std::make_shared<size_t>(0);
    engine.setHandler(
        sim::opcode::kReadNew, sim::dtc::kImage,
        [served, side = std::move(side)](const sim::Command &command, std::span<const uint8_t>) {
            // Clamped to what is left; after the side is fully served, further READs return no
            // bytes.
            const size_t n = std::min<size_t>(command.length, side.size() - *served);
            sim::Reply reply;
            reply.data.assign(side.begin() + static_cast<long>(*served),
                              side.begin() + static_cast<long>(*served + n));
            *served += n;
            // The READ that serves the last byte also returns status 2 and a sense whose
            // information field holds this reply's byte count.
            if (*served == side.size()) {
                reply.status = 2;
                reply.sense = sim::makeSense(3, 0x80, 0x04);
                reply.sense->information = static_cast<uint32_t>(n);
            }
            return reply;
        });
}

TEST_F(ReadPadTest, TrailingBackgroundIsTrimmedFromTheSidesLastPiece)
{
    struct Case {
        const char *name;
        DWORD block;
        uint32_t deliveredLines;
        bool emptyLastPiece;
    };
    // 100-line blocks (85000 bytes) take the whole 60-line side in one READ, so its 40 trailing
    // lines are trimmed. With 30-line blocks, the first piece already holds 10 background lines;
    // the second READ is all background and comes back empty.
    const Case cases[] = {
        {"the side in one piece loses its 40 background lines", kLine * 100, 20, false},
        {"background delivered before the last piece stays", kLine * 30, 30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ArmPad(0, false);
        // Marking the background as known means no background scan uses up the served READs.
        BackgroundKnown();
        driver_->m_Job.m_abyFrontLevel[0] = 0xE0;
        // 20 lines of image, then 40 lines at 0xE4, close to the 0xE0 front level.
        std::vector<uint8_t> side(size_t {20} * kLine, 0x00);
        side.resize(size_t {60} * kLine, 0xE4);
        ServeSide(bed_.engine(), side);
        // One page per job, since ServeSide serves only a single side.
        Set(1).window.set(WD::PagesPerJob, BYTE {1});
        lastBoundary_ = LLD_BOUNDARY_JOB;
        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, c.block);
        ASSERT_EQ(run.result, 0u);
        ASSERT_EQ(run.sides.size(), 1u);
        EXPECT_TRUE(
            run.sides[0].bytes
            == std::vector<uint8_t>(side.begin(), side.begin() + c.deliveredLines * long {kLine}))
            << run.sides[0].bytes.size();
        EXPECT_EQ(run.pieces.back().data.empty(), c.emptyLastPiece);
    }
}

TEST_F(ReadPadTest, TheFillByteComesFromTheBytesTheRasterHolds)
{
    struct Case {
        const char *name;
        bool back;
        size_t rasterBytes; /* 0: no raster */
        uint8_t fill;
    };
    /* A duplex gray window: the back line follows the front line's 850 bytes. */
    const Case cases[] = {
        {"front line", false, 2 * kLine, 0x40},
        {"back line", true, 2 * kLine, 0x80},
        {"back line cut short by the raster", true, 2 * kLine - 100, 0x80},
        {"no back line in the raster: the back level", true, kLine, 0x33},
        {"no raster: the front level", false, 0, 0x22},
    };
    SetJob({true, true, kGray, 100, 0});
    // The back line is taken at this offset into the raster.
    driver_->m_Job.setBytesPerLine(kLine);
    driver_->m_Job.m_abyFrontLevel[0] = 0x22;
    driver_->m_Job.m_abyBackLevel[0] = 0x33;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> raster(2 * kLine, 0x40);
        std::fill(raster.begin() + kLine, raster.end(), 0x80);
        // Case three leaves 750 bytes of back line, and their mean is still 0x80. Case four holds
        // no back bytes, so the back level is used.
        driver_->m_pBackground.reset(c.rasterBytes ? new BYTE[c.rasterBytes] : nullptr);
        if (c.rasterBytes)
            std::copy_n(raster.begin(), c.rasterBytes, driver_->m_pBackground.get());
        driver_->m_dwBackgroundSize = static_cast<DWORD>(c.rasterBytes);
        driver_->m_Job.m_bBackSide = c.back;
        // Pre-filled with 0x99 so that any byte left unwritten shows up.
        std::vector<BYTE> piece(3 * kLine, 0x99);
        EXPECT_EQ(driver_->FillWithBackground(piece.data(), static_cast<DWORD>(piece.size())), 0u);
        EXPECT_EQ(piece, std::vector<BYTE>(piece.size(), c.fill));
    }
}

TEST_F(ReadPadTest, APadLengthShorterThanTheSideCutsIt)
{
    // Flag off and pad length 300: the side is still cut to 300 lines.
    ArmPad(300, false);
    bed_.engine().loadSheets({sim::Sheet {}});
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, kLine * 64);
    ASSERT_EQ(run.result, 0u);
    ASSERT_EQ(run.sides.size(), 1u);
    EXPECT_TRUE(run.sides[0].bytes == ExpectedSide(run.sides[0].page, false, 300))
        << run.sides[0].bytes.size() << " bytes";
}

TEST_F(ReadPadTest, WithoutThePadFlagAShortSideStaysShort)
{
    // Flag off: the 500-line side is not raised to 1100 lines.
    ArmPad(1100, false);
    sim::Sheet sheet;
    sheet.frontLines = 500;
    bed_.engine().loadSheets({sheet});
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(run.result, 0u);
    ASSERT_EQ(run.sides.size(), 1u);
    EXPECT_TRUE(run.sides[0].bytes == ExpectedSide(run.sides[0].page, false, 500));
}

TEST_F(ReadPadTest, LineArtIsPaddedWithWholeBytes)
{
    SetJob({true, false, kLineArt, 100, 0});
    ArmPad(200, true);
    sim::Sheet sheet;
    sheet.frontLines = 150;
    bed_.engine().loadSheets({sheet});
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(run.result, 0u);
    ASSERT_EQ(run.sides.size(), 1u);
    const size_t line = run.sides[0].bytes.size() / 200;
    ASSERT_EQ(run.sides[0].bytes.size(), line * 200);
    for (size_t at = line * 150; at < run.sides[0].bytes.size(); ++at)
        ASSERT_TRUE(run.sides[0].bytes[at] == 0x00 || run.sides[0].bytes[at] == 0xFF) << at;
}

} // namespace
} // namespace scanlld::test
