/*
 * RunProcessAndWait over copies of the launch stub in a world of the test's own.
 */
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "scanpanel/launch/RunProcessAndWait.h"
#include "scanpanel/tests/support/LaunchStub.h"
#include "tests/support/temp_world.h"

namespace {

namespace fs = std::filesystem;
using scanpanel::test::copyLaunchStub;
using scanpanel::test::launchStubRuns;
using scanpanel::test::releaseLaunchStub;
using scanpanel::test::StubRun;

// Each test gets a fresh temporary world whose program folder has blanks and parentheses in its
// path. still_ receives a child left running at a time limit.
class RunProcessAndWaitTest : public ::testing::Test
{
protected:
    /* A copy of the stub as folder/name, told what to do. */
    fs::path stub(const std::string &name, const std::string &action = "exit 0")
    {
        return copyLaunchStub(folder_ / name, action);
    }

    static std::u16string wide(const fs::path &path) { return platform::toUtf16(path.string()); }

    // Runs in folder_ with a 60-second limit by default, so only a test that passes a shorter
    // limit can leave a child running.
    DWORD run(const fs::path &program, const std::vector<std::u16string> &arguments,
              int timeoutSeconds = 60, platform::UniqueKernelHandle *stillRunning = nullptr)
    {
        return scanpanel::RunProcessAndWait(wide(program), wide(folder_), arguments, timeoutSeconds,
                                            stillRunning);
    }

    void SetUp() override { fs::create_directories(folder_); }
    /* A child left running by a failed case is stopped through its handle. */
    void TearDown() override
    {
        if (still_)
            TerminateProcess(still_.get(), 1);
    }

    scanstack::test::TempWorld world_;
    const fs::path folder_ = world_.path() / "Program Files (x86)" / "Common Files" / "Pelmora";
    platform::UniqueKernelHandle still_;
};

/* The program sees its file-name part and each argument whole, in the folder given. */
TEST_F(RunProcessAndWaitTest, ArgumentsArriveAsAVector)
{
    // Each case gives the arguments passed and the argv the stub must record: the file name first,
    // then every non-empty argument unchanged.
    const struct {
        const char *what;
        std::vector<std::u16string> arguments;
        std::vector<std::string> argv;
    } cases[] = {
        {"a symbolic name",
         {u"\\\\?\\usb#vid_1f2e&pid_0a31#5&1"},
         {"scancal.exe", "\\\\?\\usb#vid_1f2e&pid_0a31#5&1"}},
        {"a name with blanks and quotes stays one argument",
         {u"name \"x\" --evil y", u"Clean"},
         {"scancal.exe", "name \"x\" --evil y", "Clean"}},
        {"no arguments", {}, {"scancal.exe"}},
        {"an empty name is left out", {u""}, {"scancal.exe"}},
        {"an empty name before Clean", {u"", u"Clean"}, {"scancal.exe", "Clean"}},
    };
    const fs::path program = stub("scancal.exe");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the stub's .runs record before each case lets launchStubRuns list only this
        // case's start.
        fs::remove(program.string() + ".runs");
        EXPECT_EQ(run(program, c.arguments), 0u);
        const std::vector<StubRun> started = launchStubRuns(program);
        ASSERT_EQ(started.size(), 1u);
        // The stub must have run in folder_, the working folder that run passes.
        EXPECT_EQ(started[0].folder, folder_.string());
        EXPECT_EQ(started[0].argv, c.argv);
    }
}

TEST(ProgramFolder, UpToTheLastSlashPastTheFirstCharacter)
{
    // Traces of programFolder: a trailing '/' keeps the folder before it. A '/' only at the start,
    // no '/' at all, and the empty path give nothing.
    const struct {
        std::u16string program;
        std::optional<std::u16string> folder;
    } cases[] = {
        {u"/w/Common Files/Pelmora/scancal.exe", u"/w/Common Files/Pelmora"},
        {u"/w/Common Files/Pelmora/", u"/w/Common Files/Pelmora"},
        {u"/scancal.exe", std::nullopt},
        {u"scancal.exe", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.program));
        EXPECT_EQ(scanpanel::programFolder(c.program), c.folder);
    }
}

TEST_F(RunProcessAndWaitTest, Results)
{
    // A folder that exists, used below as a program path ending in '/'.
    const fs::path elsewhere = world_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const struct {
        const char *what;
        fs::path program;
        DWORD result;
    } cases[] = {
        {"exit 0", stub("done.exe", "exit 0"), 0},
        {"exit 3", stub("failed.exe", "exit 3"), 3},
        {"exit -1 is 8 bits", stub("minus.exe", "exit -1"), 255},
        {"a signal", stub("killed.exe", "signal 15"), 128 + SIGTERM},
        {"no such program", folder_ / "missing.exe", ERROR_FILE_NOT_FOUND},
        {"a folder for a program", elsewhere / "", ERROR_ACCESS_DENIED},
    };
    // exit -1 shows as 255 because only the low 8 bits of an exit status survive. A signal shows
    // as 128 plus its number, 143 for SIGTERM (15). Every case passes the single argument x.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.program, {u"x"}), c.result);
    }
}

TEST_F(RunProcessAndWaitTest, MissingWorkingFolderStartsNothing)
{
    const fs::path program = stub("scancal.exe");
    // The program exists, but a working folder that does not gives ERROR_DIRECTORY before any
    // start, so the stub records no run.
    EXPECT_EQ(
        scanpanel::RunProcessAndWait(wide(program), wide(world_.path() / "no such folder"), {}, 60),
        static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(launchStubRuns(program).empty());
}

/* At the limit the child is left running and its handle handed over; it ends later on its
 * own. */
TEST_F(RunProcessAndWaitTest, TimeLimitLeavesTheChildRunning)
{
    const fs::path program = stub("updater.exe", "wait");
    // A one-second limit against a stub that waits forces the STILL_ACTIVE path and the handover
    // into still_.
    EXPECT_EQ(run(program, {}, 1, &still_), STILL_ACTIVE);
    ASSERT_TRUE(still_);
    const std::vector<StubRun> started = launchStubRuns(program);
    ASSERT_EQ(started.size(), 1u);
    // kill with signal 0 only checks that the pid still exists.
    EXPECT_EQ(::kill(started[0].pid, 0), 0) << "still running";
    EXPECT_EQ(WaitForSingleObject(still_.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Releasing the stub lets it end; the handed-over handle must then signal within ten seconds
    // and give exit code 0.
    releaseLaunchStub(program);
    EXPECT_EQ(WaitForSingleObject(still_.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(still_.get(), &code));
    EXPECT_EQ(code, 0u);
}

/* The page's events run while it waits: here the event that lets the child end. */
TEST_F(RunProcessAndWaitTest, EventsFlowWhileWaiting)
{
    const fs::path program = stub("scancal.exe", "wait");
    bool dispatched = false;
    // A zero-delay single shot fires only when the event loop runs, and here only the wait's event
    // pumping runs it. The child therefore ends only if events flow.
    QTimer::singleShot(0, [&] {
        dispatched = true;
        releaseLaunchStub(program);
    });
    // Ending normally gives exit code 0 and leaves still_ empty.
    EXPECT_EQ(run(program, {}, 60, &still_), 0u);
    EXPECT_TRUE(dispatched);
    EXPECT_FALSE(still_) << "a child that ended hands nothing over";
}

} // namespace
