/*
 * Exclusive use across processes: a second process (scanlld_driver_helper) opens and locks
 * the scanner; this process's open then waits and is refused, unless this process has read
 * the scanner's configuration before: then it opens from its caches without a command.
 */
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "scanlld/driver/ButtonsThread.h"
#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/result/LLDError.h"
#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;
using scanlld::test::DriverTestBed;
using scanlld::test::LockWithWait;
using scanlld::test::ScannerHeldElsewhere;

TEST(TwoProcesses, OpenWaitsForTheOtherProcessThenIsRefused)
{
    DriverTestBed bed;
    ScannerHeldElsewhere helper(bed.path());
    ASSERT_TRUE(helper.holds());

    auto driver = bed.makeDriver();
    /* The open's wait for the semaphore (m_ulTimeout) passes, then it is refused. */
    EXPECT_EQ(driver->OpenScanner(), 0x8008u);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_CLOSED);
    EXPECT_FALSE(driver->m_ScannerDevice.IsOpen());
    EXPECT_FALSE(IsButtonsThreadRunning()) << "the helper holds the device's right";

    EXPECT_EQ(helper.stop(), 0);
    EXPECT_EQ(driver->OpenScanner(), 0u) << "free again once the helper is gone";
}

TEST(TwoProcesses, ProcessWithTheConfigurationOpensFromItsCaches)
{
    DriverTestBed bed;
    {
        auto first = bed.makeDriver();
        ASSERT_EQ(first->OpenScanner(), 0u);
        ASSERT_EQ(first->CloseScanner(), 0u);
    }
    ScannerHeldElsewhere helper(bed.path());
    ASSERT_TRUE(helper.holds());

    bed.engine().clearCommandLog();
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
    EXPECT_EQ(driver->m_strFirmwareVersion, u"1.00");
    EXPECT_EQ(driver->m_strSerialNumber, u"ds0a1b2c3d");
    /* The lock itself is still the other process's. */
    EXPECT_EQ(LockWithWait(*driver, 50), 0x8008u);
    EXPECT_EQ(driver->CloseScanner(), 0u);
    EXPECT_TRUE(bed.opcodes().empty()) << bed.engine().commandLogText();

    EXPECT_EQ(helper.stop(), 0);
}

} // namespace
