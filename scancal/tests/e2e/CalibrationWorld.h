/*
 * The world of the calibration tool's end-to-end tests: the simulated scanner with its
 * calibration sheet in the feeder, its HAL service installed by scaninstall and started
 * through scmctl, the in-process HAL registered, and the test plug-in as the model's
 * scanpanel.dll. Everything started here is stopped by its process id.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/scoped_variable.h"

namespace scancal_e2e {

/* The scanner scansim plugs in as instance "cal" of a fresh world. */
inline const std::string kSymbolicName
    = "\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&cal#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

class CalibrationWorld : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /* scansim's answer to the control line. */
    std::string simControl(const std::string &line);
    /* The engine's command log, one line per command. */
    std::vector<std::string> commandLog();
    /* How many commands of the log have that opcode and data type ("op=0xAA type=0x0060"). */
    size_t commandCount(const std::string &opAndType);
    /* scancal.exe run to its end with the arguments. */
    scanstack::test::ProgramRun runScancal(const std::vector<std::string> &args);

    std::string halClsid_;

private:
    std::unique_ptr<platform::test::ScopedVariable> path_;
    std::unique_ptr<scanstack::test::ChildProcess> scansim_;
    std::string service_;
};

} // namespace scancal_e2e
