/*
 * Builds the end-to-end world. SetUp installs a simulated scanner under the name "cal", keeps its
 * symbolic name as UTF-8, puts the test panel in place of the model folder's scanpanel.dll, and
 * switches the calibration sheet on in the simulator. Tests then start scancal.exe through
 * runScancal and read the simulator's command log through commandCount. TearDown only releases the
 * scanner.
 */
#include "scancal/tests/e2e/CalibrationWorld.h"

#include <chrono>
#include <filesystem>
#include <sstream>

#include "platform/text/utf.h"

#include "foundation/util/MakerFolders.h"

#include "scancal/tests/support/DeviceKeyFixture.h"
#include "tests/support/temp_world.h"

namespace scancal_e2e {

void CalibrationWorld::SetUp()
{
    scanner_ = std::make_unique<scanstack::test::InstalledScanner>("cal");
    ASSERT_TRUE(scanner_->ready()) << scanner_->error();
    symbolicName_ = platform::toUtf8(scanner_->symbolicName());

    std::u16string model;
    ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", model));
    /* The test's own panel in place of the installer's link to the real one. */
    const std::filesystem::path panel = std::filesystem::path(model) / "scanpanel.dll";
    // The old file is removed first because copy_file without overwrite options fails when the
    // target already exists.
    std::filesystem::remove(panel);
    std::filesystem::copy_file(std::filesystem::path(scancal_test::TestPanelPath()), panel);
    ASSERT_EQ(scanner_->simControl("calibration-sheet on"), "ok\n");
}

void CalibrationWorld::TearDown()
{
    scanner_.reset();
}

size_t CalibrationWorld::commandCount(const std::string &opAndType)
{
    std::istringstream log(scanner_->simControl("log"));
    size_t count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.rfind(opAndType + " ", 0) == 0;
    return count;
}

scanstack::test::ProgramRun CalibrationWorld::runScancal(const std::vector<std::string> &args)
{
    // Every run may take up to 120 seconds before the helper gives up on it.
    return scanstack::test::runProgram((scanstack::test::binDir() / "scancal.exe").string(), args,
                                       std::chrono::seconds(120));
}

} // namespace scancal_e2e
