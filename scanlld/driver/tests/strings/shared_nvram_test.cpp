/*
 * The process's NVRAM copy under two driver objects whose calls interleave, as objects of one
 * process do on threads of their own: a counter reset of the locked object, a power-time
 * change of an open one that must take the lock, and an open from the copies. Each call
 * changes, sends and stores only what it means to, so the scanner and the copy agree on
 * every field afterwards. The interleavings are fixed by hooks inside the objects' calls.
 */
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"
#include "platform/text/wformat.h"

#include "scanlld/driver/tests/strings/StringsTestSupport.h"

namespace scanlld::test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kJamCountOffset = 81;
constexpr WORD kScannerSleep = 15; /* the simulated scanner's power-saving time */

/* An object that runs a call at points inside its own calls. */
class HookedLLD : public StringsTestLLD
{
public:
    using StringsTestLLD::StringsTestLLD;

    std::function<void()> beforeLock;
    /* Inside a counter reset, once the information was read. */
    std::function<void()> afterInfoRead;
    /* Inside the open, once the configuration has its records. */
    std::function<void()> duringConfiguration;

    DWORD LockScanner(PVOID pIn, SIZE_T stSizeIn) override
    {
        run(beforeLock);
        return StringsTestLLD::LockScanner(pIn, stSizeIn);
    }
    DWORD GetScannerInfoString(BSTR *pstrOut) override
    {
        DWORD result = StringsTestLLD::GetScannerInfoString(pstrOut);
        run(afterInfoRead);
        return result;
    }
    bool CanUpdateFirmware() override
    {
        run(duringConfiguration);
        return StringsTestLLD::CanUpdateFirmware();
    }

private:
    static void run(std::function<void()> &hook)
    {
        if (auto once = std::exchange(hook, nullptr))
            once();
    }
};

DWORD resetJamCount(CZBRSorrelLLD &driver, DWORD value)
{
    platform::UniqueBstr path(SysAllocString(u"/ZBRScanner/ADFJamCount"));
    return driver.ResetScannerCounter(&value, sizeof value, path.get());
}

DWORD setSleepTime(CZBRSorrelLLD &driver, const char16_t *minutes)
{
    platform::UniqueBstr document(SysAllocString(
        platform::formatWide(u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>%s"
                             u"</Value></Range></SleepTimeout></HardwareSettings></Scanner>",
                             minutes)
            .c_str()));
    return driver.SetScannerCurrentString(document.get());
}

class SharedNvramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        locked = bed.makeDriver<HookedLLD>();
        other = bed.makeDriver<HookedLLD>();
        ASSERT_EQ(locked->OpenScanner(), 0u);
        ASSERT_EQ(other->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*locked, 0), 0u);
    }

    /* The copy and the scanner hold the same sleep time and jam count. */
    void ExpectCopyAgreesWithScanner(WORD sleep, DWORD jams)
    {
        EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), sleep);
        EXPECT_EQ(engineNvram16(bed.engine(), sim::nvram::kPowerSavingTime), sleep);
        EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::JamCount), jams);
        EXPECT_EQ(engineNvram32(bed.engine(), kJamCountOffset), jams);
    }

    DriverTestBed bed;
    std::unique_ptr<HookedLLD> locked;
    std::unique_ptr<HookedLLD> other;
};

/* The open object's sleep-time change can't take the lock and is rolled back; a counter reset
 * stored while it waited stays in the copy. */
TEST_F(SharedNvramTest, AFailedSettingsChangePutsBackOnlyItsOwnTime)
{
    other->beforeLock = [&] { EXPECT_EQ(resetJamCount(*locked, 7), 0u); };
    EXPECT_EQ(setSleepTime(*other, u"30"), DWORD {LLD_ERR_IN_USE});
    ExpectCopyAgreesWithScanner(kScannerSleep, 7);
}

/* A counter reset comes between the open object's settings change and its send: the reset
 * writes the record it read with its one counter changed, never the other's time, which the
 * scanner has not taken. */
TEST_F(SharedNvramTest, ACounterResetSendsNoTimeAnotherObjectHasNotSent)
{
    std::promise<void> changeMerged;
    std::promise<void> resetDone;
    std::shared_future<void> resetDoneFuture = resetDone.get_future().share();
    other->beforeLock = [&] {
        changeMerged.set_value();
        resetDoneFuture.wait_for(30s);
    };
    std::future<DWORD> change;
    locked->afterInfoRead = [&] {
        change = std::async(std::launch::async, [&] { return setSleepTime(*other, u"30"); });
        EXPECT_EQ(changeMerged.get_future().wait_for(30s), std::future_status::ready);
    };
    EXPECT_EQ(resetJamCount(*locked, 7), 0u);
    resetDone.set_value();
    ASSERT_TRUE(change.valid());
    ASSERT_EQ(change.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(change.get(), DWORD {LLD_ERR_IN_USE});
    ExpectCopyAgreesWithScanner(kScannerSleep, 7);
}

/* An object opening without the semaphore takes its records from the copies; a counter reset
 * stored meanwhile stays. */
TEST_F(SharedNvramTest, AnOpenFromTheCopiesKeepsWhatWasStoredMeanwhile)
{
    auto opening = bed.makeDriver<HookedLLD>();
    opening->m_ulTimeout = 0; /* the locked object holds the semaphore */
    opening->duringConfiguration = [&] { EXPECT_EQ(resetJamCount(*locked, 9), 0u); };
    ASSERT_EQ(opening->OpenScanner(), 0u);
    ExpectCopyAgreesWithScanner(kScannerSleep, 9);
}

} // namespace
} // namespace scanlld::test
