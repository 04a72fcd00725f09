/*
 * The line-length probe of a cropped or straightened duplex page: each side's first piece
 * asks the engine for that side's line length, and in the transfer modes that alternate the
 * sides per READ the probe's piece holds lines of its own side only.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/driver/tests/scan/read_fixture.h"

namespace scanlld::test {
namespace {

/* Inquiry byte 160: the engine takes the image-processing block, with its crop switch. */
constexpr RecordField<BYTE> kImageProcessingInquiry {160};

using ReadProbeTest = ReadTest;

TEST_F(ReadProbeTest, EachSideOfACroppedDuplexPageHoldsItsOwnLines)
{
    struct Case {
        const char *name;
        BYTE imageComp;
        uint8_t duplexMode;
        DWORD block;
    };
    const Case cases[] = {
        {"gray, alternating per READ (mode 0)", kGray, 0, 4000},
        {"colour, alternating per READ (mode 7)", kColour, 7, 20000},
        {"gray, side after side (mode 5)", kGray, 5, 4000},
    };
    const std::vector<sim::Sheet> sheets {Lines(20, 20), Lines(20, 12), Lines(9, 20)};
    SetInquiry(kImageProcessingInquiry, 1);
    UseDuplexSettings();
    uint32_t enginePage = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetJob({true, true, c.imageComp, 100, 0});
        SetSideLines(20);
        Set(1).window.set(WindowDescriptor::Ext::CropStraighten, BYTE {1});
        bed_.engine().editState([&](sim::ScannerState &state) { state.duplexMode = c.duplexMode; });
        bed_.engine().loadSheets(sheets);
        lastBoundary_ = LLD_BOUNDARY_JOB;

        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, c.block);
        ASSERT_EQ(run.result, 0u) << bed_.engine().commandLogText();
        ASSERT_EQ(run.sides.size(), 2 * sheets.size());
        for (const SideImage &side : run.sides) {
            SCOPED_TRACE("page " + std::to_string(side.page) + (side.back ? " back" : " front"));
            const sim::Sheet &sheet = sheets[side.page - 1];
            const uint32_t lines = side.back ? sheet.backLines : sheet.frontLines;
            EXPECT_TRUE(side.bytes == ExpectedSide(enginePage + side.page - 1, side.back, lines))
                << side.bytes.size() << " bytes";
        }
        enginePage += static_cast<uint32_t>(sheets.size());
    }
}

} // namespace
} // namespace scanlld::test
