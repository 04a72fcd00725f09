/*
 * An image READ that delivers fewer bytes than it asked, or than its end-of-side sense says,
 * on raw and JPEG sides, simplex and in both duplex orders: the job fails with the engine's
 * communication error and no byte of the short READ goes out; every piece delivered before it
 * is the engine's pattern, the sheet is given back, and the next job scans whole.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/driver/tests/scan/read_fixture.h"

namespace scanlld::test {
namespace {

constexpr uint32_t kSheetLines = 20;
/* Fewer bytes than any READ of these jobs asks, more than none. */
constexpr uint32_t kShortBytes = 100;

class ReadShortTest : public ReadTest
{
protected:
    /* The n-th image READ from now on delivers kShortBytes. */
    void ShortenImageRead(uint32_t n)
    {
        sim::InjectionRule rule;
        rule.opcode = sim::opcode::kReadNew;
        rule.dataType = sim::dtc::kImage;
        rule.occurrence = n;
        rule.action.kind = sim::Action::Kind::ShortData;
        rule.action.phase = sim::Phase::Data;
        rule.action.value = kShortBytes;
        bed_.engine().addRule(rule);
    }

    /* The raw bytes of a side the engine sent for its page so far are its pattern's start. */
    void ExpectPatternStart(const SideImage &side, uint32_t enginePage)
    {
        const std::vector<uint8_t> whole = ExpectedSide(enginePage, side.back, kSheetLines);
        ASSERT_LE(side.bytes.size(), whole.size());
        EXPECT_TRUE(std::equal(side.bytes.begin(), side.bytes.end(), whole.begin()))
            << (side.back ? "back" : "front") << ", " << side.bytes.size() << " bytes";
    }
};

TEST_F(ReadShortTest, AShortReadFailsTheJobAndDeliversNoneOfIt)
{
    struct Case {
        const char *name;
        JobSettings job;
        uint8_t duplexMode;
        DWORD block;
        uint32_t shortRead; /* the job's image READ that comes short, from 1 */
    };
    const JobSettings raw {};
    const JobSettings rawDuplex {true, true, kGray, 100, 0};
    const JobSettings colourDuplex {true, true, kColour, 100, 0};
    const JobSettings jpeg {true, false, kGray, 100, 80};
    const JobSettings jpegDuplex {true, true, kGray, 100, 80};
    /* Raw gray lines of 850 bytes: a block of ten lines takes a side of 20 in two READs, the
     * second ending the side; a duplex block of 4000 bytes takes four lines of a side. */
    const Case cases[] = {
        {"raw, within the side", raw, 0, 850 * 10, 1},
        {"raw, the READ that ends the side", raw, 0, 850 * 10, 2},
        {"raw duplex alternating, the back side", rawDuplex, 0, 4000, 4},
        {"raw duplex side after side, the back side", rawDuplex, 5, 4000, 7},
        {"colour duplex alternating, mode 7", colourDuplex, 7, 20000, 3},
        {"JPEG", jpeg, 0, 4096, 1},
        {"JPEG duplex alternating, the back side", jpegDuplex, 0, 4096, 2},
        {"JPEG duplex side after side", jpegDuplex, 5, 4096, 1},
    };
    uint32_t enginePage = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.job.duplex)
            UseDuplexSettings();
        SetJob(c.job);
        if (c.job.jpegQuality)
            Set(1).window.set(WD::CompressArg, BYTE {0});
        SetSideLines(kSheetLines);
        bed_.engine().editState([&](sim::ScannerState &state) { state.duplexMode = c.duplexMode; });
        bed_.engine().loadSheets({Lines(kSheetLines), Lines(kSheetLines)});
        ShortenImageRead(c.shortRead);
        lastBoundary_ = LLD_BOUNDARY_JOB;

        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, c.block);
        EXPECT_EQ(run.result, DWORD {SR_ERR_COMMUNICATION}) << bed_.engine().commandLogText();
        ASSERT_FALSE(run.pieces.empty());
        EXPECT_EQ(run.pieces.back().boundary, LLD_BOUNDARY_JOB);
        EXPECT_TRUE(run.pieces.back().data.empty());
        EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});
        EXPECT_FALSE(bed_.engine().state().pageOpen) << "the sheet is given back";
        if (!c.job.jpegQuality) {
            for (const SideImage &side : run.sides)
                ExpectPatternStart(side, enginePage);
        }

        /* The next job takes the next sheet, whole. */
        lastBoundary_ = LLD_BOUNDARY_JOB;
        Set(1).window.set(WD::PagesPerJob, BYTE {1});
        const ReadRun next = ReadUntil(LLD_BOUNDARY_JOB, c.block);
        ASSERT_EQ(next.result, 0u);
        ASSERT_EQ(next.sides.size(), c.job.duplex ? 2u : 1u);
        if (!c.job.jpegQuality) {
            for (const SideImage &side : next.sides)
                EXPECT_TRUE(side.bytes == ExpectedSide(enginePage + 1, side.back, kSheetLines));
        }
        enginePage += 2;
        bed_.engine().clearRules();
        bed_.engine().loadSheets({});
    }
}

} // namespace
} // namespace scanlld::test
