/*
 * Debug output, message boxes and the event log: the hook, the stderr switch, default buttons,
 * the log entries, and appends from many processes at once.
 */
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/world/debug_output.h"
#include "platform/world/event_log.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/scoped_variable.h"

namespace fs = std::filesystem;

using platform::test::ScopedVariable;

namespace {

/* Collects what the debug output hook receives while it lives. */
class Capture
{
public:
    Capture()
    {
        previous_
            = platform::setDebugOutputHook([this](std::u16string_view text) { seen_ += text; });
    }
    ~Capture() { platform::setDebugOutputHook(std::move(previous_)); }
    const std::u16string &seen() const { return seen_; }

private:
    std::u16string seen_;
    platform::DebugOutputHook previous_;
};

std::vector<std::string> logLines(const char *name)
{
    std::ifstream file(platform::world::root() / "Log" / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

/* What the code in between writes to stderr. */
class StderrCapture
{
public:
    StderrCapture() : path_(platform::world::root() / "stderr.txt")
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    std::string finish()
    {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::ifstream file(path_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    fs::path path_;
    int saved_;
};

} // namespace

TEST(DebugOutput, HookReceivesBothForms)
{
    Capture capture;
    OutputDebugStringW(u"wide \u20ac\n");
    OutputDebugStringA("narrow \xe9\n"); /* é in the ANSI code page */
    OutputDebugStringW(nullptr);
    OutputDebugStringA(nullptr);
    EXPECT_EQ(capture.seen(), u"wide \u20ac\nnarrow \u00e9\n");
}

TEST(DebugOutput, SetHookAnswersThePreviousOne)
{
    std::u16string first;
    EXPECT_FALSE(platform::setDebugOutputHook([&](std::u16string_view t) { first += t; }));
    platform::DebugOutputHook previous = platform::setDebugOutputHook({});
    ASSERT_TRUE(previous);
    previous(u"direct");
    OutputDebugStringW(u"dropped");
    EXPECT_EQ(first, u"direct");
}

TEST(DebugOutput, StderrOnlyWhenSwitchedOn)
{
    {
        ScopedVariable off("SCANSTACK_DEBUG_OUTPUT", nullptr);
        StderrCapture err;
        OutputDebugStringW(u"quiet");
        EXPECT_EQ(err.finish(), "");
    }
    ScopedVariable on("SCANSTACK_DEBUG_OUTPUT", "1");
    StderrCapture err;
    OutputDebugStringW(u"Unhandled exception in _LogFmtError\n");
    EXPECT_EQ(err.finish(), "Unhandled exception in _LogFmtError\n");
}

TEST(MessageBox, AnswersTheDefaultButton)
{
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR | MB_SYSTEMMODAL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON3, IDYES}, /* no third button: the first */
        {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), c.answer)
            << std::hex << c.type;

    SetLastError(0);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", 7), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(logLines("MessageBox.log").size(), std::size(cases));
}

TEST(MessageBox, EntryInTheLogAndTheDebugOutput)
{
    Capture capture;
    EXPECT_EQ(MessageBoxW(nullptr, u"Context is Null.", u"Document from Context", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"<a>\r\n  \"q\"\\</a>", nullptr, MB_ICONHAND), IDOK);
    EXPECT_EQ(capture.seen(),
              u"[MessageBox] Document from Context: Context is Null.\n"
              u"[MessageBox] Error: <a>\r\n  \"q\"\\</a>\n");

    const std::vector<std::string> lines = logLines("MessageBox.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" pid=" + std::to_string(getpid())
                            + " caption=\"Document from Context\" text=\"Context is Null.\""
                              " type=0x00000000 answer=1"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(
        lines[1].find(" caption=\"Error\" text=\"<a>\\r\\n  \\\"q\\\"\\\\</a>\" type=0x00000010"),
        std::string::npos)
        << lines[1];
}

TEST(MessageBox, ManyProcessesAppendWholeEntries)
{
    constexpr int kPerChild = 100;
    std::vector<std::unique_ptr<scanstack::test::ChildProcess>> children;
    for (const char *letter : {"a", "b", "c", "d"})
        children.push_back(std::make_unique<scanstack::test::ChildProcess>(
            "world_probe",
            std::vector<std::string> {"messagebox", letter, std::to_string(kPerChild)}));
    for (auto &child : children)
        EXPECT_EQ(child->wait(std::chrono::seconds(60)), 0);

    const std::vector<std::string> lines = logLines("MessageBox.log");
    EXPECT_EQ(lines.size(), 4u * kPerChild);
    for (const std::string &line : lines) {
        const size_t text = line.find("text=\"");
        ASSERT_NE(text, std::string::npos) << line;
        const char letter = line[text + 6];
        EXPECT_EQ(line.substr(text + 6, 2000), std::string(2000, letter));
        EXPECT_EQ(line.substr(text + 2006), "\" type=0x00000000 answer=1");
    }
}

TEST(EventLog, ReportsAreEntries)
{
    HANDLE source = RegisterEventSourceW(nullptr, u"PQMTHQ_0003_7");
    ASSERT_NE(source, nullptr);
    LPCWSTR strings[] = {u"HandlerEx is not installed", u"say \"hi\"\n"};
    const BYTE data[] = {0x01, 0xAB};
    EXPECT_TRUE(
        ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 2, 0, strings, nullptr));
    EXPECT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 3, 1001, nullptr, 0, 2, nullptr,
                             const_cast<BYTE *>(data)));
    EXPECT_TRUE(ReportEventW(source, 0x0040, 0, 0, nullptr, 0, 0, nullptr, nullptr));

    const std::vector<std::string> lines = logLines("EventLog.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" source=\"PQMTHQ_0003_7\" type=INFORMATION category=0 id=0 "
                            "strings=[\"HandlerEx is not installed\", \"say \\\"hi\\\"\\n\"]"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" type=ERROR category=3 id=1001 strings=[] data=01ab"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find(" type=0x0040 "), std::string::npos) << lines[2];

    EXPECT_TRUE(DeregisterEventSource(source));
    SetLastError(0);
    EXPECT_FALSE(
        ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeregisterEventSource(source));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(EventLog, BadArguments)
{
    SetLastError(0);
    EXPECT_EQ(RegisterEventSourceW(u"\\\\server", u"source"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(RegisterEventSourceW(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HANDLE source = RegisterEventSourceW(u"", u"source");
    ASSERT_NE(source, nullptr);
    LPCWSTR withNull[] = {u"one", nullptr};
    EXPECT_FALSE(
        ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 1, 0, nullptr, nullptr));
    EXPECT_FALSE(
        ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 2, 0, withNull, nullptr));
    EXPECT_FALSE(
        ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 0, 4, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(
        ReportEventW(nullptr, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(DeregisterEventSource(source));
    EXPECT_TRUE(logLines("EventLog.log").empty());
}
