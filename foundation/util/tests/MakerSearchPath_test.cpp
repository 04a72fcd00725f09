/*
 * The once-per-tree search-path extension, in this process and in child processes.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"
#include "platform/world/world.h"

#include "foundation/util/MakerFolders.h"
#include "foundation/util/MakerSearchPath.h"
#include "foundation/util/tests/EnvironmentText.h"

#include "tests/support/child_process.h"
#include "tests/support/scoped_variable.h"

namespace {

using platform::test::ScopedVariable;

constexpr const char *kMarker = "UtilTestMarker";

/* The maker folder as it reads back from "Path": mapped into the world. */
std::string folderInPath()
{
    std::u16string folder;
    EXPECT_TRUE(GetCommonFilesFolder(folder));
    return platform::world::fromWindowsPath(folder).string();
}

class MakerSearchPathTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(platform::world::ensure()); }

    ScopedVariable path_ {"PATH", "/usr/bin:/bin"};
    ScopedVariable marker_ {kMarker, nullptr};
};

/* First in this file: the process-wide folder is not made yet. */
TEST_F(MakerSearchPathTest, PrependWithoutTheMakerFolderFailsAndChangesNothing)
{
    EXPECT_FALSE(PrependToPathOnce(platform::toUtf16(kMarker)));
    EXPECT_EQ(variable(u"Path"), "/usr/bin;/bin");
    EXPECT_EQ(variable(platform::toUtf16(kMarker)), "<missing>");
}

TEST_F(MakerSearchPathTest, PrependsOnceAndSetsTheMarker)
{
    ASSERT_TRUE(AddMakerFolderToPath(platform::toUtf16(kMarker)));
    EXPECT_EQ(variable(u"Path"), folderInPath() + ";/usr/bin;/bin");
    EXPECT_EQ(variable(platform::toUtf16(kMarker)), "true");

    ASSERT_TRUE(AddMakerFolderToPath(platform::toUtf16(kMarker)));
    ASSERT_TRUE(PrependToPathOnce(platform::toUtf16(kMarker)));
    EXPECT_EQ(variable(u"Path"), folderInPath() + ";/usr/bin;/bin");
}

TEST_F(MakerSearchPathTest, MarkerWithAnyValueLeavesPathAlone)
{
    const ScopedVariable marker(kMarker, "");
    ASSERT_TRUE(AddMakerFolderToPath(platform::toUtf16(kMarker)));
    EXPECT_EQ(variable(u"Path"), "/usr/bin;/bin");
    EXPECT_EQ(variable(platform::toUtf16(kMarker)), "");
}

TEST_F(MakerSearchPathTest, MissingPathBecomesTheFolderAlone)
{
    const ScopedVariable noPath("PATH", nullptr);
    ASSERT_TRUE(AddMakerFolderToPath(platform::toUtf16(kMarker)));
    EXPECT_EQ(variable(u"Path"), folderInPath());
}

TEST_F(MakerSearchPathTest, MarkerThatCannotBeSetPutsPathBack)
{
    EXPECT_FALSE(AddMakerFolderToPath(u"Bad=Marker"));
    EXPECT_EQ(variable(u"Path"), "/usr/bin;/bin");
}

TEST_F(MakerSearchPathTest, ChildrenInheritTheMarkerAndDoNotPrependAgain)
{
    const std::filesystem::path report = platform::world::root() / "child.txt";
    auto runChild = [&] {
        scanstack::test::ChildProcess child("util_test_child", {"path", kMarker, report.string()});
        EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0);
        std::ifstream in(report);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };

    /* A tree that has not done it: the child prepends for itself. */
    EXPECT_EQ(runChild(), "added=1\nPath=" + folderInPath() + ";/usr/bin;/bin\nmarker=true\n");
    EXPECT_EQ(variable(u"Path"), "/usr/bin;/bin");

    /* This process did it: the child finds the marker and keeps the inherited Path. */
    ASSERT_TRUE(AddMakerFolderToPath(platform::toUtf16(kMarker)));
    EXPECT_EQ(runChild(), "added=1\nPath=" + folderInPath() + ";/usr/bin;/bin\nmarker=true\n");
}

} // namespace
