/*
 * Sets up the end-to-end road by running the command-line tools through runProgram, and keeps the
 * simulator as a LineChild that announces itself with one line. The constructor plugs in the
 * simulator and may go on to start the service. plugged() depends on symbolicName_ and ready() on
 * error_, which failed() sets for every step that goes wrong. startService relies on plugIn having
 * set deviceKey_, because the socket it waits for is named after the device key's HAL_CLSID.
 */
#include "tests/support/installed_scanner.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/socket.h>

#include "platform/base/unix_socket.h"
#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"
#include "tests/support/test_service.h"

namespace scanstack::test {

namespace {

using namespace std::chrono_literals;

// The image device class key: plugIn gives it the value Class=Image, and the device key is its
// subkey 0000.
constexpr const char16_t *kImageClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr unsigned kServiceRunning = 4;

std::string narrow(const std::u16string &text)
{
    return platform::toUtf8(text);
}

/* The program's failure as one line: its name, exit code and what it printed. */
std::string failure(const std::string &program, const ProgramRun &run)
{
    return program + " exited " + std::to_string(run.exitCode) + ": " + run.out + run.err;
}

} // namespace

InstalledScanner::InstalledScanner(const std::string &instance, Start start) : instance_(instance)
{
    /* The HAL service finds the driver library by its plain name on the PATH. */
    const char *oldPath = getenv("PATH");
    // The variable is kept for the object's life, so the service started later finds binDir()
    // first on its PATH.
    path_ = std::make_unique<platform::test::ScopedVariable>(
        "PATH", (binDir().string() + ":" + (oldPath ? oldPath : "")).c_str());
    plugIn();
    if (plugged() && start == Start::Service)
        startService();
}

InstalledScanner::~InstalledScanner()
{
    if (!serviceName_.empty()) {
        runProgram("scmctl", {"control", serviceName_, "stop"});
        // The service gets 10 s to stop on request, and killService then runs whatever state it
        // reached.
        waitForServiceState(serviceName_, 1 /* stopped */, 10s);
        killService(serviceName_);
    }
    // The simulator goes after the service; its LineChild destructor sends it SIGTERM.
    scansim_.reset();
}

std::string InstalledScanner::failed(std::string why)
{
    // Keeps the reason for error() and returns it, so that startService can return failed(...) in
    // one statement.
    error_ = std::move(why);
    return error_;
}

void InstalledScanner::plugIn()
{
    const ProgramRun classKey = runProgram("reg",
                                           {"add", "HKLM\\" + narrow(kImageClassKey), "/v", "Class",
                                            "/t", "REG_SZ", "/d", "Image", "/f"});
    if (classKey.exitCode != 0) {
        failed(failure("reg", classKey));
        return;
    }
    scansim_ = std::make_unique<LineChild>("scansim",
                                           std::vector<std::string> {"--instance", instance_});
    // The first line of scansim must be "scansim ready <name>"; the text after the prefix becomes
    // the symbolic name, so "scansim ready X1" gives u"X1".
    const auto ready = scansim_->readLine();
    const std::string prefix = "scansim ready ";
    if (!ready || ready->rfind(prefix, 0) != 0) {
        failed("scansim did not start");
        return;
    }
    symbolicName_ = platform::toUtf16(ready->substr(prefix.size()));
    // The device key is fixed at 0000, the first device in a fresh world.
    deviceKey_ = std::u16string(kImageClassKey) + u"\\0000";
}

std::string InstalledScanner::startService()
{
    /* The imaging framework whose shared buffers clients and the service meet in, and the
     * in-process HAL. */
    for (const char *library : {"ImagingFramework.dll", "scanhalip.dll"}) {
        const ProgramRun registered = runProgram("regsvr32", {"/s", (binDir() / library).string()});
        if (registered.exitCode != 0)
            return failed(failure(std::string("regsvr32 ") + library, registered));
    }

    const ProgramRun installed = runProgram("scaninstall", {"install", "--scanner", instance_});
    if (installed.exitCode != 0)
        return failed(failure("scaninstall", installed));
    const std::string installedPrefix = "scaninstall: installed ";
    // Only the first line of the output is used: with the prefix removed it is a path whose stem
    // names the service, so "scaninstall: installed dir/name.ext" gives "name". A line without the
    // prefix is taken whole.
    std::string hal = installed.out.substr(0, installed.out.find('\n'));
    if (hal.rfind(installedPrefix, 0) == 0)
        hal = hal.substr(installedPrefix.size());
    serviceName_ = std::filesystem::path(hal).stem().string();

    const ProgramRun started = runProgram("scmctl", {"start", serviceName_});
    if (started.exitCode != 0 || !waitForServiceState(serviceName_, kServiceRunning))
        return failed(failure("scmctl start", started));
    servicePid_ = scanstack::test::servicePid(serviceName_);
    /* A client that comes before the service serves its class would have the class's
     * LocalServer32 started instead. */
    const std::filesystem::path endpoint
        = platform::world::runDir() / "com" / (narrow(deviceValue(u"HAL_CLSID")) + ".sock");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Tries to connect every 20 ms for up to 30 s.
    while (!platform::connectUnixSocket(endpoint, SOCK_STREAM)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return failed("the HAL service does not serve " + endpoint.string());
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

ProgramRun InstalledScanner::control(const std::string &line) const
{
    return runProgram("scansim", {"--control", instance_, line});
}

pid_t InstalledScanner::simulatorPid() const
{
    // Gives 0 once the simulator has been dropped.
    return scansim_ ? scansim_->process().pid() : 0;
}

void InstalledScanner::restartSimulator()
{
    // Resetting first stops the old simulator before plugIn starts a new one, and clearing error_
    // makes ready() report only on the new attempt.
    scansim_.reset();
    symbolicName_.clear();
    error_.clear();
    plugIn();
}

std::u16string InstalledScanner::deviceValue(const std::u16string &name) const
{
    WCHAR text[1024] = {};
    // The size is in bytes, and a missing value, a value that is not REG_SZ or one longer than the
    // buffer all give an empty result.
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, deviceKey_.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                     text, &size)
        != ERROR_SUCCESS)
        return {};
    return text;
}

} // namespace scanstack::test
