/*
 * The world's set-up through the stack's own programs, as a person would run them.
 */
#include "scanpanel/propsheet/tests/PropSheetWorld.h"

#include <chrono>
#include <thread>

#include "platform/base/winerror.h"
#include "platform/oleaut/guid.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "foundation/util/MakerFolders.h"

#include "tests/support/temp_world.h"
#include "tests/support/test_service.h"

namespace propsheet_e2e {

namespace {

using namespace std::chrono_literals;

const std::u16string kImageClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

scanstack::test::ProgramRun run(const std::string &program, const std::vector<std::string> &args)
{
    return scanstack::test::runProgram(program, args);
}

// Polls every 50 ms and gives up after 30 s; the predicate runs at least once, even if the
// deadline has already passed.
bool waitUntil(const std::function<bool()> &predicate)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

} // namespace

void PropSheetWorld::SetUp()
{
    const std::string bin = scanstack::test::binDir().string();
    const char *oldPath = getenv("PATH");
    // The stack's bin folder goes first in PATH so run finds its programs before any others of the
    // same name; an unset PATH leaves a trailing colon.
    path_ = std::make_unique<platform::test::ScopedVariable>(
        "PATH", (bin + ":" + (oldPath ? oldPath : "")).c_str());

    ASSERT_EQ(run("reg",
                  {"add", "HKLM\\" + platform::toUtf8(kImageClassKey), "/v", "Class", "/t",
                   "REG_SZ", "/d", "Image", "/f"})
                  .exitCode,
              0);
    ASSERT_EQ(run("regsvr32", {"/s", bin + "/scanhalip.dll"}).exitCode, 0);
    scansim_ = std::make_unique<scanstack::test::ChildProcess>(
        "scansim", std::vector<std::string> {"--instance", "e2e"});

    /* The installer finds the scanner once scansim has plugged it in. */
    scanstack::test::ProgramRun installed {};
    // The last attempt's output is kept for the failure message.
    ASSERT_TRUE(waitUntil([&] {
        installed = run("scaninstall", {"install", "--scanner", "e2e"});
        return installed.exitCode == 0;
    })) << installed.out
        << installed.err;
    const std::string prefix = "scaninstall: installed ";
    // The path after the prefix runs to the first line break, and its file name without extension
    // is the service name.
    const std::string path = installed.out.substr(installed.out.find(prefix) + prefix.size());
    service_ = std::filesystem::path(path.substr(0, path.find_first_of("\r\n"))).stem().string();
    ASSERT_EQ(run("scmctl", {"start", service_}).exitCode, 0);
    ASSERT_TRUE(scanstack::test::waitForServiceState(service_, 4 /* running */));

    // Characters 7 to 10 of the service name are the device's subkey, so a service named
    // abcdefg0000 gives the subkey 0000.
    deviceKey_ = kImageClassKey + u"\\" + platform::toUtf16(service_.substr(7, 4));
    CLSID halClass {};
    // The class is parsed and printed again so the endpoint name uses StringFromGUID2's form,
    // braces included: 38 characters and the null.
    ASSERT_EQ(CLSIDFromString(deviceValue(u"HAL_CLSID").c_str(), &halClass), S_OK);
    WCHAR text[39];
    StringFromGUID2(halClass, text, 39);
    const auto endpoint = platform::world::runDir() / "com" / (platform::toUtf8(text) + ".sock");
    // SetUp ends only once the service's socket for the class exists, so a test can create the
    // class at once.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(endpoint); }))
        << "the service does not serve its class";
}

void PropSheetWorld::TearDown()
{
    // Each step is skipped when SetUp stopped before it.
    if (!service_.empty())
        scanstack::test::killService(service_);
    if (scansim_) {
        run("scansim", {"--control", "e2e", "quit"});
        // The simulator is asked to quit and given 10 s; if it has not ended by then, the child
        // process object is reset.
        if (!scansim_->wait(10s))
            scansim_.reset();
    }
}

std::u16string PropSheetWorld::deviceValue(const char16_t *name) const
{
    // An empty string comes back when the value is missing or not REG_SZ; the size is in bytes,
    // 1024 for 512 units.
    WCHAR value[512] {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, deviceKey_.c_str(), name, RRF_RT_REG_SZ, nullptr, value,
                     &size)
        != ERROR_SUCCESS)
        return {};
    return value;
}

std::filesystem::path PropSheetWorld::hwPropsPath() const
{
    std::u16string folder;
    // The lookup's result is ignored here and no folder is made.
    GetProgramFilesX86Folder(u"PQMT", folder);
    return std::filesystem::path(platform::toUtf8(folder)) / "HWProps.ini";
}

} // namespace propsheet_e2e
