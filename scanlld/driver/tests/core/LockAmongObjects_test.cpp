/*
 * Driver objects of one process taking turns with the lock, each on a thread of its own, as
 * hosts that open several objects do. Each lock takes the semaphore and then the older
 * driver's event; an unlock gives both back. However the turns interleave, the event is never
 * left taken with nobody holding it, and an older driver polling it never gets it while one
 * of the objects holds the lock; with two scanners in the process, each one's event so.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/result/LLDError.h"

namespace {

using scanlld::test::DriverTestBed;
using scanlld::test::LockWithWait;
using scanlld::test::TestScannerLLD;

constexpr int kObjects = 4;
constexpr int kTurns = 200;
/* Far above a turn of the others; a lost event makes every later lock wait it out. */
constexpr DWORD kLockWaitMs = 5000;

/* The older driver's event of the objects' device, opened as the older driver opens it. */
platform::UniqueKernelHandle OpenOlderDriversEvent(const TestScannerLLD &driver)
{
    std::u16string name = driver.m_strOldDriverObjectName;
    for (char16_t c : driver.m_strSymbolicName)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            name += c;
    return platform::UniqueKernelHandle(
        OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str()));
}

/* The older driver's poll: a wait of 0 ms; an event it got is given back at once. */
bool OlderDriverGetsTheEvent(HANDLE event)
{
    if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0)
        return false;
    SetEvent(event);
    return true;
}

/* An object that runs a call inside its release of the older driver's event, before the
 * release itself. */
class ReleaseHookLLD : public TestScannerLLD
{
public:
    using TestScannerLLD::TestScannerLLD;

    std::function<void()> duringRelease;

    bool ReleaseOldLLDSyncObject() override
    {
        if (auto hook = std::exchange(duringRelease, nullptr))
            hook();
        return TestScannerLLD::ReleaseOldLLDSyncObject();
    }
};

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

/* On each bed's scanner, lockersPerScanner objects lock, read the counters and unlock on
 * threads of their own while one more opens and closes beside them (often without the
 * semaphore, which the others hold); an older driver polls each scanner's event all along.
 * Whenever it gets a scanner's event, no object of that scanner may be locked, and no lock
 * may wait in vain for an event lost to another object. */
