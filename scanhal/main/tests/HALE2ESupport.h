/*
 * The world of the HAL's end-to-end tests: the simulated scanner (scansim), the HAL
 * executable installed under its scanner's name in the model's folder and registered by its
 * own switches, started through scmctl, and IZBRHAL clients in this process or in helper
 * processes. Everything started here is stopped by its process id.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/wintypes.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"

#include "tests/support/child_process.h"
#include "tests/support/line_child.h"
#include "tests/support/scoped_variable.h"

namespace hal_e2e {

/* The scanner scansim plugs in as instance "e2e" of a fresh world: device key 0000. */
inline const std::u16string kSymbolicName
    = u"\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&e2e#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
inline const std::string kServiceName = "PQMTHQ_0000_7";

using scanstack::test::LineChild;

/* Runs until the predicate holds or the time is up; answers the predicate's last value. */
bool WaitUntil(const std::function<bool()> &predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

/* One control code with every argument present, its buffer in a VT_UI4 when given. */
HRESULT Control(IZBRHAL *hal, LONG code, std::optional<DWORD> value);

class HALWorld : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /* scansim's control line ("unplug", "plug"); its answer. */
    std::string simControl(const std::string &line);
    /* The executable's run with the arguments; its exit code. */
    int runHal(const std::vector<std::string> &args);
    void startService();
    /* Waits until the service serves its class. A client that comes earlier would have the
     * class's LocalServer32 started (the activation looks there before the AppID's
     * service), which, being registered as a service, ends at once. */
    bool waitForClass();
    /* A new HAL object of instance 7 (local server context). */
    platform::ComPtr<IZBRHAL> createHal(HRESULT *phr = nullptr);
    /* A new HAL object with this process's id recorded and the scanner opened. */
    platform::ComPtr<IZBRHAL> openedHal();
    /* Lock (5000 ms) and unlock of an object, both S_OK. */
    void expectLockAndUnlock(IZBRHAL *hal);
    /* Code 35 with this process's id. */
    HRESULT setProcessId(IZBRHAL *hal);
    /* Code 14, the open. */
    HRESULT open(IZBRHAL *hal);
    /* Whether the service's device-present event is signalled. */
    bool online();

    std::filesystem::path exePath_;
    std::unique_ptr<platform::test::ScopedVariable> path_;
    std::unique_ptr<LineChild> scansim_;
    bool comInitialized_ = false;
};

} // namespace hal_e2e
