/*
 * The world of the calibration tool's end-to-end tests: the installed scanner of the test
 * support (the simulator, its HAL service, the in-process HAL) with the calibration sheet in
 * the feeder, and the test plug-in as the model's scanpanel.dll.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_scanner.h"

namespace scancal_e2e {

class CalibrationWorld : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /* How many commands of the engine's log have that opcode and data type
     * ("op=0xAA type=0x0060"). */
    size_t commandCount(const std::string &opAndType);
    /* scancal.exe run to its end with the arguments. */
    static scanstack::test::ProgramRun runScancal(const std::vector<std::string> &args);

    std::unique_ptr<scanstack::test::InstalledScanner> scanner_;
    std::string symbolicName_;
};

} // namespace scancal_e2e
