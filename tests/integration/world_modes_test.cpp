/*
 * The modes of a world after a scan the whole way (scanpipe -> scanhalip.dll -> the HAL
 * service -> scanlld.dll -> scansim): the world folder is its user's alone, and no file,
 * socket or folder in it grants anything to its group or other users, whichever program made
 * it and whatever the umask the programs run under.
 */
#include <filesystem>
#include <string>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_scanner_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/* The umask of the test and of every program it starts, set before its world is made. */
class ProcessUmask
{
protected:
    explicit ProcessUmask(mode_t mask) : previous_(::umask(mask)) { }
    ~ProcessUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

class WorldModesTest
    : private ProcessUmask,
      public scanstack::test::InstalledScannerTest<::testing::TestWithParam<mode_t>>
{
protected:
    WorldModesTest()
        : ProcessUmask(::testing::WithParamInterface<mode_t>::GetParam()),
          InstalledScannerTest("modes")
    {
    }
};

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

TEST_P(WorldModesTest, NothingInTheWorldIsOpenToItsGroupOrOtherUsers)
{
    ASSERT_EQ(road_->startService(), "");
    control("sheets 1 lines 16");
    /* The sides are the user's documents, kept outside the world. */
    const fs::path scans
        = fs::temp_directory_path() / ("world-modes-scans-" + std::to_string(getpid()));
    const scanstack::test::ProgramRun run = scanstack::test::runProgram(
        "scanpipe", {"--duplex", "--jpeg", "--out", scans.string()}, 120s);
    std::error_code ignored;
    fs::remove_all(scans, ignored);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    struct stat info {
    };
    ASSERT_EQ(lstat(world_.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << octal(info.st_mode);

    std::string open;
    size_t files = 0;
    size_t sockets = 0;
    size_t folders = 0;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(world_.path())) {
        ASSERT_EQ(lstat(entry.path().c_str(), &info), 0) << entry.path();
        if (S_ISLNK(info.st_mode))
            continue;
        files += S_ISREG(info.st_mode);
        sockets += S_ISSOCK(info.st_mode);
        folders += S_ISDIR(info.st_mode);
        if ((info.st_mode & 0077) != 0 || info.st_uid != geteuid())
            open += "\n  " + octal(info.st_mode) + " uid " + std::to_string(info.st_uid) + " "
                + fs::relative(entry.path(), world_.path()).string();
    }
    EXPECT_EQ(open, "") << "open to the group or other users:";
    /* The run reached every kind: the registry, device entries, named objects, mappings,
     * sockets, logs and the folders of each. */
    for (const char *made : {"registry.db", "registry.db-wal", "registry.db-shm", "run/kernel.shm",
                             "run/devices/SIM&modes.dev"})
        EXPECT_TRUE(fs::exists(world_.path() / made)) << made;
    EXPECT_GT(files, 10u);
    EXPECT_GE(sockets, 3u);
    EXPECT_GT(folders, 8u);
}

/* A umask that leaves the group everything, and the usual one. */
INSTANTIATE_TEST_SUITE_P(Umasks, WorldModesTest, ::testing::Values(mode_t {002}, mode_t {022}),
                         [](const ::testing::TestParamInfo<mode_t> &umask) {
                             return "umask" + octal(umask.param).substr(1);
                         });

} // namespace
