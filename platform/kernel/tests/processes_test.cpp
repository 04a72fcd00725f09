/*
 * Processes: CreateProcessW (command-line splitting, program search, current folder),
 * waits and exit codes, TerminateProcess, OpenProcess, and reaping.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/spawn_process.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

using platform::UniqueKernelHandle;

namespace {

const DWORD kHangBound = 10000;

std::u16string helperPath()
{
    // Absolute path of the helper in the test binary folder, in UTF-16.
    return platform::toUtf16((scanstack::test::binDir() / "platform_kernel_helper").string());
}

/* The path between quotes, as a command line's first token. */
std::u16string inQuotes(std::u16string_view path)
{
    // Keeps a path with blanks as one command-line token.
    std::u16string text(1, u'"');
    text += path;
    text += u'"';
    return text;
}

/* A started process and its two handles. */
struct Started {
    UniqueKernelHandle process;
    UniqueKernelHandle thread;
    DWORD pid = 0;
};

/* CreateProcessW with the usual arguments; answers nothing when it fails. */
bool start(const char16_t *application, std::u16string commandLine, Started &started,
           const char16_t *folder = nullptr, DWORD flags = CREATE_NO_WINDOW)
{
    // cb must hold the structure's size.
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info {};
    if (!CreateProcessW(application, commandLine.empty() ? nullptr : commandLine.data(), nullptr,
                        nullptr, FALSE, flags, nullptr, folder, &startup, &info))
        return false;
    started.process.reset(info.hProcess);
    started.thread.reset(info.hThread);
    started.pid = info.dwProcessId;
    return true;
}

DWORD exitCodeOf(HANDLE process)
{
    DWORD code = 0;
    // EXPECT, so a failed query marks the test failed and answers 0.
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    return code;
}

/* The argument vector the helper wrote in the folder. */
std::vector<std::string> argvWritten(const std::filesystem::path &folder)
{
    // argv.out holds each argument followed by a NUL.
    std::ifstream in(folder / "argv.out", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    // Splits at each NUL. For example "a\0\0b\0" gives {"a", "", "b"}, so empty arguments survive.
    // A missing file reads as empty and gives an empty vector.
    for (size_t begin = 0; begin < text.size();) {
        const size_t end = text.find('\0', begin);
        argv.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return argv;
}

/* Runs the helper's print-argv with the command line in a fresh folder. */
std::vector<std::string> runPrintArgv(const char16_t *application, const std::u16string &line)
{
    // The counter gives every call its own folder, "run 1", "run 2" and so on, so an argv.out from
    // an earlier run is never read. The names hold a blank.
    static int run = 0;
    const std::filesystem::path folder = platform::world::root() / ("run " + std::to_string(++run));
    std::filesystem::create_directories(folder);
    Started started;
    const std::u16string wideFolder = platform::toUtf16(folder.string());
    // The folder is the child's current folder, which is where print-argv writes argv.out.
    if (!start(application, line, started, wideFolder.c_str())) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        // An empty vector makes the callers' size checks fail.
        return {};
    }
    EXPECT_EQ(WaitForSingleObject(started.process.get(), kHangBound), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(started.process.get()), 0u);
    return argvWritten(folder);
}

std::filesystem::path linkHelper(const std::filesystem::path &link)
{
    std::filesystem::create_directories(link.parent_path());
    // create_symlink throws if the link exists, so each link path may be used only once per world.
    std::filesystem::create_symlink(scanstack::test::binDir() / "platform_kernel_helper", link);
    return link;
}

} // namespace

