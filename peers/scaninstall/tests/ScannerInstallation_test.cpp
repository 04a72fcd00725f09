/*
 * The device installer in a world of its own, with a stand-in HAL that records its starts:
 * the copy's name and digit, the device key values, the registration switches and their
 * failure, removal, and the program's command line.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/device/device_list.h"
#include "platform/module/version.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"
#include "platform/world/shell_folders.h"

#include "peers/scaninstall/ScannerInstallation.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

namespace {

namespace fs = std::filesystem;
using scaninstall::InstallRequest;
using scaninstall::Outcome;

// The tests read each device key as this class key plus a four-digit subkey, which matches the
// driver index given to plugScanner: index 3 gives "0003", the same number that appears in the
// copy's name PQMTHQ_0003_0.exe.
const std::u16string kClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";

// Each test installs this recorder as the HAL, so every copy made from it logs its own starts to
// the file that startsOf reads.
std::u16string recorder()
{
    return platform::toUtf16((scanstack::test::binDir() / "scanstack_switch_recorder").string());
}

std::u16string shellFolder(int csidl)
{
    WCHAR folder[MAX_PATH];
    // CSIDL_FLAG_CREATE makes the folder exist, so the paths compared below and the links read
    // there have a parent folder.
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, folder), S_OK);
    return folder;
}

std::u16string modelFolder()
{
    // The trailing slash lets a copy's name be appended directly, as in modelFolder() +
    // u"PQMTHQ_0003_0.exe". folder_ strips it again for comparison with recorded start folders.
    return shellFolder(CSIDL_PROGRAM_FILESX86) + u"/Pelmora/PQMT/";
}

std::u16string value(const std::u16string &subkey, const WCHAR *name)
{
    // RegGetValueW takes the size in bytes, not characters. RRF_RT_REG_SZ accepts only string
    // values.
    WCHAR text[1024] = {};
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, (kClassKey + subkey).c_str(), name, RRF_RT_REG_SZ, nullptr,
                     text, &size)
        != ERROR_SUCCESS)
        return u"<none>";
    return text;
}

/* The stand-in's starts: the folder and the arguments, tab-separated, one line each. */
std::vector<std::string> startsOf(const std::u16string &executable)
{
    // The log is read from "<copy>.switches". A copy that was never started has no such file, and
    // this returns an empty vector.
    std::ifstream in(platform::toUtf8(executable) + ".switches");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ScannerInstallationTest : public ::testing::Test
{
protected:
    /* A plugged-in scanner with its device key, as the simulator leaves it. */
    static void plugScanner(const std::string &instance, unsigned index)
    {
        platform::device::DeviceEntry entry;
        // These vid and pid values reappear in the expected ImagingDeviceID,
        // "USB\VID_F1A5&PID_0D5E\SIM&1".
        entry.vid = 0xF1A5;
        entry.pid = 0x0D5E;
        entry.instance = instance;
        entry.driverIndex = index;
        entry.endpoint = instance;
        ASSERT_TRUE(platform::device::plug(entry));
        HKEY key = nullptr;
        // The test creates the driver key after plugging. FailuresAreReported expects "has no
        // device key" for a scanner plugged without this step.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                  platform::device::driverKeyPath(entry).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static Outcome install(const std::string &instance, bool localServer = false,
                           std::optional<unsigned> digit = std::nullopt)
    {
        // All five link fields are empty, so these installs make no links and the tests see only
        // the copy, the key values and registration.
        return scaninstall::Install(
            InstallRequest {instance, recorder(), digit, localServer, {}, {}, {}, {}, {}});
    }

    // Registration runs the copy in the model's folder, so this string, the model folder without
    // its trailing slash, is the first tab-separated field of every recorded start.
    const std::string folder_ = [] {
        const std::u16string folder = modelFolder();
        return platform::toUtf8(folder.substr(0, folder.size() - 1));
    }();
};

TEST_F(ScannerInstallationTest, CopiesWritesTheKeyAndRegistersAsAService)
{
    plugScanner("SIM&1", 3);
    const Outcome outcome = install("SIM&1");
    ASSERT_TRUE(outcome.ok) << outcome.message;
    // The subkey 0003 comes from driver index 3. The digit is 0 because no copy exists in the
    // folder yet.
    const std::u16string copy = modelFolder() + u"PQMTHQ_0003_0.exe";
    EXPECT_EQ(outcome.installedPath, copy);
    EXPECT_TRUE(fs::exists(platform::toUtf8(copy)));
    // The log holds exactly one start, with -Service, because localServer is false.
    EXPECT_EQ(startsOf(copy), std::vector<std::string> {folder_ + "\t-Service"});

    const std::u16string windows = shellFolder(CSIDL_WINDOWS);
    EXPECT_EQ(value(u"0003", u"HAL_PATH"), copy);
    EXPECT_EQ(value(u"0003", u"TWAIN_DS_PATH"), windows + u"/twain_32/PQMT/PQMT.ds");
    EXPECT_EQ(value(u"0003", u"TWAIN_64_PATH"), windows + u"/twain_64/PQMT/PQMT.ds");
    EXPECT_EQ(value(u"0003", u"CombineWith"), u"");
    EXPECT_EQ(value(u"0003", u"ImagingDeviceID"), u"USB\\VID_F1A5&PID_0D5E\\SIM&1");
}

/* The tool where the panel starts it, the panel where the tool loads it (a reinstall replaces
 * both links). */
TEST_F(ScannerInstallationTest, LinksTheCalibrationToolAndTheSettingsPanel)
{
    plugScanner("SIM&1", 3);
    const fs::path tool
        = platform::toUtf8(shellFolder(CSIDL_PROGRAM_FILES_COMMONX86)) + "/Pelmora/scancal.exe";
    const fs::path panel
        = platform::toUtf8(shellFolder(CSIDL_PROGRAM_FILESX86)) + "/Pelmora/PQMT/scanpanel.dll";
    // The second pass installs with new targets. If a reinstall did not replace the links made by
    // the first pass, read_symlink would still return the first targets.
    for (const std::u16string &target : {recorder(), recorder() + u".other"}) {
        InstallRequest request {"SIM&1", recorder(), std::nullopt, false, {}, {}, {}, {}, {}};
        request.calibrationTool = target;
        request.settingsPanel = target + u".dll";
        const Outcome outcome = scaninstall::Install(request);
        ASSERT_TRUE(outcome.ok) << outcome.message;
        EXPECT_EQ(fs::read_symlink(tool), fs::path(platform::toUtf8(target)));
        EXPECT_EQ(fs::read_symlink(panel), fs::path(platform::toUtf8(target + u".dll")));
    }
}

/* The maker's components where the stack finds them: the updater under the name the device
 * key gives it, the utilities library, the data source in both TWAIN folders. */
TEST_F(ScannerInstallationTest, LinksTheMakersComponents)
{
    plugScanner("SIM&1", 3);
    const std::u16string updater = u"DOZIRAroRO57.exe";
    HKEY key = nullptr;
    // The updater's link takes its name from FIRMWARE_UPDATER, so the value is written before
    // Install runs.
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kClassKey + u"0003").c_str(), 0, KEY_SET_VALUE, &key),
        ERROR_SUCCESS);
    // The key is closed when the test ends, after the value has been written.
    const platform::UniqueHkey owned(key);
    // The size is in bytes and includes the terminating null.
    ASSERT_EQ(RegSetValueExW(key, u"FIRMWARE_UPDATER", 0, REG_SZ,
                             reinterpret_cast<const BYTE *>(updater.c_str()),
                             static_cast<DWORD>((updater.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    InstallRequest request {"SIM&1", recorder(), std::nullopt, false, {}, {}, {}, {}, {}};
    request.firmwareUpdater = recorder() + u".updater";
    request.utilities = recorder() + u".utils";
    request.twainDataSource = recorder() + u".ds";
    const Outcome outcome = scaninstall::Install(request);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    const std::string windows = platform::toUtf8(shellFolder(CSIDL_WINDOWS));
    const struct {
        fs::path link;
        std::u16string target;
    } links[] = {
        {platform::toUtf8(shellFolder(CSIDL_PROGRAM_FILES_COMMONX86)) + "/Pelmora/DOZIRAroRO57.exe",
         request.firmwareUpdater},
        {platform::toUtf8(shellFolder(CSIDL_PROGRAM_FILES_COMMON)) + "/Pelmora/ZBRUtils.dll",
         request.utilities},
        {windows + "/twain_32/PQMT/PQMT.ds", request.twainDataSource},
        {windows + "/twain_64/PQMT/PQMT.ds", request.twainDataSource},
    };
    for (const auto &l : links)
        EXPECT_EQ(fs::read_symlink(l.link), fs::path(platform::toUtf8(l.target))) << l.link;
}

TEST_F(ScannerInstallationTest, TheDigitOfEachScanner)
{
    plugScanner("SIM&1", 3);
    plugScanner("SIM&2", 4);
    struct Case {
        const char *what;
        std::string instance;
        bool localServer;
        std::optional<unsigned> digit;
        std::u16string name;
        std::string sw;
    };
    // The cases share one folder and run in order. SIM&2 gets digit 1 because copy 0 exists. The
    // reinstall of SIM&1 keeps the 0 its key names. A given 7 wins over the 1 that SIM&2's key
    // holds.
    const Case cases[] = {
        {"first", "SIM&1", false, std::nullopt, u"PQMTHQ_0003_0.exe", "-Service"},
        {"second scanner, next free digit", "SIM&2", true, std::nullopt, u"PQMTHQ_0004_1.exe",
         "/RegServer"},
        {"reinstall keeps the digit", "SIM&1", false, std::nullopt, u"PQMTHQ_0003_0.exe",
         "-Service"},
        {"a digit given", "SIM&2", false, 7u, u"PQMTHQ_0004_7.exe", "-Service"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = install(c.instance, c.localServer, c.digit);
        ASSERT_TRUE(outcome.ok) << outcome.message;
        EXPECT_EQ(outcome.installedPath, modelFolder() + c.name);
        // back(): a copy installed twice, as SIM&1's is, keeps both starts in its log, so only the
        // latest start is checked.
        EXPECT_EQ(startsOf(outcome.installedPath).back(), folder_ + "\t" + c.sw);
    }
}

TEST_F(ScannerInstallationTest, FailuresAreReported)
{
    // Nothing has been plugged in yet, so the first check in Install fails.
    EXPECT_EQ(install("SIM&1").message, "no scanner SIM&1 is plugged in");
    platform::device::DeviceEntry keyless;
    keyless.instance = "SIM&2";
    keyless.endpoint = "x";
    ASSERT_TRUE(platform::device::plug(keyless));
    EXPECT_EQ(install("SIM&2").message, "the scanner SIM&2 has no device key");

    plugScanner("SIM&1", 3);
    // With this set, the recorder ends with code 3, and the message reports that code. The
    // variable is process-wide, so it is removed at once and later installs exit with 0.
    setenv("SCANSTACK_RECORDER_EXIT", "3", 1);
    const Outcome refused = install("SIM&1");
    unsetenv("SCANSTACK_RECORDER_EXIT");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message,
              "registration failed: " + platform::toUtf8(modelFolder())
                  + "PQMTHQ_0003_0.exe -Service ended with 3");
}

TEST_F(ScannerInstallationTest, UninstallUnregistersAndDeletes)
{
    plugScanner("SIM&1", 3);
    const Outcome installed = install("SIM&1");
    ASSERT_TRUE(installed.ok) << installed.message;
    const Outcome removed = scaninstall::Uninstall("SIM&1");
    ASSERT_TRUE(removed.ok) << removed.message;
    EXPECT_FALSE(fs::exists(platform::toUtf8(installed.installedPath)));
    EXPECT_EQ(startsOf(installed.installedPath),
              (std::vector<std::string> {folder_ + "\t-Service", folder_ + "\t-UnregServer"}));
    // The first uninstall deleted the copy, so a second uninstall finds no HAL to remove.
    EXPECT_EQ(scaninstall::Uninstall("SIM&1").message, "no HAL is installed for SIM&1");
}

TEST_F(ScannerInstallationTest, TheProgram)
{
    // Driver index 0 gives subkey 0000. With no copy present, the program's install gets digit 0.
    plugScanner("SIM&5", 0);
    const auto run = scanstack::test::runProgram(
        "scaninstall", {"install", "--scanner", "5", "--hal", platform::toUtf8(recorder())});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "scaninstall: installed " + platform::toUtf8(modelFolder()) + "PQMTHQ_0000_0.exe\n");
    // The program links scancal.exe from its own folder, which is the test build's bin folder.
    EXPECT_EQ(fs::read_symlink(platform::toUtf8(shellFolder(CSIDL_PROGRAM_FILES_COMMONX86))
                               + "/Pelmora/scancal.exe"),
              scanstack::test::binDir() / "scancal.exe");
    /* The data source the device key names is there, with the version the driver reports. */
    const std::u16string dataSource = value(u"0000", u"TWAIN_DS_PATH");
    DWORD handle = 0;
    // A size of 0 means the file named by TWAIN_DS_PATH is missing or has no version resource.
    const DWORD size = GetFileVersionInfoSizeW(dataSource.c_str(), &handle);
    ASSERT_GT(size, 0u) << platform::toUtf8(dataSource);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(dataSource.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &length));
    // A version that is all zeros would mean the data source carries no version for the driver to
    // report.
    EXPECT_NE(fixed->dwFileVersionMS | fixed->dwFileVersionLS, 0u);
    // A digit that is not a single character from 0 to 9 is a usage error, exit 2.
    EXPECT_EQ(scanstack::test::runProgram("scaninstall", {"install", "--digit", "x"}).exitCode, 2);
    const auto missing
        = scanstack::test::runProgram("scaninstall", {"uninstall", "--scanner", "9"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "scaninstall: no scanner SIM&9 is plugged in\n");
}

} // namespace
