/*
 * scancal.exe as the settings panel starts it, over the real road: the in-process HAL, the
 * HAL service and the simulated scanner. Exit codes reach the shell as 8 bits: -1 is 255,
 * -2 is 254.
 */
#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"
#include "platform/text/utf.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/ZBRHALCodes.h"

#include "scancal/tests/e2e/CalibrationWorld.h"
#include "tests/support/temp_world.h"

namespace {

// These are prefixes of the simulator's log lines. Each calibration step the engine runs adds one
// line with kCalibrationStep, and reading the step count adds one with kStepCountRead.
constexpr const char *kCalibrationStep = "op=0xAA type=0x0060";
constexpr const char *kStepCountRead = "op=0xA8 type=0x006F";

class ScancalProcessTest : public scancal_e2e::CalibrationWorld
{
protected:
    void SetUp() override
    {
        CalibrationWorld::SetUp();
        // The multithreaded apartment serves lockingClient's calls to the out-of-process HAL.
        // comInitialized_ makes TearDown call CoUninitialize only after a successful
        // CoInitializeEx.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        comInitialized_ = true;
    }
    void TearDown() override
    {
        if (comInitialized_)
            CoUninitialize();
        CalibrationWorld::TearDown();
    }

    /* A client of the HAL service in this process: its process id told, the scanner opened;
     * the lock's answer in *locked. */
    IZBRHAL *lockingClient(HRESULT *locked)
    {
        CLSID clsid {};
        EXPECT_EQ(CLSIDFromString(scanner_->deviceValue(u"HAL_CLSID").c_str(), &clsid), S_OK);
        IZBRHAL *hal = nullptr;
        // CLSCTX_LOCAL_SERVER creates the client in the HAL service process that the device key's
        // HAL_CLSID names, which is the same service scancal.exe uses.
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IZBRHAL,
                                   reinterpret_cast<void **>(&hal)),
                  S_OK);
        if (!hal)
            return nullptr;
        VARIANT pid;
        VariantInit(&pid);
        pid.vt = VT_UI4;
        pid.ulVal = GetCurrentProcessId();
        VARIANT none;
        VariantInit(&none);
        VARIANT out;
        VariantInit(&out);
        BSTR xml = nullptr;
        // The order is fixed: the service is told this process id, the scanner is opened, and then
        // LockScanner asks for the lock with that same id and a timeout of 5000.
        EXPECT_EQ(hal->Control(ZBRHAL_CC_SET_PROCESS_ID, nullptr, &xml, &pid, &out), S_OK);
        // Each returned XML string is freed before xml is passed again, so the second Control call
        // does not overwrite a live BSTR.
        SysFreeString(xml);
        xml = nullptr;
        EXPECT_EQ(hal->Control(ZBRHAL_CC_OPEN, nullptr, &xml, &none, &out), S_OK);
        SysFreeString(xml);
        LONG status = 0;
        *locked = hal->LockScanner(static_cast<LONG>(pid.ulVal), &status, 5000);
        // The caller owns the returned reference and must Release it, even when *locked reports a
        // failure.
        return hal;
    }

    bool comInitialized_ = false;
};

TEST_F(ScancalProcessTest, AFullCalibrationEndsWith0AndTheEngineRanEveryStep)
{
    // Three steps are set, so a whole run has to read the step count once and issue exactly three
    // calibration steps without any protocol violation.
    ASSERT_EQ(scanner_->simControl("calibration steps 3"), "ok\n");
    ASSERT_EQ(scanner_->simControl("log clear"), "ok\n");
    const scanstack::test::ProgramRun run = runScancal({symbolicName_});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(commandCount(kStepCountRead), 1u);
    EXPECT_EQ(commandCount(kCalibrationStep), 3u);
    EXPECT_EQ(scanner_->simControl("violations"), "ok 0\n");
}

TEST_F(ScancalProcessTest, OnlyAnExactSecondArgumentCleanCleans)
{
    // Neither a lowercase "clean" nor "Clean" followed by an extra argument counts as the cleaning
    // request. Each runs as an ordinary calibration with four steps, the same count
    // SettingsPanel_test expects when no step count is set.
    for (const std::vector<std::string> &args :
         {std::vector<std::string> {symbolicName_, "clean"},
          std::vector<std::string> {symbolicName_, "Clean", "now"}}) {
        ASSERT_EQ(scanner_->simControl("log clear"), "ok\n");
        EXPECT_EQ(runScancal(args).exitCode, 0) << args.back();
        EXPECT_EQ(commandCount(kCalibrationStep), 4u) << args.back();
    }
}

TEST_F(ScancalProcessTest, CleaningIsRefusedAndTheScannerIsFreeAfterwards)
{
    ASSERT_EQ(scanner_->simControl("log clear"), "ok\n");
    // A refused cleaning exits with -1, which the shell sees as 255, and issues no step. The lock
    // that follows proves that scancal.exe let go of the scanner.
    EXPECT_EQ(runScancal({symbolicName_, "Clean"}).exitCode, 255);
    EXPECT_EQ(commandCount(kCalibrationStep), 0u);
    HRESULT locked = E_FAIL;
    IZBRHAL *hal = lockingClient(&locked);
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(locked, S_OK);
    hal->Release();
}

TEST_F(ScancalProcessTest, AScannerHeldByAnotherClientEndsWith254)
{
    HRESULT locked = E_FAIL;
    // This process holds the lock for the whole run, so scancal.exe cannot take the scanner. It
    // exits with -2 (254) and sends no step, and the lock is released afterwards.
    IZBRHAL *hal = lockingClient(&locked);
    ASSERT_NE(hal, nullptr);
    ASSERT_EQ(locked, S_OK);
    ASSERT_EQ(scanner_->simControl("log clear"), "ok\n");
    EXPECT_EQ(runScancal({symbolicName_}).exitCode, 254);
    EXPECT_EQ(commandCount(kCalibrationStep), 0u);
    LONG status = 0;
    hal->UnlockScanner(&status);
    hal->Release();
}

TEST(ScancalProcessWithoutScanner, NoArgumentsEnd255AndAnUnknownScanner254)
{
    const auto scancal = (scanstack::test::binDir() / "scancal.exe").string();
    // No fixture runs here, so no scanner exists. The argument-free exit (255) and the lookup
    // failure for an unknown name (254) both happen before any device access.
    EXPECT_EQ(scanstack::test::runProgram(scancal, {}).exitCode, 255);
    EXPECT_EQ(
        scanstack::test::runProgram(scancal, {"\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&none"}).exitCode,
        254);
}

} // namespace
