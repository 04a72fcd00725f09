#include "tests/support/other_user.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace scanstack::test {

int connectPastTheSocketsMode(const std::filesystem::path &socket)
{
    /* From inside its folder: a world's paths may be longer than a socket address. */
    const std::string name = socket.filename().string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || name.size() >= sizeof(sockaddr_un::sun_path)
        || chdir(socket.parent_path().c_str()) != 0 || setresgid(0, 0, 0) != 0
        || setresuid(65534, 65534, 0) != 0)
        _exit(2);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        || errno != EACCES)
        _exit(4);
    setfsuid(0);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
        _exit(3);
    return fd;
}

} // namespace scanstack::test
