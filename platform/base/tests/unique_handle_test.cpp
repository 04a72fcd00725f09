#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/unique_handle.h"

namespace {

bool fdOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST(UniqueHandle, ClosesOnceAndMovesOwnership)
{
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        platform::UniqueFd first(raw);
        platform::UniqueFd second(std::move(first));
        EXPECT_FALSE(first.isValid());
        EXPECT_EQ(second.get(), raw);
        EXPECT_TRUE(fdOpen(raw));
    }
    EXPECT_FALSE(fdOpen(raw));
}

TEST(UniqueHandle, ReleaseGivesUpOwnership)
{
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    int released;
    {
        platform::UniqueFd fd(raw);
        released = fd.release();
    }
    EXPECT_TRUE(fdOpen(released));
    ::close(released);
}
