/*
 * The HAL service stopped through scmctl while a client's job runs on the whole road: a scan
 * (scanhalctl, in its own process) and a calibration run (an IZBRHAL client in this process).
 * The stop ends in STOPPED without a time-out, the client's call ends with a failure and no
 * hang, the service's process is gone, and its output has no sanitizer report.
 */
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/guid.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/ZBRHALCodes.h"

#include "tests/support/child_process.h"
#include "tests/support/installed_scanner_test.h"
#include "tests/support/scanned_image.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using scanstack::test::ChildProcess;
using scanstack::test::fileText;
using scanstack::test::ProgramRun;
using scanstack::test::runProgram;

constexpr auto kHangGuard = 120s;

/* Whether the process ended (gone, or a zombie nobody reaped yet), within the time. */
bool processEnds(pid_t pid, std::chrono::seconds timeout = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const size_t name = text.rfind(')');
        if (!stat || name == std::string::npos || text.compare(name, 4, ") Z ") == 0)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class ServiceStopTest : public scanstack::test::InstalledScannerTest<>
{
protected:
    ServiceStopTest() : InstalledScannerTest("stop") { }

    void SetUp() override
    {
        InstalledScannerTest::SetUp();
        ASSERT_EQ(road_->startService(), "");
        servicePid_ = road_->servicePid();
        ASSERT_GT(servicePid_, 0);
    }

    /* True once a command of the opcode and data type is in the engine's log, within the
     * time. */
    bool waitForCommand(const std::string &opAndType, std::chrono::seconds timeout = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (road_->simControl("log").find(opAndType) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    /* scmctl's stop: it ends in STOPPED without a time-out, and the process goes. */
    void expectStopEnds()
    {
        const ProgramRun stop
            = runProgram("scmctl", {"control", road_->serviceName(), "stop"}, kHangGuard);
        EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
        EXPECT_NE(stop.out.find("\nstate=1\n"), std::string::npos) << stop.out << stop.err;
        EXPECT_TRUE(processEnds(servicePid_)) << "the service's process outlived its stop";
    }

    /* What the service wrote to its output has no sanitizer's report. */
    void expectNoSanitizerReport() const
    {
        const std::string output
            = fileText(platform::world::runDir() / "services" / (road_->serviceName() + ".out"));
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    }

    pid_t servicePid_ = 0;
};

TEST_F(ServiceStopTest, AStopDuringAScanEndsStoppedAndTheScanFails)
{
    control("sheets 3 lines 48");
    /* Slow reads, so that the stop comes while a page is being read. */
    control("rule 0xA8 0 0 delay 500");
    const fs::path log = world_.path() / "job.log";
    ChildProcess job("scanhalctl",
                     {"--scan", "--duplex", "--out", (world_.path() / "job").string()},
                     log.string());
    ASSERT_TRUE(waitForCommand("op=0xA8 type=0x0000 ")) << fileText(log);

    expectStopEnds();
    const std::optional<int> exit = job.wait(kHangGuard);
    ASSERT_TRUE(exit) << "the scan hangs\n" << fileText(log);
    EXPECT_EQ(*exit, 1) << fileText(log);
    EXPECT_NE(fileText(log).find("scanhalctl: "), std::string::npos) << fileText(log);
    expectNoSanitizerReport();
}

TEST_F(ServiceStopTest, AStopDuringACalibrationRunEndsStoppedAndThePollFails)
{
    control("calibration-sheet on");
    /* A run of many long steps, whose status reads are slow: it lasts well past the stop. */
    control("calibration steps 8 polls 50");
    control("rule 0xA8 0x6D 0 delay 200");
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
        CLSID halClass {};
        ASSERT_EQ(CLSIDFromString(road_->deviceValue(u"HAL_CLSID").c_str(), &halClass), S_OK);
        platform::ComPtr<IZBRHAL> hal;
        ASSERT_EQ(CoCreateInstance(halClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IZBRHAL,
                                   reinterpret_cast<void **>(&hal)),
                  S_OK);
        const auto control = [&](LONG code, std::optional<DWORD> value, DWORD *result = nullptr) {
            VARIANT in;
            VariantInit(&in);
            if (value) {
                in.vt = VT_UI4;
                in.ulVal = *value;
            }
            VARIANT out;
            VariantInit(&out);
            out.vt = VT_UI4;
            BSTR xml = nullptr;
            const HRESULT hr = hal->Control(code, nullptr, &xml, &in, &out);
            if (result)
                *result = out.ulVal;
            SysFreeString(xml);
            VariantClear(&out);
            return hr;
        };
        ASSERT_EQ(control(ZBRHAL_CC_SET_PROCESS_ID, GetCurrentProcessId()), S_OK);
        ASSERT_EQ(control(ZBRHAL_CC_OPEN, std::nullopt), S_OK);
        LONG status = 0;
        ASSERT_EQ(hal->LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000), S_OK);
        ASSERT_EQ(control(ZBRHAL_CC_START_CALIBRATION, std::nullopt), S_OK);
        ASSERT_TRUE(waitForCommand("op=0xA8 type=0x006D ")) << road_->simControl("log");

        /* The client polls on while the service stops, as the calibration tool does. */
        auto stop = std::async(std::launch::async, [this] { expectStopEnds(); });
        HRESULT hr = S_OK;
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (hr == S_OK && std::chrono::steady_clock::now() < deadline) {
            DWORD state = 0;
            hr = control(ZBRHAL_CC_GET_CALIBRATION_STATUS, 0, &state);
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(FAILED(hr)) << "the run outlived the stop: " << std::hex << hr;
        ASSERT_EQ(stop.wait_for(kHangGuard), std::future_status::ready) << "the stop hangs";
        stop.get();
    }
    CoUninitialize();
    expectNoSanitizerReport();
}

} // namespace
