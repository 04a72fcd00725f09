/*
 * Environment variables: Windows size rules, the Path mapping, expansion, inheritance by child
 * processes and concurrent use.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"
#include "platform/world/shell_folders.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/scoped_variable.h"

namespace fs = std::filesystem;

using platform::test::ScopedVariable;

namespace {

std::u16string wide(const std::string &text)
{
    return platform::toUtf16(text);
}

/* The value a child process inherits for name, as the child sees it. */
std::string inChild(const char *name)
{
    const fs::path out = platform::world::root() / "probe.txt";
    scanstack::test::ChildProcess child("world_probe", {"env", name, out.string()});
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(Environment, GetSizeRules)
{
    ScopedVariable var("SCANSTACK_TEST_VAR", "hello");
    ScopedVariable empty("SCANSTACK_TEST_EMPTY", "");
    WCHAR buffer[16];

    EXPECT_EQ(GetEnvironmentVariableW(u"SCANSTACK_TEST_VAR", nullptr, 0), 6u);
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(GetEnvironmentVariableW(u"SCANSTACK_TEST_VAR", buffer, 5), 6u);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(GetEnvironmentVariableW(u"SCANSTACK_TEST_VAR", buffer, 6), 5u);
    EXPECT_EQ(std::u16string(buffer), u"hello");

    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetEnvironmentVariableW(u"SCANSTACK_TEST_EMPTY", buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(std::u16string(buffer), u"");

    const struct {
        const WCHAR *name;
        WCHAR *buffer;
        DWORD size;
        DWORD error;
    } failures[] = {
        {u"SCANSTACK_NO_SUCH_VAR", buffer, 16, ERROR_ENVVAR_NOT_FOUND},
        {u"scanstack_test_var", buffer, 16, ERROR_ENVVAR_NOT_FOUND}, /* Linux names keep case */
        {u"", buffer, 16, ERROR_ENVVAR_NOT_FOUND},
        {u"A=B", buffer, 16, ERROR_ENVVAR_NOT_FOUND},
        {nullptr, buffer, 16, ERROR_INVALID_PARAMETER},
        {u"SCANSTACK_TEST_VAR", nullptr, 16, ERROR_INVALID_PARAMETER},
    };
    for (const auto &f : failures) {
        SetLastError(0);
        EXPECT_EQ(GetEnvironmentVariableW(f.name, f.buffer, f.size), 0u);
        EXPECT_EQ(GetLastError(), f.error);
    }
}

TEST(Environment, SetAndDelete)
{
    EXPECT_TRUE(SetEnvironmentVariableW(u"SCANSTACK_TEST_SET", u"v\u00e9"));
    EXPECT_STREQ(std::getenv("SCANSTACK_TEST_SET"), "v\xc3\xa9");
    EXPECT_TRUE(SetEnvironmentVariableW(u"SCANSTACK_TEST_SET", nullptr));
    EXPECT_EQ(std::getenv("SCANSTACK_TEST_SET"), nullptr);
    EXPECT_TRUE(SetEnvironmentVariableW(u"SCANSTACK_TEST_SET", nullptr));

    for (const WCHAR *bad : {static_cast<const WCHAR *>(nullptr), u"", u"A=B"}) {
        SetLastError(0);
        EXPECT_FALSE(SetEnvironmentVariableW(bad, u"x"));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Environment, PathIsTheLinuxSearchPathAsAWindowsList)
{
    ScopedVariable path("PATH", "/usr/local/bin:/usr/bin");
    for (const WCHAR *name : {u"Path", u"PATH", u"path"}) {
        WCHAR buffer[64];
        EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 64), 23u);
        EXPECT_EQ(std::u16string(buffer), u"/usr/local/bin;/usr/bin");
    }

    /* Elements are mapped into the world; empty ones dropped. */
    ASSERT_TRUE(SetEnvironmentVariableW(u"Path", u"C:\\Tools;;/usr/bin;relative\\dir;"));
    const std::string root = platform::world::root().string();
    EXPECT_EQ(std::string(std::getenv("PATH")), root + "/Tools:/usr/bin:relative/dir");
    WCHAR buffer[MAX_PATH];
    GetEnvironmentVariableW(u"Path", buffer, MAX_PATH);
    EXPECT_EQ(std::u16string(buffer), wide(root + "/Tools;/usr/bin;relative/dir"));
}

TEST(Environment, CommonFilesPrependLandsInFrontOfPath)
{
    ScopedVariable path("PATH", "/usr/bin:/bin");
    WCHAR old[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(u"Path", old, MAX_PATH), 0u);
    WCHAR common[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common), S_OK);
    const std::u16string value = std::u16string(common) + u"\\Pelmora\\;" + old;
    ASSERT_TRUE(SetEnvironmentVariableW(u"Path", value.c_str()));

    const std::string expected
        = (fs::absolute(platform::world::root()) / "Program Files/Common Files/Pelmora/").string()
        + ":/usr/bin:/bin";
    EXPECT_EQ(std::string(std::getenv("PATH")), expected);
    EXPECT_EQ(inChild("PATH"), expected);
}

