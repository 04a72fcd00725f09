/*
 * An arrival of the scanner's own device while a client holds it (a replug or a resume
 * announces it so) comes at every piece of a two-page job in turn: the job goes on with its
 * device file, both pages come whole, the engine drops no sheet, and the file is reopened
 * with a drain at the first device-bound code once the job is over. An arrival that comes
 * while the object is being locked, after the lock's code looked at the file, leaves the job
 * an open file all the same.
 */
#include <functional>
#include <future>
#include <string>
#include <utility>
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

/* The model's object whose lock, once armed, runs a call inside it: after the dispatch has
 * looked at the device file, before the object is locked. */
class ArrivalInLockLLD : public ScanLLD
{
public:
    using ScanLLD::ScanLLD;

    std::function<void()> duringLock;

    bool AcquireOldLLDSyncObject(DWORD dwMilliseconds) override
    {
        if (auto hook = std::exchange(duringLock, nullptr))
            hook();
        return ScanLLD::AcquireOldLLDSyncObject(dwMilliseconds);
    }
};

class ArrivalDuringLockTest : public ReadTest
{
protected:
    ArrivalDuringLockTest()
    {
        auto driver = bed_.makeDriver<ArrivalInLockLLD>();
        locking_ = driver.get();
        driver_ = std::move(driver);
    }

    ArrivalInLockLLD *locking_ = nullptr;
};

/* The HAL's arrival comes on its own thread while the object is still open only: it closes the
 * file the lock's code found open. The job read after the lock still has its file. */
TEST_F(ArrivalDuringLockTest, TheJobAfterTheLockReadsTheSheetWhole)
{
    ASSERT_EQ(driver_->UnlockScanner(), 0u);
    bed_.engine().loadSheets({Lines(20)});
    DWORD arrival = ~0u;
    locking_->duringLock = [&] {
        arrival = std::async(std::launch::async, [&] {
                      return SendSessionEvent(*driver_, LLD_SESSION_DEVICE_ARRIVAL);
                  }).get();
    };
    DWORD wait = 0;
    ASSERT_EQ(driver_->DoControlCode(LLD_CC_LOCK_SCANNER, nullptr, nullptr, &wait, sizeof wait,
                                     nullptr, nullptr),
              0u);
    EXPECT_EQ(arrival, 0u);

    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(run.result, 0u) << "the device is present";
    ASSERT_EQ(run.sides.size(), 1u);
    EXPECT_TRUE(run.sides[0].bytes == ExpectedSide(1, false, 20));
    EXPECT_EQ(bed_.engine().violations(), 0u);
}

} // namespace
} // namespace scanlld::test