TEST(CreateProcess, CommandLineIsSplitByWindowsRules)
{
    // Expected entries start after argv[1] ("print-argv"). Backslashes are literal except before a
    // quote. For example, in a\\\\"b c" the four backslashes become two and the quote opens
    // quoting, giving a\\b c. In a\\\"b, three backslashes give one and a literal quote, giving
    // a\"b. Inside quotes, "" is a literal quote.
    const struct {
        std::u16string arguments;
        std::vector<std::string> expected;
    } cases[] = {
        {u"a b c", {"a", "b", "c"}},
        {u"  a  \t b  ", {"a", "b"}},
        {u"\"a b\" c", {"a b", "c"}},
        {uR"(a\"b)", {R"(a"b)"}},
        {uR"(a\\\\"b c")", {R"(a\\b c)"}},
        {uR"(a\\\"b)", {R"(a\"b)"}},
        {uR"(a\\b c\)", {R"(a\\b)", R"(c\)"}},
        {uR"("dir\\")", {R"(dir\)"}},
        {u"\"\"", {""}},
        {u"x \"\" y", {"x", "", "y"}},
        {u"\"a\"\"b c\"", {"a\"b c"}},
        {u"\"unterminated arg", {"unterminated arg"}},
        {u"pre\"fix \"post", {"prefix post"}},
        {u"Ünïcødé €", {"Ünïcødé", "€"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.arguments));
        const std::vector<std::string> argv
            = runPrintArgv(nullptr, inQuotes(helperPath()) + u" print-argv " + c.arguments);
        ASSERT_GE(argv.size(), 2u);
        // argv[0] arrives without the quotes that kept the path one token.
        EXPECT_EQ(argv[0], platform::toUtf8(helperPath()));
        EXPECT_EQ(std::vector<std::string>(argv.begin() + 2, argv.end()), c.expected);
    }
}

TEST(CreateProcess, ProgramIsFound)
{
    const std::filesystem::path world = platform::world::root();
    const std::filesystem::path spaced = linkHelper(world / "with space" / "helper copy");
    const std::filesystem::path onPath = linkHelper(world / "path dir" / "kernel-helper-on-path");
    // This link is what the case naming C:\bin\helper finds.
    linkHelper(world / "bin" / "helper");
    const std::u16string helper = helperPath();
    // An unset PATH counts as empty.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // /nonexistent comes first, so the search must pass over a folder that does not exist.
    setenv("PATH", ("/nonexistent:" + onPath.parent_path().string() + ":" + oldPath).c_str(), 1);

    const struct {
        const char *what;
        const char16_t *application;
        std::u16string line;
        std::string argv0;
    } cases[] = {
        {"in the program's folder", nullptr, u"platform_kernel_helper print-argv",
         "platform_kernel_helper"},
        {"on PATH", nullptr, u"kernel-helper-on-path print-argv", "kernel-helper-on-path"},
        {"quoted path with a blank", nullptr,
         inQuotes(platform::toUtf16(spaced.string())) + u" print-argv", spaced.string()},
        {"application name, any first token", helper.c_str(), u"whatever print-argv", "whatever"},
        {"plain application name", u"platform_kernel_helper", u"x print-argv", "x"},
        {"application name as a Windows path", u"C:\\bin\\helper", u"helper.exe print-argv",
         "helper.exe"},
    };
    // argv0 is always the first token as written, not the resolved path. When an application name
    // is given, the first token can be anything, as "whatever" shows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> argv = runPrintArgv(c.application, c.line);
        // Exactly the first token and "print-argv".
        ASSERT_EQ(argv.size(), 2u);
        EXPECT_EQ(argv[0], c.argv0);
    }
    // PATH is put back before the later starts, which must not find anything in the added folder.
    setenv("PATH", oldPath.c_str(), 1);

    Started started;
    EXPECT_FALSE(start(nullptr, u"no-such-program-anywhere x", started));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(start(u"C:\\nowhere\\program", u"program", started));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    /* Without a command line, the application name is the whole argument vector: the
     * helper then has no mode. */
    ASSERT_TRUE(start(helper.c_str(), u"", started));
    EXPECT_EQ(WaitForSingleObject(started.process.get(), kHangBound), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(started.process.get()), 100u);
}

