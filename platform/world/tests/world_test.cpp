/*
 * The world root: Windows paths mapped into it, the default world, the folder layout.
 */
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/world/world.h"

#include "tests/support/scoped_variable.h"

namespace fs = std::filesystem;

using platform::test::ScopedVariable;

TEST(World, WindowsPathsMapIntoTheWorld)
{
    const fs::path root = platform::world::root();
    const struct {
        std::u16string windows;
        fs::path expected;
    } cases[] = {
        {u"C:\\Log\\CoInstaller.log", root / "Log/CoInstaller.log"},
        {u"c:/ProgramData\\Pelmora", root / "ProgramData/Pelmora"},
        {u"relative\\folder\\file.ini", "relative/folder/file.ini"},
        {u"/already/linux", "/already/linux"},
        {u"/tmp/w/Common Files\\Pelmora\\", "/tmp/w/Common Files/Pelmora/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::world::fromWindowsPath(c.windows), c.expected);
}

TEST(World, DefaultWorldWithoutRoot)
{
    ScopedVariable noRoot("SCANSTACK_ROOT", nullptr);
    {
        ScopedVariable home("HOME", "/home/someone");
        EXPECT_EQ(platform::world::root(), fs::path("/home/someone/.scanstack"));
    }
    ScopedVariable noHome("HOME", nullptr);
    EXPECT_EQ(platform::world::root(), fs::path("/tmp/scanstack-" + std::to_string(getuid())));
}

TEST(World, EnsureMakesTheLayoutForOwnerAndGroup)
{
    const fs::path fresh = platform::world::root() / "fresh world";
    ScopedVariable root("SCANSTACK_ROOT", fresh.c_str());
    ASSERT_TRUE(platform::world::ensure());
    for (const char *folder : {"Program Files/Common Files", "Program Files (x86)/Common Files",
                               "ProgramData", "Log", "Windows", "run"}) {
        EXPECT_TRUE(fs::is_directory(fresh / folder)) << folder;
        EXPECT_EQ(fs::status(fresh / folder).permissions() & fs::perms::others_all, fs::perms::none)
            << folder;
    }
    EXPECT_EQ(platform::world::runDir(), fresh / "run");
}
