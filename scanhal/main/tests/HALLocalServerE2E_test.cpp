/*
 * The HAL as a COM local server, end to end: registered by its own switch, started by COM
 * through LocalServer32 when a client creates its class, ended when the last client goes, and
 * started again for a client that comes while it ends.
 * Without the service no device-present event exists, so the driver refuses the open. The
 * entry's exit codes for names without an instance digit and for an unregistered instance.
 */
#include <csignal>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"

#include "scanhal/main/tests/HALE2ESupport.h"

namespace hal_e2e {
namespace {

/* The processes running the installed executable. */
std::vector<pid_t> RunningCopies(const std::filesystem::path &exe)
{
    std::vector<pid_t> pids;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        std::error_code ec;
        if (pid > 0
            && std::filesystem::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", ec)
                == exe)
            pids.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return pids;
}

class HALLocalServerE2E : public HALWorld
{
protected:
    void TearDown() override
    {
        for (pid_t pid : RunningCopies(exePath_))
            kill(pid, SIGKILL);
        HALWorld::TearDown();
    }
};

TEST_F(HALLocalServerE2E, StartedByActivationAndEndedByTheLastRelease)
{
    ASSERT_EQ(runHal({"-RegServer"}), 0);
    platform::ComPtr<IZBRHAL> hal = createHal();
    ASSERT_TRUE(hal);
    EXPECT_EQ(RunningCopies(exePath_).size(), 1u);
    EXPECT_EQ(setProcessId(hal), S_OK);
    EXPECT_FALSE(online());
    EXPECT_NE(open(hal), S_OK) << "the driver opens only while the service runs";

    hal.Release();
    EXPECT_TRUE(WaitUntil([this] { return RunningCopies(exePath_).empty(); }))
        << "the local server stayed";
}

/* Each round's release ends the server, and the next activation races its shutdown: it gets
 * an object all the same, of the server on its way out or of a new one. */
TEST_F(HALLocalServerE2E, ActivationWhileTheLastClientLeaves)
{
    ASSERT_EQ(runHal({"-RegServer"}), 0);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        platform::ComPtr<IZBRHAL> leaving = createHal();
        ASSERT_TRUE(leaving);
        EXPECT_EQ(setProcessId(leaving), S_OK);
        leaving.Release();
        HRESULT hr = E_FAIL;
        platform::ComPtr<IZBRHAL> next = createHal(&hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(setProcessId(next), S_OK);
    }
    EXPECT_TRUE(WaitUntil([this] { return RunningCopies(exePath_).size() <= 1; }))
        << "servers on their way out stayed";
}

TEST_F(HALLocalServerE2E, ExitCodesOfTheEntry)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"PQMTHQ_0000.exe", {"-RegServer"}, 255}, /* -1: no instance digit */
        {"PQMTHQ_0000_x.exe", {}, 255},
        {"PQMTHQ_0000_7.exe", {}, 2}, /* no AppID registered: the registry's error */
        {"PQMTHQ_0000_7.exe", {"-UnregServer"}, 0x80070002 & 0xFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path copy = exePath_.parent_path() / c.name;
        if (copy != exePath_)
            std::filesystem::copy_file(exePath_, copy);
        EXPECT_EQ(scanstack::test::runProgram(copy.string(), c.args).exitCode, c.exitCode);
    }
}

} // namespace
} // namespace hal_e2e