/* The argument vector arrives as given, blanks, quotes and backslashes included, in the
 * folder named. */
TEST(CreateProcess, ArgumentVectorArrivesUnchanged)
{
    // Both the link's folder and its name hold blanks, so its path must arrive as one argument.
    const std::filesystem::path spaced = linkHelper(platform::world::root() / "a b" / "helper x");
    const std::filesystem::path folder = platform::world::root() / "vector run";
    std::filesystem::create_directories(folder);
    // Blanks, quotes, a trailing backslash and an empty argument. All must arrive, argv[0]
    // included, exactly as given.
    const std::vector<std::u16string> arguments = {platform::toUtf16(spaced.string()),
                                                   u"print-argv",
                                                   u"two words",
                                                   u"\"quoted\"",
                                                   u"back\\slash\\",
                                                   u""};
    PROCESS_INFORMATION info {};
    ASSERT_TRUE(platform::kernel::createProcess(arguments,
                                                platform::toUtf16(folder.string()).c_str(), info));
    const UniqueKernelHandle process(info.hProcess);
    const UniqueKernelHandle thread(info.hThread);
    EXPECT_EQ(WaitForSingleObject(process.get(), kHangBound), WAIT_OBJECT_0);
    std::vector<std::string> expected;
    for (const std::u16string &argument : arguments)
        expected.push_back(platform::toUtf8(argument));
    EXPECT_EQ(argvWritten(folder), expected);

    // An empty vector names no program: ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(platform::kernel::createProcess({}, nullptr, info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(platform::kernel::createProcess({u"no-such-program-anywhere"}, nullptr, info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

/* A program named apart from its vector sees the vector as given, its first entry too. */
TEST(CreateProcess, ProgramNamedApartKeepsTheVector)
{
    const std::filesystem::path folder = platform::world::root() / "named apart";
    std::filesystem::create_directories(folder);
    PROCESS_INFORMATION info {};
    // The program comes from the first parameter. The vector's own first entry, "helper.exe",
    // reaches the child unchanged, as does the empty last argument.
    ASSERT_TRUE(platform::kernel::createProcess(helperPath(), {u"helper.exe", u"print-argv", u""},
                                                platform::toUtf16(folder.string()).c_str(), info));
    const UniqueKernelHandle process(info.hProcess);
    const UniqueKernelHandle thread(info.hThread);
    EXPECT_EQ(WaitForSingleObject(process.get(), kHangBound), WAIT_OBJECT_0);
    EXPECT_EQ(argvWritten(folder), (std::vector<std::string> {"helper.exe", "print-argv", ""}));

    // Even with the program named apart, an empty vector is refused.
    EXPECT_FALSE(platform::kernel::createProcess(helperPath(), {}, nullptr, info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CreateProcess, RefusedRequests)
{
    Started started;
    const std::u16string line = inQuotes(helperPath()) + u" exit 0";
    EXPECT_FALSE(start(nullptr, line, started, u"C:\\no such folder"));
    // A missing current folder is refused as ERROR_DIRECTORY, before any process starts.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(start(nullptr, line, started, nullptr, CREATE_SUSPENDED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    STARTUPINFOW startup {};
    PROCESS_INFORMATION info {};
    std::u16string mutableLine = line;
    // "A=1", then the literal's own NUL ends the block with the double NUL an environment block
    // needs.
    char16_t environment[] = u"A=1\0";
    // A custom environment is refused as ERROR_NOT_SUPPORTED rather than ignored. So are standard
    // handles through STARTF_USESTDHANDLES below.
    EXPECT_FALSE(CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE,
                                CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    startup.dwFlags = STARTF_USESTDHANDLES;
    EXPECT_FALSE(CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(Processes, ExitCodes)
{
    const struct {
        const char16_t *arguments;
        DWORD expected;
    } cases[] = {{u"exit 0", 0}, {u"exit 42", 42}, {u"exit -1", 255}, {u"exit -2", 254}};
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.arguments));
        Started started;
        ASSERT_TRUE(start(nullptr, inQuotes(helperPath()) + u" " + c.arguments, started));
        // The primary thread's handle, not the process handle, is waited on. It too signals at the
        // end, and its exit code is the process's.
        EXPECT_EQ(WaitForSingleObject(started.thread.get(), kHangBound), WAIT_OBJECT_0);
        EXPECT_EQ(exitCodeOf(started.process.get()), c.expected);
        DWORD threadCode = 0;
        ASSERT_TRUE(GetExitCodeThread(started.thread.get(), &threadCode));
        EXPECT_EQ(threadCode, c.expected);
    }
}

TEST(Processes, TerminateAndWait)
{
    Started started;
    ASSERT_TRUE(start(nullptr, u"platform_kernel_helper sleep", started));
    EXPECT_EQ(exitCodeOf(started.process.get()), STILL_ACTIVE);
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE handles[] = {event.get(), started.process.get()};
    // Neither the unsignalled event nor the sleeping process ends a 20 ms wait.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 20), static_cast<DWORD>(WAIT_TIMEOUT));

    /* Another handle on our own child shares what is known of it. */
    UniqueKernelHandle opened(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, started.pid));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(TerminateProcess(opened.get(), 7));
    // Terminating through the second handle signals the first too (index 1), and both report code
    // 7.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kHangBound), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(exitCodeOf(started.process.get()), 7u);
    EXPECT_EQ(exitCodeOf(opened.get()), 7u);
    // An ended process cannot be terminated again, and its code stays 7.
    EXPECT_FALSE(TerminateProcess(started.process.get(), 8));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Processes, WaitAllOverEveryKindOfObject)
{
    Started started;
    ASSERT_TRUE(start(nullptr, u"platform_kernel_helper exit 0", started));
    UniqueKernelHandle thread(CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr));
    UniqueKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueKernelHandle semaphore(CreateSemaphoreW(nullptr, 1, 1, nullptr));
    UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, u"every kind"));
    const HANDLE handles[] = {started.process.get(), started.thread.get(), thread.get(),
                              event.get(),           semaphore.get(),      mutex.get()};
    // The auto-reset event is unsignalled, so wait-all times out. It must take neither the
    // semaphore's count nor the mutex, or the INFINITE wait below would never end.
    EXPECT_EQ(WaitForMultipleObjects(6, handles, TRUE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    std::thread setter([&] {
        Sleep(30);
        SetEvent(event.get());
    });
    EXPECT_EQ(WaitForMultipleObjects(6, handles, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();
    // The successful wait-all took the semaphore's only count.
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // It also made this thread the mutex's owner, so the release succeeds.
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Processes, ChildrenAreReapedWithoutAWaiter)
{
    Started started;
    ASSERT_TRUE(start(nullptr, u"platform_kernel_helper exit 3", started));
    const pid_t pid = static_cast<pid_t>(started.pid);
    // Both handles are closed without any wait, so no caller of WaitForSingleObject reaps the
    // child.
    started.process.reset();
    started.thread.reset();
    bool reaped = false;
    for (int i = 0; i < 5000 && !reaped; ++i) {
        siginfo_t info {};
        // WNOWAIT keeps this probe from reaping. ECHILD therefore means something else reaped the
        // child. The loop allows 5000 tries of 2 ms, about 10 s.
        reaped = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0
            && errno == ECHILD;
        if (!reaped)
            Sleep(2);
    }
    EXPECT_TRUE(reaped);
}

TEST(Processes, OpenProcessWaitsWithoutStealingTheChild)
{
    // Started by the test support, not CreateProcessW, so the child is not the platform's to reap.
    scanstack::test::ChildProcess child("platform_kernel_helper", {"exit", "5"});
    UniqueKernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE,
                                           static_cast<DWORD>(child.pid())));
    ASSERT_TRUE(process);
    EXPECT_EQ(WaitForSingleObject(process.get(), kHangBound), WAIT_OBJECT_0);
    // The handle reports the exit without reaping, so the real status stays with ChildProcess,
    // which gets 5 below.
    EXPECT_EQ(exitCodeOf(process.get()), 0u); /* not ours to reap: its status is unknown */
    EXPECT_EQ(child.wait(std::chrono::milliseconds(kHangBound)), 5);
}

TEST(Processes, OpenProcessOfMissingIds)
{
    for (const DWORD pid : {0u, 0x3FFFFFFFu}) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, pid), nullptr);
        // Both ids are refused with ERROR_INVALID_PARAMETER.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    UniqueKernelHandle self(OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId()));
    ASSERT_TRUE(self);
    // A process's own handle is unsignalled and still active.
    EXPECT_EQ(WaitForSingleObject(self.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(exitCodeOf(self.get()), STILL_ACTIVE);
}

TEST(Processes, AZombieThatIsNotOurChildCountsAsEnded)
{
    const std::filesystem::path file = platform::world::root() / "zombie.pid";
    scanstack::test::ChildProcess parent("platform_kernel_helper", {"zombie-child", file.string()});
    DWORD pid = 0;
    for (int tries = 0; tries < 1000 && pid == 0; ++tries) {
        std::ifstream in(file);
        // The read fails while the helper has not yet written the file, so the loop polls up to
        // 1000 times, 10 ms apart.
        if (!(in >> pid))
            Sleep(10);
    }
    ASSERT_NE(pid, 0u) << "the helper did not report its child";
    UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(process) << "a zombie can still be opened";
    // A zombie of another parent counts as ended, with code 0 since its status cannot be collected
    // here.
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(process.get()), 0u);
}

