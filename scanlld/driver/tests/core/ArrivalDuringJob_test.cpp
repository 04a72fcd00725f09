/*
 * An arrival of the scanner's own device while a client holds it (a replug or a resume
 * announces it so) comes at every piece of a two-page job in turn: the job goes on with its
 * device file, both pages come whole, the engine drops no sheet, and the file is reopened
 * with a drain at the first device-bound code once the job is over.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/driver/tests/scan/read_fixture.h"

namespace scanlld::test {
namespace {

class ArrivalDuringJobTest : public ReadTest
{
protected:
    static constexpr DWORD kBlock = 850 * 8;

    void LoadTwoSheets()
    {
        sim::Sheet sheet;
        sheet.frontLines = 20;
        bed_.engine().loadSheets({sheet, sheet});
        bed_.engine().editState([](sim::ScannerState &state) { state.ledger.clear(); });
    }

    /* The job's bytes, with the arrival sent before piece `at` (none when past the end). */
    std::vector<uint8_t> JobWithArrivalAt(size_t at, size_t &pieces)
    {
        std::vector<uint8_t> bytes;
        pieces = 0;
        for (;;) {
            if (pieces == at) {
                EXPECT_EQ(SendSessionEvent(*driver_, LLD_SESSION_DEVICE_ARRIVAL), 0u);
            }
            const Piece piece = ReadOnce(kBlock);
            ++pieces;
            EXPECT_EQ(piece.result, 0u) << "piece " << pieces;
            if (piece.result != 0)
                return bytes;
            bytes.insert(bytes.end(), piece.data.begin(), piece.data.end());
            if (piece.boundary == LLD_BOUNDARY_JOB || pieces > 1000)
                return bytes;
        }
    }
};

TEST_F(ArrivalDuringJobTest, TheJobKeepsItsDeviceFileAndEverySheet)
{
    LoadTwoSheets();
    size_t pieces = 0;
    const std::vector<uint8_t> clean = JobWithArrivalAt(SIZE_MAX, pieces);
    ASSERT_FALSE(clean.empty());
    const size_t total = pieces;

    for (size_t at = 0; at < total; ++at) {
        SCOPED_TRACE("arrival before piece " + std::to_string(at));
        LoadTwoSheets();
        /* The pattern moves with the engine's page count: the sizes tell a whole job. */
        EXPECT_EQ(JobWithArrivalAt(at, pieces).size(), clean.size());
        EXPECT_TRUE(driver_->m_ScannerDevice.IsOpen());
        for (const sim::SheetRecord &sheet : bed_.engine().state().ledger)
            EXPECT_EQ(sheet.fate, sim::SheetFate::Scanned) << sim::sheetRecordText(sheet);
        EXPECT_EQ(bed_.engine().state().ledger.size(), 2u);

        /* Outside the job the next device-bound code reopens the file, and scanning works. */
        DWORD status = 0;
        SIZE_T size = sizeof status;
        EXPECT_EQ(
            driver_->DoControlCode(LLD_CC_STATUS, nullptr, nullptr, nullptr, 0, &status, &size),
            0u);
        EXPECT_TRUE(driver_->m_ScannerDevice.IsOpen());
    }
    EXPECT_EQ(bed_.engine().violations(), 0u);
}

} // namespace
} // namespace scanlld::test
