#include "scancal/tests/e2e/CalibrationWorld.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/socket.h>

#include "platform/base/unix_socket.h"
#include "platform/device/device_list.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "foundation/util/MakerFolders.h"

#include "scancal/hal/DeviceKey.h"
#include "scancal/tests/support/DeviceKeyFixture.h"
#include "tests/support/temp_world.h"
#include "tests/support/test_service.h"

namespace scancal_e2e {

namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool scannerPlugged()
{
    for (const platform::device::DeviceEntry &entry : platform::device::presentDevices())
        if (entry.instance == "SIM&cal")
            return true;
    return false;
}

} // namespace

void CalibrationWorld::SetUp()
{
    /* The service finds scanlld.dll beside the other programs, by its plain name. */
    const std::string bin = scanstack::test::binDir().string();
    const char *oldPath = getenv("PATH");
    path_ = std::make_unique<platform::test::ScopedVariable>(
        "PATH", (bin + ":" + (oldPath ? oldPath : "")).c_str());

    scansim_ = std::make_unique<scanstack::test::ChildProcess>(
        "scansim", std::vector<std::string> {"--instance", "cal"});
    ASSERT_TRUE(waitUntil(scannerPlugged)) << "scansim did not plug in";
    ASSERT_EQ(scanstack::test::runProgram("regsvr32", {"/s", bin + "/scanhalip.dll"}).exitCode, 0);

    const scanstack::test::ProgramRun install
        = scanstack::test::runProgram("scaninstall", {"install", "--scanner", "cal"});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    const std::string prefix = "scaninstall: installed ";
    ASSERT_EQ(install.out.rfind(prefix, 0), 0u) << install.out;
    service_ = std::filesystem::path(install.out.substr(prefix.size())).stem().string();

    std::u16string model;
    ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", model));
    std::filesystem::copy_file(std::filesystem::path(scancal_test::TestPanelPath()),
                               std::filesystem::path(model) / "scanpanel.dll");

    const scanstack::test::ProgramRun started
        = scanstack::test::runProgram("scmctl", {"start", service_});
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    ASSERT_TRUE(scanstack::test::waitForServiceState(service_, 4 /* running */));
    const std::optional<scancal::DeviceKeyValues> key
        = scancal::FindDeviceKey(platform::toUtf16(kSymbolicName));
    ASSERT_TRUE(key);
    halClsid_ = platform::toUtf8(key->halClsid);
    /* A client earlier than the service's class would have COM start the class's local
     * server, which, being registered as a service, ends at once. */
    const std::filesystem::path endpoint
        = platform::world::runDir() / "com" / (halClsid_ + ".sock");
    ASSERT_TRUE(waitUntil(
        [&] { return static_cast<bool>(platform::connectUnixSocket(endpoint, SOCK_STREAM)); }));
    ASSERT_EQ(simControl("calibration-sheet on"), "ok\n");
}

void CalibrationWorld::TearDown()
{
    if (!service_.empty())
        scanstack::test::killService(service_);
    if (scansim_) {
        scansim_->kill(SIGTERM);
        scansim_->wait(30s);
    }
}

std::string CalibrationWorld::simControl(const std::string &line)
{
    return scanstack::test::runProgram("scansim", {"--control", "cal", line}).out;
}

std::vector<std::string> CalibrationWorld::commandLog()
{
    std::istringstream log(simControl("log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("op=", 0) == 0)
            lines.push_back(line);
    return lines;
}

size_t CalibrationWorld::commandCount(const std::string &opAndType)
{
    size_t count = 0;
    for (const std::string &line : commandLog())
        count += line.rfind(opAndType + " ", 0) == 0;
    return count;
}

scanstack::test::ProgramRun CalibrationWorld::runScancal(const std::vector<std::string> &args)
{
    return scanstack::test::runProgram((scanstack::test::binDir() / "scancal.exe").string(), args,
                                       std::chrono::seconds(120));
}

} // namespace scancal_e2e