void ExpectOlderDriverNeverGetsAnEventWhileLocked(const std::vector<DriverTestBed *> &beds,
                                                  int lockersPerScanner)
{
    struct Scanner {
        DriverTestBed *bed;
        std::vector<std::unique_ptr<TestScannerLLD>> drivers;
        platform::UniqueKernelHandle event;
    };
    std::vector<Scanner> scanners;
    for (DriverTestBed *bed : beds) {
        Scanner &scanner = scanners.emplace_back(Scanner {bed, {}, {}});
        for (int i = 0; i < lockersPerScanner; ++i) {
            scanner.drivers.push_back(bed->makeDriver());
            ASSERT_EQ(scanner.drivers.back()->OpenScanner(), 0u);
        }
        scanner.event = OpenOlderDriversEvent(*scanner.drivers.front());
        ASSERT_TRUE(scanner.event);
    }

    std::atomic<bool> done = false;
    std::atomic<int> gotWhileLocked = 0;
    std::thread olderDriver([&] {
        while (!done) {
            for (Scanner &scanner : scanners) {
                if (WaitForSingleObject(scanner.event.get(), 0) != WAIT_OBJECT_0)
                    continue;
                for (auto &driver : scanner.drivers)
                    if (driver->m_ulStatus >= LLD_STATUS_LOCKED)
                        ++gotWhileLocked;
                SetEvent(scanner.event.get());
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> openersAndClosers;
    for (Scanner &scanner : scanners)
        openersAndClosers.emplace_back([&done, bed = scanner.bed] {
            auto driver = bed->makeDriver();
            driver->m_ulTimeout = 0; /* without the semaphore whenever another object holds it */
            while (!done) {
                if (driver->OpenScanner() == 0)
                    driver->CloseScanner();
            }
        });
    std::atomic<int> refused = 0;
    std::vector<std::thread> lockers;
    const int turns = kTurns / (lockersPerScanner * static_cast<int>(scanners.size()));
    for (Scanner &scanner : scanners)
        for (auto &driver : scanner.drivers)
            lockers.emplace_back([&refused, &driver, turns] {
                for (int turn = 0; turn < turns; ++turn) {
                    if (LockWithWait(*driver, kLockWaitMs) != 0) {
                        ++refused;
                        return;
                    }
                    BSTR info = nullptr;
                    driver->DoControlCode(LLD_CC_INFO, nullptr, &info, nullptr, 0, nullptr,
                                          nullptr);
                    SysFreeString(info);
                    driver->UnlockScanner();
                }
            });
    for (auto &locker : lockers)
        locker.join();
    done = true;
    for (auto &thread : openersAndClosers)
        thread.join();
    olderDriver.join();

    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(gotWhileLocked.load(), 0);
    for (Scanner &scanner : scanners) {
        for (auto &driver : scanner.drivers)
            EXPECT_EQ(driver->CloseScanner(), 0u);
        EXPECT_TRUE(OlderDriverGetsTheEvent(scanner.event.get()))
            << "free once every object is closed";
    }
}

/* Four objects of one scanner, and an opener beside them. */
TEST(LockAmongObjects, OlderDriverNeverGetsTheEventWhileAnObjectIsLocked)
{
    DriverTestBed bed;
    ExpectOlderDriverNeverGetsAnEventWhileLocked({&bed}, kObjects);
}

/* Two scanners in one process, two objects of each and an opener beside each: each scanner's
 * event is held by its own objects only, and no open or close of one scanner's objects gives
 * away, or takes for good, the other's. */
TEST(LockAmongObjects, TwoScannersKeepEachTheirOlderDriversEvent)
{
    DriverTestBed first;
    DriverTestBed second(sim::Generation::New, "2");
    ASSERT_NE(first.path(), second.path());
    ExpectOlderDriverNeverGetsAnEventWhileLocked({&first, &second}, kObjects / 2);
}

/* An unlock gives the event back before the semaphore: a lock that comes in between finds the
 * scanner still in use and never takes the event from under the unlocking object. */
TEST(LockAmongObjects, ALockDuringAnUnlockLeavesTheEventHeldByTheLocker)
{
    DriverTestBed bed;
    auto unlocking = bed.makeDriver<ReleaseHookLLD>();
    auto locking = bed.makeDriver();
    ASSERT_EQ(unlocking->OpenScanner(), 0u);
    ASSERT_EQ(locking->OpenScanner(), 0u);
    platform::UniqueKernelHandle event = OpenOlderDriversEvent(*locking);
    ASSERT_TRUE(event);

    ASSERT_EQ(LockWithWait(*unlocking, 0), 0u);
    DWORD lockInBetween = 0;
    unlocking->duringRelease = [&] { lockInBetween = LockWithWait(*locking, 0); };
    ASSERT_EQ(unlocking->UnlockScanner(), 0u);
    EXPECT_EQ(lockInBetween, DWORD {LLD_ERR_IN_USE});
    if (lockInBetween != 0) {
        ASSERT_EQ(LockWithWait(*locking, 0), 0u);
    }

    EXPECT_FALSE(OlderDriverGetsTheEvent(event.get())) << "an object of the process is locked";
    EXPECT_EQ(locking->UnlockScanner(), 0u);
    EXPECT_TRUE(OlderDriverGetsTheEvent(event.get()));
}

/* An open that finds the semaphore taken opens from the caches and leaves the event alone:
 * the locked object keeps it. */
TEST(LockAmongObjects, AnOpenWithoutTheSemaphoreLeavesTheLockersEvent)
{
    DriverTestBed bed;
    auto locked = bed.makeDriver();
    ASSERT_EQ(locked->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*locked, 0), 0u);
    platform::UniqueKernelHandle event = OpenOlderDriversEvent(*locked);
    ASSERT_TRUE(event);

    auto opening = bed.makeDriver();
    opening->m_ulTimeout = 0;
    ASSERT_EQ(opening->OpenScanner(), 0u);
    EXPECT_FALSE(OlderDriverGetsTheEvent(event.get())) << "the open gave the locker's event away";
    EXPECT_EQ(opening->CloseScanner(), 0u);
    EXPECT_FALSE(OlderDriverGetsTheEvent(event.get())) << "the close gave the locker's event away";

    EXPECT_EQ(locked->UnlockScanner(), 0u);
    EXPECT_TRUE(OlderDriverGetsTheEvent(event.get()));
}

} // namespace
