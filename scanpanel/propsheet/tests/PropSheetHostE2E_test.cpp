/*
 * The properties window program on the real road: propsheethost loads scanpanel.dll, whose
 * pages open the scanner through the in-process HAL and the HAL service; the pages are
 * drawn, applied and destroyed, and the scanner is free again afterwards.
 */
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/installed_scanner.h"
#include "tests/support/scoped_variable.h"

namespace {

std::optional<DWORD> notAsking(const std::u16string &device)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const std::u16string key = u"Software\\Pelmora\\FWUpdater\\" + device;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), u"NotAsking", RRF_RT_REG_DWORD, nullptr,
                     &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(PropSheetHostE2E, BuildsAppliesAndClosesBothPagesOnTheScanner)
{
    scanstack::test::InstalledScanner scanner;
    ASSERT_TRUE(scanner.ready()) << scanner.error();
    const std::filesystem::path shots
        = std::filesystem::path(PROPSHEET_SCREENSHOT_DIR) / "propsheethost";
    std::filesystem::remove_all(shots);
    const std::filesystem::path dataHome = platform::world::root() / "data";
    const platform::test::ScopedVariable data("XDG_DATA_HOME", dataHome.c_str());
    const scanstack::test::ProgramRun host = scanstack::test::runProgram(
        "propsheethost", {"--apply", "--screenshots", shots.string()});
    ASSERT_EQ(host.exitCode, 0) << host.out << host.err;

    const std::string friendly = platform::toUtf8(scanner.deviceValue(u"FriendlyName"));
    ASSERT_FALSE(friendly.empty());
    for (const std::string &line :
         {std::string("pages 2"), std::string("page 0 \"Device settings\" created 1"),
          std::string("page 1 \"Driver settings\" created 1"),
          "sheet \"" + friendly + " Properties\"", std::string("apply 0 1"),
          std::string("apply 1 1"), std::string("destroyed")})
        EXPECT_TRUE(contains(host.out, line)) << line << " not in:\n" << host.out;
    for (const char *page : {"page0.png", "page1.png"})
        EXPECT_GT(std::filesystem::file_size(shots / page), 0u) << page;
    EXPECT_TRUE(std::filesystem::is_directory(dataHome / "Pelmora" / "TWAIN" / "PQMT"));

    /* The device page was marked changed when it showed the firmware question, so Apply
     * wrote it: the scanner's firmware is current, so the question stays asked. */
    const size_t number = friendly.find('#');
    const std::string device
        = number >= 2 && number != std::string::npos ? friendly.substr(0, number - 1) : friendly;
    EXPECT_EQ(notAsking(platform::toUtf16(device)), 0u);

    const scanstack::test::ProgramRun after = scanstack::test::runProgram("scanhalctl", {"--info"});
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
}

} // namespace
