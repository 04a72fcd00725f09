/*
 * Owner-only files, folders and sockets: the modes they are made with whatever the umask,
 * and a file found open to its group or others losing that when opened.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/owner_only.h"
#include "platform/world/world.h"

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path &path)
{
    struct stat info {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

/* Restores the umask the test found. */
class OwnerOnlyUnderUmask : public ::testing::TestWithParam<mode_t>
{
protected:
    OwnerOnlyUnderUmask() : previous_(::umask(GetParam())) { }
    ~OwnerOnlyUnderUmask() override { ::umask(previous_); }

    const fs::path folder_ = platform::world::root() / ("owner only " + std::to_string(GetParam()));

private:
    mode_t previous_;
};

TEST_P(OwnerOnlyUnderUmask, MadeForTheOwnerAloneWhateverTheUmask)
{
    ASSERT_TRUE(platform::makeOwnerOnlyFolders(folder_ / "a" / "b")) << std::strerror(errno);
    for (const fs::path &made : {folder_, folder_ / "a", folder_ / "a" / "b"})
        EXPECT_EQ(modeOf(made), 0700u) << made;

    ASSERT_TRUE(platform::openOwnerOnly(folder_ / "file", O_WRONLY | O_CREAT));
    EXPECT_EQ(modeOf(folder_ / "file"), 0600u);
    ASSERT_TRUE(platform::openOwnerOnly(folder_ / "read-only", O_WRONLY | O_CREAT, 0400));
    EXPECT_EQ(modeOf(folder_ / "read-only"), 0400u);

    const platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(platform::bindOwnerOnlySocket(socket.get(), folder_ / "socket"));
    EXPECT_EQ(modeOf(folder_ / "socket"), 0600u);
}

/* One that lets the group write, the usual one, and one that takes the owner's write. */
INSTANTIATE_TEST_SUITE_P(Umasks, OwnerOnlyUnderUmask,
                         ::testing::Values(mode_t {002}, mode_t {022}, mode_t {0277}));

TEST(OwnerOnly, AFileFoundOpenToOthersLosesThatAndKeepsTheOwnersBits)
{
    const fs::path folder = platform::world::root() / "found";
    ASSERT_TRUE(platform::makeOwnerOnlyFolder(folder));
    const struct {
        const char *name;
        mode_t found;
        int flags;
        mode_t kept;
    } cases[] = {
        {"0664, opened to write", 0664, O_WRONLY | O_CREAT | O_APPEND, 0600},
        {"0644, opened to read", 0644, O_RDONLY, 0600},
        {"0444, read-only", 0444, O_RDONLY, 0400},
        {"0600 stays", 0600, O_RDWR | O_CREAT, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        std::ofstream(file) << "kept";
        ASSERT_EQ(::chmod(file.c_str(), c.found), 0);
        EXPECT_TRUE(platform::openOwnerOnly(file, c.flags));
        EXPECT_EQ(modeOf(file), c.kept);
        EXPECT_EQ(fs::file_size(file), 4u) << "an open to create keeps what is there";
    }

    /* A link to nothing yet makes its target, as open(2) does. */
    fs::create_symlink(folder / "target", folder / "dangling");
    EXPECT_TRUE(platform::openOwnerOnly(folder / "dangling", O_WRONLY | O_CREAT));
    EXPECT_EQ(modeOf(folder / "target"), 0600u);
    /* An exclusive create finds the file and fails, as open(2) does. */
    EXPECT_FALSE(platform::openOwnerOnly(folder / "0600 stays", O_WRONLY | O_CREAT | O_EXCL));
    EXPECT_EQ(errno, EEXIST);
    /* Folders that exist are left as they are. */
    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
    EXPECT_TRUE(platform::makeOwnerOnlyFolders(folder / "below"));
    EXPECT_EQ(modeOf(folder), 0750u);
    EXPECT_EQ(modeOf(folder / "below"), 0700u);
    std::ofstream(folder / "plain") << "x";
    EXPECT_FALSE(platform::makeOwnerOnlyFolder(folder / "plain"));
    EXPECT_EQ(errno, ENOTDIR);
}

} // namespace
