/*
 * The CoInstaller log: line format, text-mode output, a missing folder, links, and many
 * processes appending at once.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/kernel/processthreadsapi.h"
#include "platform/world/world.h"

#include "foundation/util/CoInstallerLog.h"

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

fs::path logPath()
{
    return platform::world::root() / "Log" / "CoInstaller.log";
}

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/* The lines of the log, each without its CR LF; fails the test on a line without one. */
std::vector<std::string> logLines()
{
    const std::string text = readAll(logPath());
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated line: " << text.substr(start);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string hex8(DWORD value)
{
    char text[9];
    snprintf(text, sizeof text, "%08X", value);
    return text;
}

class CoInstallerLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::world::ensure());
        fs::remove(logPath());
    }
};

TEST_F(CoInstallerLogTest, WritesStampIdsAndTextAsOneCrLfLine)
{
    PrintCoInstallerLog(u"StopService %s  TimeOut %d", u"Sc\u00e4nner", 7);

    const std::string text = readAll(logPath());
    const std::string prefix
        = "PID:" + hex8(GetCurrentProcessId()) + " TID:" + hex8(GetCurrentThreadId()) + " ";
    const std::regex line("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}:000 " + prefix
                          + "StopService Sc\xC3\xA4nner  TimeOut 7\r\n");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(CoInstallerLogTest, AppendsAndWritesLineFeedsAsCrLf)
{
    PrintCoInstallerLog(u"first");
    PrintCoInstallerLog(u"two\nparts");
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with(" first"));
    EXPECT_TRUE(lines[1].ends_with(" two"));
    EXPECT_EQ(lines[2], "parts");
}

TEST_F(CoInstallerLogTest, FileIsNotWorldWritable)
{
    PrintCoInstallerLog(u"x");
    struct stat info = {};
    ASSERT_EQ(stat(logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IWOTH, 0u);
}

TEST_F(CoInstallerLogTest, MissingFolderDisablesTheLogSilently)
{
    fs::remove_all(platform::world::root() / "Log");
    PrintCoInstallerLog(u"lost %d", 1);
    EXPECT_FALSE(fs::exists(platform::world::root() / "Log"));
}

TEST_F(CoInstallerLogTest, DoesNotFollowALinkAtTheLogPath)
{
    const fs::path target = platform::world::root() / "target.txt";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, logPath());

    PrintCoInstallerLog(u"must not land in the target");

    EXPECT_EQ(readAll(target), "keep");
}

TEST_F(CoInstallerLogTest, ManyProcessesLoseAndInterleaveNoLine)
{
    constexpr int kChildren = 4;
    constexpr int kLines = 400;
    std::vector<std::unique_ptr<scanstack::test::ChildProcess>> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(std::make_unique<scanstack::test::ChildProcess>(
            "util_test_child",
            std::vector<std::string> {"log", "child" + std::to_string(i), std::to_string(kLines)}));
    }
    for (int i = 0; i < kLines; ++i)
        PrintCoInstallerLog(u"parent %d", i);
    for (auto &child : children)
        ASSERT_EQ(child->wait(std::chrono::seconds(60)), 0);

    const std::regex line("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}:000 PID:[0-9A-F]{8} "
                          "TID:[0-9A-F]{8} (parent|child\\d) (\\d+)");
    std::map<std::string, std::vector<int>> seen;
    for (const std::string &text : logLines()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        seen[match[1]].push_back(std::stoi(match[2]));
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kChildren + 1));
    for (const auto &[tag, numbers] : seen) {
        SCOPED_TRACE(tag);
        ASSERT_EQ(numbers.size(), static_cast<size_t>(kLines));
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(numbers[i], i);
    }
}

} // namespace
