/*
 * The road the HAL's clients run on in their end-to-end tests, set up as scripts/scan sets it
 * up for a person: the simulated scanner plugged into the test's world, the imaging framework
 * and the in-process HAL registered, the scanner's HAL installed by the device installer
 * (scaninstall) and its service started by the service control manager (scmctl). Tests then
 * create the in-process HAL (the device key's INPROC_CLSID) or run the client programs.
 * Going, it stops the service and the simulator by their process ids.
 *
 * The test's CMakeLists.txt adds the programs as dependencies: scansim, scanhal, scanlld,
 * scaninstall, scmctl, regsvr32, reg, ImagingFramework, scanhalip.
 *
 * Thread rule: thread-bound.
 */
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

#include "tests/support/child_process.h"
#include "tests/support/line_child.h"
#include "tests/support/scoped_variable.h"

namespace scanstack::test {

class InstalledScanner
{
public:
    /* How far the constructor goes: the simulator plugged in, or the service running too. */
    enum class Start { Plugged, Service };

    /* Plugs in scansim as the instance (device key 0000 in a fresh world) and, by default,
     * starts its HAL service. ready() tells whether all of it worked, error() why not. */
    explicit InstalledScanner(const std::string &instance = "e2e", Start start = Start::Service);
    ~InstalledScanner();
    InstalledScanner(const InstalledScanner &) = delete;
    InstalledScanner &operator=(const InstalledScanner &) = delete;

    bool ready() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    bool plugged() const { return !symbolicName_.empty(); }
    /* Registers, installs and starts the service of a scanner plugged in; empty when it
     * runs, else what failed (also error()). */
    std::string startService();

    /* A control line for the simulator ("sheets 3", "log", ...): how scansim --control ran,
     * and its answer alone. */
    ProgramRun control(const std::string &line) const;
    std::string simControl(const std::string &line) const { return control(line).out; }
    /* The simulator's protocol violations: "ok 0" while there were none. */
    std::string violations() const { return simControl("violations"); }

    const std::string &instance() const { return instance_; }
    const std::u16string &symbolicName() const { return symbolicName_; }
    /* The device key below HKLM ("SYSTEM\...\{6BDD1FC6-...}\0000"). */
    const std::u16string &deviceKey() const { return deviceKey_; }
    /* A REG_SZ value of the device key; empty when missing. */
    std::u16string deviceValue(const std::u16string &name) const;
    const std::string &serviceName() const { return serviceName_; }
    pid_t servicePid() const { return servicePid_; }
    pid_t simulatorPid() const;
    /* Starts the simulator again after it ended (killed by a test); ready() tells whether it
     * came back. The service stays as it is. */
    void restartSimulator();

private:
    void plugIn();
    std::string failed(std::string why);

    std::string instance_;
    std::string error_;
    std::unique_ptr<platform::test::ScopedVariable> path_;
    std::unique_ptr<LineChild> scansim_;
    std::u16string symbolicName_;
    std::u16string deviceKey_;
    std::string serviceName_;
    pid_t servicePid_ = 0;
};

} // namespace scanstack::test
