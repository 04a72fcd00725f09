/*
 * The road the HAL's clients run on in their end-to-end tests, set up as scripts/scan sets it
 * up for a person: the simulated scanner plugged into the test's world, the imaging framework
 * and the in-process HAL registered, the scanner's HAL installed by the device installer
 * (scaninstall) and its service started by the service control manager (scmctl). Tests then create
 * the in-process HAL (the device key's INPROC_CLSID) or run the client programs. Going, it stops
 * the service and the simulator by their process ids.
 *
 * The test's CMakeLists.txt adds the programs as dependencies: scansim, scanhal, scanlld,
 * scaninstall, scmctl, regsvr32, reg, ImagingFramework, scanhalip.
 */
#pragma once

#include <memory>
#include <string>

#include "tests/support/line_child.h"
#include "tests/support/scoped_variable.h"

namespace scanstack::test {

class InstalledScanner
{
public:
    /* Plugs in scansim as the instance (device key 0000 in a fresh world) and starts its HAL
     * service. ready() tells whether all of it worked, error() why not. */
    explicit InstalledScanner(const std::string &instance = "e2e");
    ~InstalledScanner();
    InstalledScanner(const InstalledScanner &) = delete;
    InstalledScanner &operator=(const InstalledScanner &) = delete;

    bool ready() const { return error_.empty(); }
    const std::string &error() const { return error_; }

    /* A control line for the simulator ("sheets 3", "log", ...); its answer. */
    std::string simControl(const std::string &line) const;

    const std::u16string &symbolicName() const { return symbolicName_; }
    /* The device key below HKLM ("SYSTEM\...\{6BDD1FC6-...}\0000"). */
    const std::u16string &deviceKey() const { return deviceKey_; }
    /* A REG_SZ value of the device key; empty when missing. */
    std::u16string deviceValue(const std::u16string &name) const;
    const std::string &serviceName() const { return serviceName_; }

private:
    void install();

    std::string instance_;
    std::string error_;
    std::unique_ptr<platform::test::ScopedVariable> path_;
    std::unique_ptr<LineChild> scansim_;
    std::u16string symbolicName_;
    std::u16string deviceKey_;
    std::string serviceName_;
};

} // namespace scanstack::test
