/*
 * ScanRoad: the whole road of a scan in a test's own world: scansim in its own process, the
 * image class key, the imaging framework and the in-process HAL registered, and the
 * scanner's HAL service installed by scaninstall and started through scmctl. Everything it
 * started is stopped by process id when it goes.
 *
 * Thread rule: thread-bound.
 */
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

#include "tests/support/child_process.h"

namespace scanstack::test {

class ScanRoad
{
public:
    /* Starts scansim as that instance and waits until it is plugged in. */
    explicit ScanRoad(std::string instance);
    ~ScanRoad();
    ScanRoad(const ScanRoad &) = delete;
    ScanRoad &operator=(const ScanRoad &) = delete;

    bool plugged() const;
    /* Registers the framework and the in-process HAL, installs and starts the service (its
     * PATH finds scanlld.dll in the bin folder); empty when it runs, else what failed. */
    std::string startService();
    /* One control line to the simulator, as scansim --control answers it. */
    ProgramRun control(const std::string &line) const;
    /* The simulator's protocol violations: "ok 0" while there were none. */
    std::string violations() const;

    const std::string &instance() const { return instance_; }
    const std::string &service() const { return service_; }
    pid_t servicePid() const { return servicePid_; }
    pid_t simulatorPid() const { return simulator_->pid(); }

private:
    void stopService();

    std::string instance_;
    std::unique_ptr<ChildProcess> simulator_;
    std::string service_;
    pid_t servicePid_ = 0;
};

} // namespace scanstack::test