TEST(Environment, ChildrenInheritChangesAndDeletions)
{
    ASSERT_TRUE(SetEnvironmentVariableW(u"Pelmora2010", u"true"));
    EXPECT_EQ(inChild("Pelmora2010"), "true");
    ASSERT_TRUE(SetEnvironmentVariableW(u"Pelmora2010", nullptr));
    EXPECT_EQ(inChild("Pelmora2010"), "<unset>");
}

TEST(Environment, ExpandStrings)
{
    ScopedVariable a("SCANSTACK_A", "alpha");
    ScopedVariable empty("SCANSTACK_EMPTY", "");
    ScopedVariable path("PATH", "/bin:/usr/bin");
    const struct {
        std::u16string source;
        std::u16string expanded;
    } cases[] = {
        {u"", u""},
        {u"plain text", u"plain text"},
        {u"%SCANSTACK_A%", u"alpha"},
        {u"x%SCANSTACK_A%y%SCANSTACK_A%", u"xalphayalpha"},
        {u"[%SCANSTACK_EMPTY%]", u"[]"},
        {u"%SCANSTACK_UNKNOWN%", u"%SCANSTACK_UNKNOWN%"},
        {u"%SCANSTACK_UNKNOWN%SCANSTACK_A%", u"%SCANSTACK_UNKNOWNalpha"},
        {u"%%", u"%%"},
        {u"100%", u"100%"},
        {u"%scanstack_a%", u"%scanstack_a%"},
        {u"%Path%", u"/bin;/usr/bin"},
    };
    for (const auto &c : cases) {
        WCHAR buffer[64];
        EXPECT_EQ(ExpandEnvironmentStringsW(c.source.c_str(), buffer, 64), c.expanded.size() + 1)
            << platform::toUtf8(c.source);
        EXPECT_EQ(std::u16string(buffer), c.expanded) << platform::toUtf8(c.source);
    }
}

TEST(Environment, ExpandSizeRules)
{
    ScopedVariable a("SCANSTACK_A", "alpha");
    EXPECT_EQ(ExpandEnvironmentStringsW(u"<%SCANSTACK_A%>", nullptr, 0), 8u);
    WCHAR buffer[8];
    EXPECT_EQ(ExpandEnvironmentStringsW(u"<%SCANSTACK_A%>", buffer, 7), 8u);
    EXPECT_EQ(ExpandEnvironmentStringsW(u"<%SCANSTACK_A%>", buffer, 8), 8u);
    EXPECT_EQ(std::u16string(buffer), u"<alpha>");

    SetLastError(0);
    EXPECT_EQ(ExpandEnvironmentStringsW(nullptr, buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ExpandEnvironmentStringsW(u"x", nullptr, 8), 0u);
}

TEST(Environment, WritersAndReadersOnManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::u16string name = u"SCANSTACK_THREAD_" + wide(std::to_string(t));
            for (int i = 0; i < 500; ++i) {
                const std::u16string value = wide(std::to_string(i));
                EXPECT_TRUE(SetEnvironmentVariableW(name.c_str(), value.c_str()));
                WCHAR buffer[16];
                EXPECT_EQ(GetEnvironmentVariableW(name.c_str(), buffer, 16), value.size());
                EXPECT_EQ(std::u16string(buffer), value);
                EXPECT_FALSE(platform::world::root().empty());
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}
