/*
 * Sessions: where a process starts (its starter's session), and the files of processes that
 * ended, which go.
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/spawn_process.h"
#include "platform/kernel/synchapi.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/scoped_variable.h"

namespace fs = std::filesystem;

using platform::UniqueKernelHandle;

namespace {

constexpr DWORD kHangBoundMs = 10000;

/* A helper that runs until it is stopped, started the way asked. */
struct Started {
    PROCESS_INFORMATION info {};

    ~Started()
    {
        if (info.hProcess) {
            TerminateProcess(info.hProcess, 0);
            EXPECT_EQ(WaitForSingleObject(info.hProcess, kHangBoundMs), WAIT_OBJECT_0);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
};

DWORD sessionOf(DWORD pid)
{
    DWORD session = 0xDEAD;
    EXPECT_TRUE(ProcessIdToSessionId(pid, &session));
    return session;
}

fs::path sessionsDir()
{
    return platform::world::runDir() / "sessions";
}

} // namespace

TEST(Sessions, AChildStartsInItsStartersSession)
{
    const DWORD self = GetCurrentProcessId();
    const struct {
        const char *name;
        DWORD starter; /* the starter's session */
        bool detached; /* started as a service or local server is */
        DWORD expected;
    } cases[] = {
        {"the default session", 1, false, 1},
        {"a session given", 3, false, 3},
        {"a detached start", 3, true, 3},
        {"from session 0", 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::session::setProcessSession(self, c.starter));
        ASSERT_EQ(platform::session::currentSession(), c.starter);
        Started child;
        std::u16string line = u"platform_kernel_helper sleep";
        ASSERT_TRUE(c.detached ? platform::kernel::createDetachedProcess(
                        line.c_str(), platform::world::runDir() / "detached.out", child.info)
                               : platform::kernel::createProcess(
                                   {u"platform_kernel_helper", u"sleep"}, nullptr, child.info));
        EXPECT_EQ(sessionOf(child.info.dwProcessId), c.expected);
    }
}

/* A program started otherwise (as a test starts one) inherits the variable: its
 * grandchildren are in the session too. */
TEST(Sessions, TheSessionPassesDownToProgramsStartedOtherwise)
{
    platform::test::ScopedVariable given(platform::session::kSessionVariable, "5");
    scanstack::test::ChildProcess child("platform_kernel_helper", {"sleep"});
    EXPECT_EQ(sessionOf(static_cast<DWORD>(child.pid())), 5u);
    /* A record made later overrides what the process started with. */
    ASSERT_TRUE(platform::session::setProcessSession(static_cast<DWORD>(child.pid()), 7));
    EXPECT_EQ(sessionOf(static_cast<DWORD>(child.pid())), 7u);
    child.kill(SIGKILL);
    EXPECT_TRUE(child.wait(std::chrono::seconds(10)).has_value());
}

TEST(Sessions, FilesOfEndedProcessesGo)
{
    const DWORD self = GetCurrentProcessId();
    std::vector<DWORD> ended;
    for (int i = 0; i < 3; ++i) {
        scanstack::test::ChildProcess child("platform_kernel_helper", {"sleep"});
        ASSERT_TRUE(platform::session::setProcessSession(static_cast<DWORD>(child.pid()), 2));
        ended.push_back(static_cast<DWORD>(child.pid()));
        child.kill(SIGKILL);
        ASSERT_TRUE(child.wait(std::chrono::seconds(10)).has_value());
    }
    ASSERT_TRUE(platform::session::setActiveConsoleSession(4));
    /* Left by a writer that died before its rename. */
    const fs::path torn = sessionsDir() / ("active.new." + std::to_string(ended[0]) + ".1");
    std::ofstream(torn) << "9\n";

    ASSERT_TRUE(platform::session::setProcessSession(self, 2));
    for (const DWORD pid : ended)
        EXPECT_FALSE(fs::exists(sessionsDir() / std::to_string(pid))) << pid;
    EXPECT_FALSE(fs::exists(torn));
    EXPECT_TRUE(fs::exists(sessionsDir() / std::to_string(self)));
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), 4u);
    EXPECT_EQ(sessionOf(self), 2u);
}
