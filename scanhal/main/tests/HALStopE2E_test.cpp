/*
 * The HAL service stopped through scmctl while a client's job runs: a scan (scanhalctl, in a
 * process of its own) and a calibration run (an IZBRHAL client in this process). The stop ends
 * in STOPPED without a time-out, the client's call ends with a failure and no hang, the
 * service's process is gone, and its output has no sanitizer's error.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/world/world.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "scanhal/main/tests/HALE2ESupport.h"
#include "tests/support/scanned_image.h"
#include "tests/support/temp_world.h"
#include "tests/support/test_service.h"

namespace hal_e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using scanstack::test::fileText;

constexpr auto kHangGuard = 120s;

/* Whether the process ended (gone, or a zombie nobody reaped yet) within the time. */
bool ProcessEnds(int pid, std::chrono::seconds timeout = 30s)
{
    return WaitUntil(
        [pid] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), {});
            const size_t name = text.rfind(')');
            return !stat || name == std::string::npos || text.compare(name, 4, ") Z ") == 0;
        },
        timeout);
}

class HALStopE2E : public HALWorld
{
protected:
    void SetUp() override
    {
        HALWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService());
        ASSERT_TRUE(WaitUntil([this] { return online(); })) << "no device-present event";
        servicePid_ = scanstack::test::servicePid(kServiceName);
        ASSERT_GT(servicePid_, 0);
    }

    /* True once the engine's log has a command of the opcode and data type, within the time. */
    bool waitForCommand(const std::string &opAndType)
    {
        return WaitUntil([&] { return simControl("log").find(opAndType) != std::string::npos; },
                         60s);
    }

    /* scmctl's stop ends in STOPPED without a time-out, and the service's process goes. */
    void expectStopEnds()
    {
        const auto stop
            = scanstack::test::runProgram("scmctl", {"control", kServiceName, "stop"}, kHangGuard);
        EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
        EXPECT_NE(stop.out.find("\nstate=1\n"), std::string::npos) << stop.out << stop.err;
        EXPECT_TRUE(ProcessEnds(servicePid_)) << "the service's process outlived its stop";
    }

    /* What the service wrote to its output has no memory error and no undefined behaviour.
     * Leaks are not looked at: every end of the service has LeakSanitizer report the never
     * destroyed process state of the foundation inside the driver library, whose references
     * go with the library when the last scanner object frees it. */
    static void expectNoSanitizerError()
    {
        /* The service's output file is named after its name in lower case. */
        std::string name = kServiceName;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const fs::path file = platform::world::runDir() / "services" / (name + ".out");
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::string output = fileText(file);
        EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    }

    int servicePid_ = 0;
};

TEST_F(HALStopE2E, AStopDuringAScanEndsStoppedAndTheScanFails)
{
    /* The scanning client's shared buffers are the imaging framework's. */
    const auto registered = scanstack::test::runProgram(
        "regsvr32", {"/s", (scanstack::test::binDir() / "ImagingFramework.dll").string()});
    ASSERT_EQ(registered.exitCode, 0) << registered.out << registered.err;
    ASSERT_EQ(simControl("sheets 3 lines 48").rfind("ok", 0), 0u);
    /* Slow reads, so that the stop comes while a page is being read. */
    ASSERT_EQ(simControl("rule 0xA8 0 0 delay 500").rfind("ok", 0), 0u);
    const fs::path out = platform::world::root() / "scans";
    const std::string log = out.string() + ".log";
    scanstack::test::ChildProcess scan("scanhalctl", {"--scan", "--duplex", "--out", out.string()},
                                       log);
    ASSERT_TRUE(waitForCommand("op=0xA8 type=0x0000 ")) << fileText(log);

    expectStopEnds();
    const std::optional<int> exit = scan.wait(kHangGuard);
    ASSERT_TRUE(exit) << "the scan hangs\n" << fileText(log);
    EXPECT_EQ(*exit, 1) << fileText(log);
    EXPECT_NE(fileText(log).find("scanhalctl: scan failed"), std::string::npos) << fileText(log);
    expectNoSanitizerError();
}

TEST_F(HALStopE2E, AStopDuringACalibrationRunEndsStoppedAndThePollFails)
{
    ASSERT_EQ(simControl("calibration-sheet on").rfind("ok", 0), 0u);
    /* Many long steps whose status reads are slow: the run lasts well past the stop. */
    ASSERT_EQ(simControl("calibration steps 8 polls 50").rfind("ok", 0), 0u);
    ASSERT_EQ(simControl("rule 0xA8 0x6D 0 delay 200").rfind("ok", 0), 0u);
    platform::ComPtr<IZBRHAL> hal = openedHal();
    ASSERT_TRUE(hal);
    LONG status = 0;
    ASSERT_EQ(hal->LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000), S_OK);
    ASSERT_EQ(Control(hal, ZBRHAL_CC_START_CALIBRATION, std::nullopt), S_OK);
    ASSERT_TRUE(waitForCommand("op=0xA8 type=0x006D ")) << simControl("log");

    /* The client polls on while the service stops, as the calibration tool does. */
    auto stop = std::async(std::launch::async, [this] { expectStopEnds(); });
    HRESULT hr = S_OK;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (hr == S_OK && std::chrono::steady_clock::now() < deadline) {
        hr = Control(hal, ZBRHAL_CC_GET_CALIBRATION_STATUS, 0);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(FAILED(hr)) << "the run outlived the stop: " << std::hex << hr;
    ASSERT_EQ(stop.wait_for(kHangGuard), std::future_status::ready) << "the stop hangs";
    stop.get();
    hal.Release();
    expectNoSanitizerError();
}

} // namespace
} // namespace hal_e2e
