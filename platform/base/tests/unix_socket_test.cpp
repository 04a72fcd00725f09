/*
 * Unix sockets by path: short paths and paths far longer than a socket address, bound and
 * connected alike; a name that cannot fit and a missing folder fail with their errno.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/world/world.h"

namespace {

/* Listens at path, connects to it and checks that bytes cross. */
void roundTrip(const std::filesystem::path &path)
{
    platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener);
    ASSERT_TRUE(platform::bindUnixSocket(listener.get(), path)) << std::strerror(errno);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    EXPECT_TRUE(std::filesystem::is_socket(path)) << "the socket file is where the path says";

    platform::UniqueFd client = platform::connectUnixSocket(path, SOCK_STREAM);
    ASSERT_TRUE(client) << std::strerror(errno);
    platform::UniqueFd server(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(server);
    ASSERT_EQ(::send(client.get(), "ping", 4, MSG_NOSIGNAL), 4);
    char got[4] = {};
    ASSERT_EQ(::recv(server.get(), got, sizeof(got), MSG_WAITALL), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
}

/* A folder whose path is about length characters, in parts a file system allows. */
std::filesystem::path folderOfLength(size_t length)
{
    std::filesystem::path folder = platform::world::runDir();
    while (folder.native().size() + 1 < length) {
        const size_t left = length - folder.native().size() - 1;
        folder /= std::string(std::min<size_t>(left, 100), 'd');
    }
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST(UnixSocket, BindsAndConnectsShortAndLongPaths)
{
    for (const size_t folderLength : {size_t {20}, size_t {100}, size_t {200}, size_t {1000}}) {
        SCOPED_TRACE(folderLength);
        const std::filesystem::path path = folderOfLength(folderLength) / "endpoint.sock";
        roundTrip(path);
        std::filesystem::remove(path);
    }
}

TEST(UnixSocket, ALongRelativePathStartsAtTheWorkingFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folderOfLength(200));
    const std::filesystem::path sub(std::string(100, 's'));
    std::filesystem::create_directory(sub);
    roundTrip(sub / "endpoint.sock");
    std::filesystem::current_path(before);
}

TEST(UnixSocket, FailuresKeepTheirErrno)
{
    const std::filesystem::path stale = folderOfLength(200) / "stale.sock";
    {
        platform::UniqueFd gone(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(platform::bindUnixSocket(gone.get(), stale));
    }
    const struct {
        const char *what;
        std::filesystem::path path;
        int connectError;
        int bindError;
    } cases[] = {
        {"a name longer than any address", folderOfLength(20) / std::string(120, 'n'), ENAMETOOLONG,
         ENAMETOOLONG},
        {"a missing long folder", folderOfLength(200) / "missing" / "endpoint.sock", ENOENT,
         ENOENT},
        {"a socket file nobody listens at", stale, ECONNREFUSED, EADDRINUSE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_FALSE(platform::connectUnixSocket(c.path, SOCK_STREAM));
        EXPECT_EQ(errno, c.connectError);
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        errno = 0;
        EXPECT_FALSE(platform::bindUnixSocket(fd.get(), c.path));
        EXPECT_EQ(errno, c.bindError);
    }
}
