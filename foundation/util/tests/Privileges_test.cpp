/*
 * The privilege steps and the forced end of a process, with their CoInstaller lines.
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/processthreadsapi.h"
#include "platform/world/world.h"

#include "foundation/util/Privileges.h"
#include "foundation/util/tests/CoInstallerLogText.h"

#include "tests/support/child_process.h"

namespace {

class PrivilegesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::world::ensure());
        std::filesystem::remove(platform::world::root() / "Log" / "CoInstaller.log");
    }
};

TEST_F(PrivilegesTest, SetThePrivilegeChecksItsArgumentsAndLogsTheFailingStep)
{
    /* GetCurrentThreadEffectiveToken()'s pseudo-handle. */
    const HANDLE token = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-6));
    const struct {
        HANDLE token;
        const WCHAR *privilege;
        bool expected;
        const char *line;
    } cases[] = {
        {token, u"SeDebugPrivilege", true, nullptr},
        {nullptr, u"SeDebugPrivilege", false,
         "SetThePrivilege: AdjustTokenPrivilegeValue failed because 0x00000006"},
        {INVALID_HANDLE_VALUE, u"SeDebugPrivilege", false,
         "SetThePrivilege: AdjustTokenPrivilegeValue failed because 0x00000006"},
        {token, u"", false, "SetThePrivilege: LookupPrivilegeValue failed because 0x00000521"},
        {token, nullptr, false, "SetThePrivilege: LookupPrivilegeValue failed because 0x00000521"},
    };
    std::vector<std::string> expectedLines;
    for (const auto &c : cases) {
        for (const bool enable : {true, false}) {
            EXPECT_EQ(SetThePrivilege(c.token, enable, c.privilege), c.expected);
            if (c.line)
                expectedLines.push_back(c.line);
        }
    }
    EXPECT_EQ(loggedTexts(), expectedLines);
}

TEST_F(PrivilegesTest, KillTheProcessEndsTheProcessAndAnswersFalse)
{
    scanstack::test::ChildProcess child("util_test_child", {"sleep"});
    EXPECT_FALSE(KillTheProcess(static_cast<DWORD>(child.pid())));
    EXPECT_EQ(child.wait(std::chrono::seconds(60)), 128 + SIGKILL);
    EXPECT_EQ(loggedTexts(),
              std::vector<std::string> {"KillTheProcess Terminate Process successful."});
}

TEST_F(PrivilegesTest, KillTheProcessLogsAProcessThatCannotBeOpened)
{
    EXPECT_FALSE(KillTheProcess(0x7FFFFFF0));
    EXPECT_EQ(loggedTexts(),
              std::vector<std::string> {"KillTheProcess Open Process failed with 0x00000057"});
}

} // namespace