/* A handle taken while the process ran keeps naming it after its pid went to a new process;
 * a new OpenProcess of the pid names the new one, as on Windows. Needs the right to choose
 * the next pid (CAP_SYS_ADMIN), else the test is skipped. */
TEST(Processes, AHandleOutlivesTheReuseOfItsPid)
{
    Started old;
    ASSERT_TRUE(start(nullptr, u"platform_kernel_helper exit 3", old));
    // The platform reaps the old process, so its pid is free for reuse.
    ASSERT_EQ(WaitForSingleObject(old.process.get(), kHangBound), WAIT_OBJECT_0);
    const pid_t pid = static_cast<pid_t>(old.pid);

    std::unique_ptr<scanstack::test::ChildProcess> reuser;
    for (int tries = 0; tries < 20 && !reuser; ++tries) {
        std::ofstream next("/proc/sys/kernel/ns_last_pid");
        // ns_last_pid holds the last pid handed out, so writing pid - 1 makes the next new process
        // get pid. A failed write means the right is lacking.
        if (!(next << pid - 1) || !next.flush())
            GTEST_SKIP() << "the next pid cannot be chosen here";
        next.close();
        auto child = std::make_unique<scanstack::test::ChildProcess>(
            "platform_kernel_helper", std::vector<std::string> {"sleep"});
        // Another process may take the pid first. A child with the wrong pid is dropped and the
        // next try starts.
        if (child->pid() == pid)
            reuser = std::move(child);
    }
    if (!reuser)
        GTEST_SKIP() << "other processes kept taking the pid";

    // The old handle still names the ended process, with its code 3, not the new process.
    EXPECT_EQ(WaitForSingleObject(old.process.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(old.process.get()), 3u);
    UniqueKernelHandle current(OpenProcess(SYNCHRONIZE, FALSE, old.pid));
    ASSERT_TRUE(current);
    // A new OpenProcess of the pid names the running reuser, so a zero-timeout wait times out
    // until the reuser is killed.
    EXPECT_EQ(WaitForSingleObject(current.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    reuser->kill(SIGKILL);
    EXPECT_EQ(WaitForSingleObject(current.get(), kHangBound), WAIT_OBJECT_0);
}
