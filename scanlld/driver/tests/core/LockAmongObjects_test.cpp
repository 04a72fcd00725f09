/*
 * Driver objects of one process taking turns with the lock, each on a thread of its own, as
 * the HAL's clients do. Each lock takes the semaphore and then the older driver's event,
 * whose held flag is the process's; an unlock gives both back. However the turns interleave,
 * the event is never left taken with nobody holding it: every lock is had in its wait, and
 * at the end each object takes the lock at once.
 */
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/driver/tests/support/DriverTestBed.h"

namespace {

using scanlld::test::DriverTestBed;
using scanlld::test::LockWithWait;
using scanlld::test::TestScannerLLD;

constexpr int kObjects = 4;
constexpr int kTurns = 200;
/* Far above a turn of the others; a lost event makes every later lock wait it out. */
constexpr DWORD kLockWaitMs = 5000;

TEST(LockAmongObjects, TurnsOnThreadsSideBySideNeverLoseTheOlderDriversEvent)
{
    DriverTestBed bed;
    std::vector<std::unique_ptr<TestScannerLLD>> drivers;
    for (int i = 0; i < kObjects; ++i) {
        drivers.push_back(bed.makeDriver());
        ASSERT_EQ(drivers.back()->OpenScanner(), 0u);
    }

    std::atomic<int> refused = 0;
    std::vector<std::thread> threads;
    for (auto &driver : drivers)
        threads.emplace_back([&refused, &driver] {
            for (int turn = 0; turn < kTurns; ++turn) {
                if (LockWithWait(*driver, kLockWaitMs) != 0) {
                    ++refused; /* the rest would wait the same */
                    return;
                }
                driver->UnlockScanner();
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(refused.load(), 0);

    for (auto &driver : drivers) {
        EXPECT_EQ(LockWithWait(*driver, 0), 0u) << "the lock is free";
        driver->UnlockScanner();
        EXPECT_EQ(driver->CloseScanner(), 0u);
    }
}

} // namespace
