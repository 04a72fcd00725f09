/*
 * The properties window program on the real road: propsheethost loads scanpanel.dll, whose
 * pages open the scanner through the in-process HAL and the HAL service; the pages are
 * drawn, applied and destroyed, and the scanner is free again afterwards.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "scanpanel/propsheet/tests/PropSheetWorld.h"

namespace propsheet_e2e {

namespace {

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(PropSheetWorld, HostProgramBuildsBothPagesOnTheScanner)
{
    const std::filesystem::path shots
        = std::filesystem::path(PROPSHEET_SCREENSHOT_DIR) / "propsheethost";
    std::filesystem::remove_all(shots);
    const scanstack::test::ProgramRun host = scanstack::test::runProgram(
        "propsheethost", {"--apply", "--screenshots", shots.string()});
    ASSERT_EQ(host.exitCode, 0) << host.out << host.err;

    for (const std::string &line :
         {std::string("pages 2"), std::string("page 0 \"Device settings\" created 1"),
          std::string("page 1 \"Driver settings\" created 1"), std::string("apply 0 1"),
          std::string("apply 1 1"), std::string("destroyed")})
        EXPECT_TRUE(contains(host.out, line)) << line << " not in:\n" << host.out;
    for (const char *page : {"page0.png", "page1.png"})
        EXPECT_GT(std::filesystem::file_size(shots / page), 0u) << page;

    const scanstack::test::ProgramRun after = scanstack::test::runProgram("scanhalctl", {"--info"});
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
}

} // namespace propsheet_e2e
