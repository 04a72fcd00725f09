/*
 * The firmware updater as the settings panel runs it: one symbolic name, an exit code that
 * says what came of it, and a line of its log in the world.
 */
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"

namespace {

// The same text as the REG_SZ value that installDeviceKey writes, character for character; that
// function repeats it as UTF-16.
const char kSymbolicName[]
    = "\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// Creates device key 0000 under the image class key of HKLM. The value size counts the terminating
// null, giving (length + 1) * 2 bytes.
void installDeviceKey()
{
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Class\\"
                              u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000",
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    const platform::UniqueHkey key(created);
    const std::u16string name
        = u"\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    ASSERT_EQ(RegSetValueExW(key.get(), u"SymbolicName", 0, REG_SZ,
                             reinterpret_cast<const BYTE *>(name.c_str()),
                             static_cast<DWORD>((name.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
}

// Answers the whole log, or an empty string when no log exists, because a failed stream yields an
// empty range.
std::string updaterLog()
{
    std::ifstream in(platform::world::root() / "Log" / "FirmwareUpdater.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(FirmwareUpdater, ExitCodeSaysWhatCameOfTheRun)
{
    std::filesystem::create_directories(platform::world::root() / "Log");
    installDeviceKey();
    // An upper-case copy shows that the updater matches symbolic names without regard to case.
    const std::string upper = [] {
        std::string text = kSymbolicName;
        for (char &c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    const struct {
        const char *what;
        std::vector<std::string> args;
        int exitCode;
        std::string logged;
    } cases[] = {
        {"the installed scanner",
         {kSymbolicName},
         0,
         std::string(kSymbolicName) + ": firmware is current\n"},
        {"its name in other case", {upper}, 0, upper + ": firmware is current\n"},
        {"a scanner that is not installed",
         {"\\\\?\\usb#vid_0000&pid_0000#none"},
         3,
         "\\\\?\\usb#vid_0000&pid_0000#none: no such scanner\n"},
        {"no argument", {}, 2, ""},
        {"two arguments", {kSymbolicName, "Clean"}, 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the log first makes the expected text exactly the line this run appended. For
        // usage errors, which log nothing, it is empty.
        std::filesystem::remove(platform::world::root() / "Log" / "FirmwareUpdater.log");
        const scanstack::test::ProgramRun run
            = scanstack::test::runProgram("DOZIRAroRO57.exe", c.args);
        // The updater's stderr, such as its usage message, is printed when the exit code differs.
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(updaterLog(), c.logged);
    }
}
