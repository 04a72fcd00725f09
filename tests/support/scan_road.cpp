#include "tests/support/scan_road.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/device/device_list.h"

#include "tests/support/temp_world.h"

namespace scanstack::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char *kImageClass
    = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

} // namespace

ScanRoad::ScanRoad(std::string instance) : instance_(std::move(instance))
{
    if (runProgram("reg", {"add", kImageClass, "/v", "Class", "/t", "REG_SZ", "/d", "Image", "/f"})
            .exitCode
        != 0)
        return;
    simulator_ = std::make_unique<ChildProcess>("scansim",
                                                std::vector<std::string> {"--instance", instance_});
    const auto deadline = Clock::now() + 10s;
    while (!plugged() && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
}

ScanRoad::~ScanRoad()
{
    stopService();
    if (simulator_) {
        simulator_->kill(SIGTERM);
        simulator_->wait(10s);
    }
}

bool ScanRoad::plugged() const
{
    if (!simulator_)
        return false;
    for (const auto &entry : platform::device::presentDevices()) {
        if (entry.instance == "SIM&" + instance_)
            return true;
    }
    return false;
}

std::string ScanRoad::startService()
{
    const std::filesystem::path bin = binDir();
    const char *path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + (path ? path : "")).c_str(), 1);
    for (const char *library : {"ImagingFramework.dll", "scanhalip.dll"}) {
        const auto registered = runProgram("regsvr32", {"/s", (bin / library).string()});
        if (registered.exitCode != 0)
            return std::string("regsvr32 ") + library + ": " + registered.err;
    }
    const auto installed = runProgram("scaninstall", {"install", "--scanner", instance_});
    if (installed.exitCode != 0)
        return "scaninstall: " + installed.err;
    service_
        = std::filesystem::path(installed.out.substr(0, installed.out.find('\n'))).stem().string();
    const auto started = runProgram("scmctl", {"start", service_});
    if (started.exitCode != 0)
        return "scmctl start: " + started.out + started.err;
    const std::string query = runProgram("scmctl", {"query", service_}).out;
    const size_t at = query.find("pid=");
    if (at != std::string::npos)
        servicePid_ = static_cast<pid_t>(std::atoi(query.c_str() + at + 4));
    return servicePid_ > 0 ? "" : "the service has no process: " + query;
}

void ScanRoad::stopService()
{
    if (servicePid_ <= 0)
        return;
    runProgram("scmctl", {"control", service_, "stop"});
    const auto deadline = Clock::now() + 10s;
    while (::kill(servicePid_, 0) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (::kill(servicePid_, 0) == 0)
        ::kill(servicePid_, SIGKILL);
    servicePid_ = 0;
}

ProgramRun ScanRoad::control(const std::string &line) const
{
    return runProgram("scansim", {"--control", instance_, line});
}

std::string ScanRoad::violations() const
{
    return control("violations").out;
}

} // namespace scanstack::test
