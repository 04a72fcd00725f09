/*
 * The regsvr32 tool, run as a child process in the test's world over the activation tests'
 * server: which exports each command line calls, and its failures.
 */
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"

#include "tests/support/child_process.h"

namespace {

/* The marks the test server's exports left: Registered and Install, "-" when absent. */
std::string marks()
{
    // Reads both marks from HKEY_CURRENT_USER; a part becomes "-" when its value is absent. For
    // example, Registered 0 and Install "1:again" give "0 1:again", and no values give "- -".
    DWORD registered = 0;
    DWORD size = sizeof registered;
    const bool hasRegistered
        = RegGetValueW(HKEY_CURRENT_USER, u"Software\\ComTestServer", u"Registered",
                       RRF_RT_REG_DWORD, nullptr, &registered, &size)
        == ERROR_SUCCESS;
    char16_t install[64] = {};
    size = sizeof install;
    const bool hasInstall = RegGetValueW(HKEY_CURRENT_USER, u"Software\\ComTestServer", u"Install",
                                         RRF_RT_REG_SZ, nullptr, install, &size)
        == ERROR_SUCCESS;
    std::string text = hasRegistered ? std::to_string(registered) : "-";
    text += " ";
    // Narrows the UTF-16 install text one character at a time, which keeps ASCII marks intact.
    for (const char16_t *c = install; hasInstall && *c; ++c)
        text += static_cast<char>(*c);
    return hasInstall ? text : text + "-";
}

// One run: its arguments, the expected exit code, the expected marks afterwards and the expected
// number of stdout lines.
struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string marks;
    size_t successLines;
};

} // namespace

TEST(Regsvr32, CallsTheExportsTheCommandLineNames)
{
    const std::string server = "com_test_server.dll";
    // The cases run in order over one registry, so each expected mark builds on the earlier runs.
    // For example, /i:fail first sets Registered 1 (one success line) and then fails DllInstall
    // with exit 5, which leaves Install at "1:again". The last case names an absolute path, which
    // has a '/' after its first character and so is taken as the library.
    const Case cases[] = {
        {{server}, 0, "1 -", 1},
        {{"/u", server}, 0, "0 -", 1},
        {{"-I:user", server}, 0, "1 1:user", 2},
        {{"/u", "/i:user", server}, 0, "0 0:user", 2},
        {{"/n", "/i:again", "/s", server}, 0, "0 1:again", 0},
        {{"/i:fail", server}, 5, "1 1:again", 1},
        {{"/n", server}, 1, "1 1:again", 0},
        {{"/x", server}, 1, "1 1:again", 0},
        {{"no_such_library.dll"}, 3, "1 1:again", 0},
        {{"/i", "libplatform.so"}, 4, "1 1:again", 0},
        {{"/u", (std::filesystem::read_symlink("/proc/self/exe").parent_path() / server).string()},
         0,
         "0 1:again",
         1},
    };
    // The stdout line count equals the number of exports that succeeded without /s.
    for (const Case &c : cases) {
        const scanstack::test::ProgramRun run = scanstack::test::runProgram("regsvr32", c.args);
        std::string line;
        for (const std::string &arg : c.args)
            line += arg + " ";
        EXPECT_EQ(run.exitCode, c.exitCode) << line << run.err;
        EXPECT_EQ(marks(), c.marks) << line;
        EXPECT_EQ(static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')),
                  c.successLines)
            << line << run.out;
    }
}
