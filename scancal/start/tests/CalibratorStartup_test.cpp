/*
 * The calibration tool's ways out before it shows a window, each with its exit code and the
 * diagnostics sink stopped: it ran (its lines reached the log) and is gone afterwards.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/world/shell_folders.h"
#include "platform/world/world.h"

#include "foundation/logging/CLogInterface.h"

#include "scancal/start/CalibratorStartup.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

namespace {

class CalibratorStartupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp registers the diagnostics configuration through a helper program first. It then
        // writes DiagConfig.ini so that it names the emitter DLL from the bin folder and has a "*"
        // entry in the calibrator's section, which lets each test find the tool's lines in
        // Diag.log.
        ASSERT_EQ(scanstack::test::runProgram("diagconfig-register", {}).exitCode, 0);
        const std::filesystem::path config = platform::world::root() / "ProgramData" / "Pelmora"
            / "Diagnostics" / "DiagConfig.ini";
        std::filesystem::create_directories(config.parent_path());
        std::ofstream(config) << "[Emitter]\nPath="
                              << (scanstack::test::binDir() / "OrvDiagEmit.dll").string()
                              << "\n[Pelmora/ZBRScannerCalibrator]\n*=7\n";
    }

    static int run(std::vector<std::string> args)
    {
        // The program name goes in as argv[0], so the test's arguments arrive as argv[1] onward,
        // the same as on a command line.
        args.insert(args.begin(), "scancal.exe");
        // The pointers point into the strings of args. That works because args lives until
        // RunCalibrator returns and is not resized after the loop.
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        // The array ends with nullptr, following the convention for main's argv.
        argv.push_back(nullptr);
        return scancal::RunCalibrator(static_cast<int>(args.size()), argv.data());
    }

    static std::string diagLog()
    {
        // If Diag.log is missing, the result is an empty string. find then returns npos and the
        // EXPECT_NE fails.
        std::ifstream in(platform::world::root() / "Log" / "Diag.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Get() is non-null only while the diagnostics sink is alive. Every test expects it to be gone
    // after RunCalibrator returns.
    static bool sinkRunning() { return GetLogInterfacePtr()->Get() != nullptr; }
};

TEST_F(CalibratorStartupTest, WithoutArgumentsItLogsAndEndsWithNoOperation)
{
    EXPECT_EQ(run({}), -1);
    EXPECT_NE(diagLog().find("There is no arguments. The symbolyc name of the scanner should be "
                             "passed as argument."),
              std::string::npos);
    EXPECT_FALSE(sinkRunning());
}

TEST_F(CalibratorStartupTest, AnUnknownScannerEndsWithInitFailed)
{
    // An unknown symbolic name gives -2, and the log records the failing HRESULT 80004005 (E_FAIL)
    // together with the name it was given.
    EXPECT_EQ(run({"\\\\?\\usb#nothing", "Clean"}), -2);
    EXPECT_NE(diagLog().find("lldWrap.Initialize FAILED hr=80004005. Symbolic name "
                             "'\\\\?\\usb#nothing' probably is wrong."),
              std::string::npos);
    EXPECT_FALSE(sinkRunning());
}

TEST_F(CalibratorStartupTest, WithoutTheCommonFilesFolderItFails)
{
    WCHAR folder[MAX_PATH] = {};
    ASSERT_EQ(
        SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, folder),
        S_OK);
    // With the common files folder removed, even a single argument ends in -2.
    std::filesystem::remove_all(std::filesystem::path(std::u16string(folder)));
    EXPECT_EQ(run({"\\\\?\\usb#nothing"}), -2);
    EXPECT_FALSE(sinkRunning());
}

} // namespace
