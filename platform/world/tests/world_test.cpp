/*
 * The world root: Windows paths mapped into it, the default world, the folder layout, and
 * the refusal of a world that is not this user's own.
 */
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <span>
#include <string>
#include <unistd.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/kernel/synchapi.h"
#include "platform/world/world.h"

#include "tests/support/scoped_variable.h"

namespace fs = std::filesystem;

using platform::test::ScopedVariable;

// Each case is traced through fromWindowsPath. For "c:/ProgramData\\Pelmora", the backslash
// becomes '/', the drive "c:" is dropped, and the leading '/' is stripped, which marks the path
// absolute; the result is root / "ProgramData/Pelmora". A path that starts with '/' and has no
// drive letter is kept as it is, with only its backslashes turned, including a trailing one. A
// path with neither a drive nor a leading '/' stays relative.
TEST(World, WindowsPathsMapIntoTheWorld)
{
    // root() vouches for the world before it answers, and fromWindowsPath calls it again for the
    // two absolute cases, so both see the same world.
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

// chosenRoot treats an absent or empty SCANSTACK_ROOT or HOME as unset, then falls back to HOME,
// then to /tmp.
TEST(World, DefaultWorldWithoutRoot)
{
    ScopedVariable noRoot("SCANSTACK_ROOT", nullptr);
    {
        // HOME is set only in this inner block, so it is back to its old value before the next
        // line removes it.
        ScopedVariable home("HOME", "/home/someone");
        EXPECT_EQ(platform::world::root(), fs::path("/home/someone/.scanstack"));
    }
    ScopedVariable noHome("HOME", nullptr);
    // The fallback uses the real uid (getuid), not the effective one that the trust checks compare
    // against.
    EXPECT_EQ(platform::world::root(), fs::path("/tmp/scanstack-" + std::to_string(getuid())));
}

TEST(World, EnsureMakesTheLayoutForTheOwnerOnly)
{
    // root() is read before SCANSTACK_ROOT is replaced, so the new world sits inside the current
    // one, whose way is already sound.
    const fs::path fresh = platform::world::root() / "fresh world";
    ScopedVariable root("SCANSTACK_ROOT", fresh.c_str());
    ASSERT_TRUE(platform::world::ensure());
    // The empty name checks the world folder itself. Only these names are checked, but ensure
    // makes every entry of its folder list.
    for (const char *folder : {"", "Program Files/Common Files", "Program Files (x86)/Common Files",
                               "ProgramData", "Log", "Windows", "run"}) {
        EXPECT_TRUE(fs::is_directory(fresh / folder)) << folder;
        // owner_all is exactly 0700. Any group or other bit, or a sticky bit, fails the check.
        EXPECT_EQ(fs::status(fresh / folder).permissions(), fs::perms::owner_all) << folder;
    }
    // The world exists by now, so runDir only vouches for it and returns base / "run" without
    // creating anything.
    EXPECT_EQ(platform::world::runDir(), fresh / "run");
}

/* The folders made above a world are its user's alone too, or a umask that gives the group
 * write would make a way the world is refused for. */
TEST(World, EnsureMakesTheFoldersAboveTheWorldForTheOwnerOnly)
{
    const fs::path above = platform::world::root() / "above";
    ScopedVariable root("SCANSTACK_ROOT", (above / "deeper" / "world").c_str());
    // Under umask 002, folders made in the plain way would come out 0775. That would leave the
    // world's way writable by its group, and the world would be refused.
    const mode_t previous = umask(002);
    // The result is kept so the umask is restored before ASSERT_TRUE can return early.
    const bool made = platform::world::ensure();
    umask(previous);
    ASSERT_TRUE(made);
    for (const fs::path &folder : {above, above / "deeper", above / "deeper" / "world"})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
}

namespace {

// The owner given to folders and links meant to be another user's. The expected refusal texts name
// it, and chown to it needs the superuser, which is why those cases set needsRoot.
constexpr uid_t kOtherUser = 65534;

// create_directories makes any missing parents with the umask's mode; only the last folder gets
// the mode given. Its owner is changed only when it differs from the effective uid, and group -1
// leaves the group alone. It returns the path so that calls can nest.
fs::path madeFolder(const fs::path &path, mode_t mode, uid_t owner = geteuid())
{
    fs::create_directories(path);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    if (owner != geteuid()) {
        EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    }
    return path;
}

/* A candidate world, made by make, and the part of its refusal expected ("" when trusted). */
struct FolderCase {
    const char *name;
    // Called only when the case runs, so a skipped case creates nothing.
    std::function<fs::path()> make;
    // A part of the refusal text, found by substring. An empty string expects the folder to be
    // accepted.
    const char *refusal;
    // Changing an owner to another uid needs the superuser; without it the case is skipped
    // silently.
    bool needsRoot;
};

void expectRefusals(std::span<const FolderCase> cases)
{
    for (const FolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        const fs::path folder = c.make();
        // It starts as true so that an accepting answer has to set it itself.
        bool exists = true;
        const std::string why = platform::world::worldRefusal(folder, exists);
        // An accepted candidate reports exists as true only when it is really there, so the
        // "missing" case expects false.
        if (*c.refusal == '\0') {
            EXPECT_EQ(why, "");
            EXPECT_EQ(exists, fs::exists(folder));
        } else {
            // worldRefusal clears exists before any check, so every refusal must leave it false.
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
            EXPECT_FALSE(exists);
        }
    }
}

} // namespace

TEST(WorldTrust, OnlyAFolderOfThisUserThatNoOneElseMayWrite)
{
    const fs::path base = platform::world::root() / "candidates";
    // madeFolder also creates base, with the umask's mode. The way checks only refuse it if that
    // mode lets its group or others write.
    const fs::path own = madeFolder(base / "own", 0700);
    // Every mode case is refused by the world's own check, which rejects any group or other bit,
    // even execute alone (0710) or a sticky 1777. octal prints four digits, hence "(mode 1777)".
    const FolderCase cases[] = {
        {"missing", [&] { return base / "missing"; }, "", false},
        {"own 0700", [&] { return own; }, "", false},
        {"own 0755", [&] { return madeFolder(base / "readable", 0755); }, "(mode 0755)", false},
        {"own 0750", [&] { return madeFolder(base / "group reads", 0750); }, "(mode 0750)", false},
        {"own 0710", [&] { return madeFolder(base / "group enters", 0710); }, "(mode 0710)", false},
        {"group may write", [&] { return madeFolder(base / "group", 0770); }, "(mode 0770)", false},
        {"others may write", [&] { return madeFolder(base / "others", 0707); }, "(mode 0707)",
         false},
        {"sticky like /tmp", [&] { return madeFolder(base / "sticky", 01777); }, "(mode 1777)",
         false},
        {"a file",
         [&] {
             // stat follows to a regular file, which fails S_ISDIR before owner and mode are
             // looked at.
             std::ofstream(base / "file") << "x";
             return base / "file";
         },
         "it is not a folder", false},
        {"own link to own folder",
         [&] {
             // A link of this user is accepted when its target passes. stat follows it for the
             // owner and mode, and the way walk follows it to its target.
             fs::create_symlink(own, base / "own link");
             return base / "own link";
         },
         "", false},
        {"another user's folder", [&] { return madeFolder(base / "theirs", 0700, kOtherUser); },
         "it belongs to uid 65534", true},
        {"another user's link to own folder",
         [&] {
             // lchown changes the link itself; its target stays this user's 0700. The link's own
             // owner is compared before the target is looked at.
             fs::create_symlink(own, base / "their link");
             EXPECT_EQ(lchown((base / "their link").c_str(), kOtherUser, static_cast<gid_t>(-1)),
                       0);
             return base / "their link";
         },
         "it is a symbolic link of uid 65534", true},
    };
    expectRefusals(cases);
}

/* A world under a folder that another user could rename or replace is as good as theirs:
 * every folder on the way, and on the way to the target of a link met, is looked at. */
TEST(WorldTrust, EveryFolderOnTheWayIsRootsOrThisUsersAndWritableByNoOneElse)
{
    // base is kept 0700 so that only the folders each case makes can spoil the way.
    const fs::path base = madeFolder(platform::world::root() / "ways", 0700);
    // Makes base/name a directory link to target and returns the link's path, so a case can walk
    // through it.
    const auto link = [&](const fs::path &target, const char *name) {
        fs::create_directory_symlink(target, base / name);
        return base / name;
    };
    // The walk goes from / down through each part. A folder writable by its group or others
    // refuses the world below it unless it is sticky, even when the world itself is 0700.
    const FolderCase cases[] = {
        {"under folders of this user", [&] { return madeFolder(base / "own" / "world", 0700); }, "",
         false},
        {"under a folder anyone may write",
         [&] { return madeFolder(madeFolder(base / "open", 0777) / "world", 0700); },
         "/ways/open on the way to it may be written by its group or other users and is not "
         "sticky (mode 0777)",
         false},
        {"under a folder its group may write",
         [&] { return madeFolder(madeFolder(base / "group", 0770) / "world", 0700); },
         "/ways/group on the way to it may be written by its group or other users and is not "
         "sticky (mode 0770)",
         false},
        {"missing, under a folder anyone may write",
         [&] { return madeFolder(base / "open later", 0777) / "missing" / "world"; },
         "/ways/open later on the way to it may be written", false},
        {"under a sticky folder anyone may write, as /tmp",
         [&] { return madeFolder(madeFolder(base / "sticky", 01777) / "world", 0700); }, "", false},
        {"through a link to a folder anyone may write",
         [&] {
             // The link's absolute target makes the walk restart from "/", so "open target" is
             // looked at on its own path.
             madeFolder(madeFolder(base / "open target", 0777) / "world", 0700);
             return link(base / "open target", "to open") / "world";
         },
         "/ways/open target on the way to it may be written", false},
        {"a link into a folder anyone may write",
         [&] {
             // Here the world itself is the link. worldRefusal accepts the link's owner and the
             // target's mode, but its way walk follows the link into "open home".
             return link(madeFolder(madeFolder(base / "open home", 0777) / "world", 0700),
                         "world link");
         },
         "/ways/open home on the way to it may be written", false},
        {"under another user's folder",
         [&] {
             const fs::path world = madeFolder(base / "theirs" / "world", 0700);
             // The owner of the parent is changed after the world inside it is made. The world
             // stays this user's 0700, and only its way is wrong.
             madeFolder(base / "theirs", 0755, kOtherUser);
             return world;
         },
         "/ways/theirs on the way to it belongs to uid 65534", true},
        {"through a link to another user's folder",
         [&] {
             madeFolder(base / "their target" / "world", 0700);
             madeFolder(base / "their target", 0755, kOtherUser);
             return link(base / "their target", "to theirs") / "world";
         },
         "/ways/their target on the way to it belongs to uid 65534", true},
        {"through another user's link",
         [&] {
             const fs::path way = link(madeFolder(base / "own target", 0700), "their link");
             madeFolder(base / "own target" / "world", 0700);
             // The target is this user's, but the walk refuses the link by its owner before
             // following it.
             EXPECT_EQ(lchown(way.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
             return way / "world";
         },
         "/ways/their link on the way to it belongs to uid 65534", true},
    };
    expectRefusals(cases);
}

/* The refusal of a world's way ends the process as the refusal of the world does, before
 * anything is made there. */
TEST(WorldTrust, AWorldUnderAFolderAnyoneMayWriteEndsTheProcessUntouched)
{
    // open/world is missing, so worldRefusal goes straight to the way walk. It finds open at 0777
    // without the sticky bit, and the process ends with kRefusedWorldStatus.
    const fs::path open = madeFolder(platform::world::root() / "open", 0777);
    ScopedVariable root("SCANSTACK_ROOT", (open / "world").c_str());
    EXPECT_EXIT(platform::world::runDir(),
                testing::ExitedWithCode(platform::world::kRefusedWorldStatus),
                "refusing the world .*/open/world: the folder .*/open on the way to it may be "
                "written by its group or other users and is not sticky \\(mode 0777\\)");
    // runDir vouches for the world before it would call ensure, so the refused child made nothing
    // under open.
    EXPECT_TRUE(fs::is_empty(open));
}

/* Each way in refuses a squatted world before it leaves anything there. */
TEST(WorldTrust, ASquattedWorldEndsTheProcessUntouched)
{
    // As the superuser, the world is given to another user and is refused for its owner; otherwise
    // it is refused for its mode. Both refusal texts begin with "it", which is what the pattern
    // asks for.
    const fs::path squatted = geteuid() == 0
        ? madeFolder(platform::world::root() / "squatted", 0777, kOtherUser)
        : madeFolder(platform::world::root() / "squatted", 0777);
    ScopedVariable root("SCANSTACK_ROOT", squatted.c_str());
    const struct {
        const char *name;
        std::function<void()> use;
    } ways[] = {
        {"ensure", [] { platform::world::ensure(); }},
        {"runDir", [] { platform::world::runDir(); }},
        {"a named event", [] { CreateEventW(nullptr, TRUE, FALSE, u"squatted"); }},
        {"a Windows path", [] { platform::world::fromWindowsPath(u"C:\\Log\\x.log"); }},
    };
    // Each way runs in its own death-test child, so trust remembered in one child is never seen by
    // the next.
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        EXPECT_EXIT(way.use(), testing::ExitedWithCode(platform::world::kRefusedWorldStatus),
                    "refusing the world .*squatted.*: it");
        EXPECT_TRUE(fs::is_empty(squatted));
    }
}

/* A world replaced under a running process (deleted and made again, here with a mode that
 * lets others in) is looked at again, not trusted by its path. */
TEST(WorldTrust, AWorldReplacedUnderARunningProcessIsLookedAtAgain)
{
    // In the child, the first runDir remembers the world's device, inode and owner. The rename
    // keeps that inode under ".old", and the new folder has another inode, so the second runDir
    // looks at it again and refuses its 0755. Trust kept by path alone would reach the print and
    // exit 1.
    const fs::path world = madeFolder(platform::world::root() / "replaced", 0700);
    ScopedVariable root("SCANSTACK_ROOT", world.c_str());
    EXPECT_EXIT(
        {
            platform::world::runDir();
            fs::rename(world, world.string() + ".old");
            madeFolder(world, 0755);
            platform::world::runDir();
            std::fprintf(stderr, "the replaced world was used\n");
            std::_Exit(1);
        },
        testing::ExitedWithCode(platform::world::kRefusedWorldStatus),
        "refusing the world .*replaced: its group or other users may reach it \\(mode 0755\\)");
}

/* With HOME unset the world is /tmp/scanstack-<uid>, where another user may have made it
 * first. Shown in a /tmp of the test's own (a private mount, when the system allows it). */
TEST(WorldTrust, TheDefaultWorldInTmpMadeByAnotherUserIsRefused)
{
    // unshare, the mounts and the chown to another uid all need the superuser.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, to make a /tmp of its own";
    ScopedVariable noRoot("SCANSTACK_ROOT", nullptr);
    ScopedVariable noHome("HOME", nullptr);
    // getuid matches the real uid that chosenRoot puts into the default name.
    const fs::path world = "/tmp/scanstack-" + std::to_string(getuid());
    EXPECT_EXIT(
        {
            if (unshare(CLONE_NEWNS) != 0
                || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
                std::fprintf(stderr, "no private /tmp\n");
                // Where a private /tmp cannot be had, exit 0 and the "no private /tmp" alternative
                // in the pattern let the test pass.
                std::_Exit(0);
            }
            madeFolder(world, 0700, kOtherUser);
            platform::world::ensure();
            std::fprintf(stderr, "the squatted world was used\n");
            std::_Exit(1);
        },
        [](int status) {
            // Either the refusal status or the status for having no private /tmp is accepted.
            return WIFEXITED(status)
                && (WEXITSTATUS(status) == platform::world::kRefusedWorldStatus
                    || WEXITSTATUS(status) == 0);
        },
        "refusing the world /tmp/scanstack-[0-9]+: it belongs to uid 65534|no private /tmp");
}
