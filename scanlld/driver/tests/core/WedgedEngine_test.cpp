/*
 * The driver against an engine that is alive but answers nothing: scansim in a process of its
 * own, stopped (SIGSTOP) while the driver works. Commands end with the time-out code within
 * the driver's own time-outs, the close returns, and once the engine runs again (SIGCONT) the
 * next call works.
 */
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/oleaut/bstr.h"

#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/result/LLDError.h"
#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;
using scanlld::test::LockWithWait;
using scanlld::test::TestScannerLLD;
using scanlld::test::WaitUntil;
using scanstack::test::ChildProcess;

const std::string kInstance = "wedged";

class WedgedEngine : public ::testing::Test
{
protected:
    void TearDown() override
    {
        daemon_.kill(SIGCONT);
        daemon_.kill(SIGTERM);
        EXPECT_EQ(daemon_.wait(60s), 0);
    }

    /* Stops the daemon; true once all its threads have stopped. */
    bool stopDaemon()
    {
        daemon_.kill(SIGSTOP);
        int status = 0;
        return waitpid(daemon_.pid(), &status, WUNTRACED) == daemon_.pid() && WIFSTOPPED(status);
    }

    /* The daemon's device path once it is plugged in; empty when it never is. */
    static std::u16string devicePath()
    {
        std::u16string path;
        WaitUntil([&] {
            for (const auto &entry : platform::device::presentDevices()) {
                if (entry.instance == "SIM&" + kInstance)
                    path = platform::device::interfacePath(entry);
            }
            return !path.empty();
        });
        return path;
    }

    /* A driver object on the daemon's scanner with the test waits, opened and locked. */
    static std::unique_ptr<TestScannerLLD> openDriver(const std::u16string &path)
    {
        auto driver = std::make_unique<TestScannerLLD>(path);
        driver->m_SorrelScanner.SetNewProtocol(1);
        driver->m_ulTimeout = 500;
        driver->m_ulButtonThreadWait = 2000;
        EXPECT_EQ(driver->OpenScanner(), 0u);
        EXPECT_EQ(LockWithWait(*driver, 0), 0u);
        return driver;
    }

    ChildProcess daemon_ {"scansim", {"--instance", kInstance}};
};

TEST_F(WedgedEngine, CommandsTimeOutAndTheNextCallWorksOnceItRuns)
{
    const std::u16string path = devicePath();
    ASSERT_FALSE(path.empty());
    auto driver = openDriver(path);
    BYTE media = 0xFF;
    ASSERT_EQ(driver->MediaCheck(&media), 0u);

    ASSERT_TRUE(stopDaemon());
    /* Each command gives up after its time-out, the second as the first. */
    EXPECT_EQ(driver->MediaCheck(&media), DWORD {LLD_ERR_TIMEOUT});
    EXPECT_EQ(driver->MediaCheck(&media), DWORD {LLD_ERR_TIMEOUT});
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);

    daemon_.kill(SIGCONT);
    EXPECT_EQ(driver->MediaCheck(&media), 0u);
    EXPECT_EQ(driver->GetStatus(), LLD_STATUS_LOCKED);
}

/* A Read whose engine stops answering ends with the time-out, and its clean-up of the job
 * (the releases of the page and the unit) does not wait the release time-out for each command
 * again: with a release time-out of ten minutes the call still returns while the engine is
 * stopped. The short waits end with that call. */
TEST_F(WedgedEngine, TheCleanUpOfAReadThatTimedOutSpendsNoFullTimeOuts)
{
    const std::u16string path = devicePath();
    ASSERT_FALSE(path.empty());
    auto driver = openDriver(path);
    driver->m_ulReleaseTimeout = 600000;
    std::vector<BYTE> block(64 * 1024);
    auto readPiece = [&] {
        SIZE_T size = block.size();
        BSTR meta = nullptr;
        DWORD boundary = LLD_BOUNDARY_JOB;
        const DWORD result = driver->Read(block.data(), &size, &meta, &boundary);
        SysFreeString(meta);
        return result;
    };
    /* The job's first pieces, a header piece of the driver's own first, up to the first
     * piece read from the engine. */
    for (int piece = 0; piece < 3 && driver->m_ulStatus != LLD_STATUS_SCANNING; ++piece)
        ASSERT_EQ(readPiece(), 0u);
    ASSERT_EQ(driver->m_ulStatus, LLD_STATUS_SCANNING);

    ASSERT_TRUE(stopDaemon());
    auto read = std::async(std::launch::async, readPiece);
    EXPECT_EQ(read.wait_for(120s), std::future_status::ready) << "the read waits on";
    daemon_.kill(SIGCONT);
    EXPECT_EQ(read.get(), DWORD {LLD_ERR_TIMEOUT});
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);
    EXPECT_FALSE(driver->m_SorrelScanner.EngineSilent());

    BYTE media = 0xFF;
    EXPECT_EQ(driver->MediaCheck(&media), 0u);
}

/* Closing the driver (its command handle, the buttons thread's pending interrupt read) while
 * the engine is stopped returns; a new driver works once the engine runs again. */
TEST_F(WedgedEngine, CloseReturnsWhileTheEngineIsStopped)
{
    const std::u16string path = devicePath();
    ASSERT_FALSE(path.empty());
    auto driver = openDriver(path);
    ASSERT_TRUE(stopDaemon());
    driver->UnlockScanner();
    driver->CloseScanner();
    driver.reset();

    daemon_.kill(SIGCONT);
    driver = openDriver(path);
    BYTE media = 0xFF;
    EXPECT_EQ(driver->MediaCheck(&media), 0u);
}

} // namespace
