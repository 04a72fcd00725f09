/*
 * A side's file is written whole or not at all: a write that runs out of room (a file-size
 * limit stands in for a full disk) leaves neither the file nor its temporary name, and says
 * why; a file that was there stays as it was.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/world/world.h"

#include "tools/scanlldctl/WholeFile.h"

using scanlldctl::writeWholeFile;

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/* Files of this process can't grow beyond the bytes given while it lives; a write past them
 * fails with EFBIG instead of a signal. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool set() const { return set_; }

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = SIG_DFL;
    bool set_ = false;
};

TEST(WholeFile, IsWrittenWholeUnderItsNameAndLeavesNoTemporary)
{
    const fs::path folder = platform::world::root() / "out";
    fs::create_directories(folder);
    const fs::path path = folder / "page-001-front.pnm";
    const std::string bytes(100000, 'x');
    EXPECT_FALSE(writeWholeFile(path, bytes.data(), bytes.size()));
    EXPECT_EQ(contents(path), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(WholeFile, AFailedWriteLeavesNothingAndSaysWhy)
{
    const fs::path folder = platform::world::root() / "out";
    fs::create_directories(folder);
    const fs::path kept = folder / "page-001-back.pnm";
    std::ofstream(kept) << "an earlier job's side";
    const fs::path fresh = folder / "page-002-back.pnm";
    const std::vector<char> bytes(64 * 1024, 'x');
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        for (const fs::path &path : {kept, fresh}) {
            SCOPED_TRACE(path.string());
            EXPECT_EQ(writeWholeFile(path, bytes.data(), bytes.size()), "File too large");
        }
    }
    EXPECT_EQ(contents(kept), "an earlier job's side");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(writeWholeFile(folder / "missing" / "page-001-front.pnm", "x", 1),
              "No such file or directory");
}

} // namespace
