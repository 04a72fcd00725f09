#include "tests/support/other_user.h"

#include <cerrno>
#include <unistd.h>

#include <sys/fsuid.h>
#include <sys/socket.h>

#include "platform/base/unix_socket.h"

namespace scanstack::test {

int connectPastTheSocketsMode(const std::filesystem::path &socket)
{
    /* From inside its folder, so that only the socket's own mode stands in the way. */
    const std::filesystem::path name = socket.filename();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || chdir(socket.parent_path().c_str()) != 0 || setresgid(0, 0, 0) != 0
        || setresuid(65534, 65534, 0) != 0)
        _exit(2);
    if (platform::connectUnixSocket(fd, name) || errno != EACCES)
        _exit(4);
    setfsuid(0);
    if (!platform::connectUnixSocket(fd, name))
        _exit(3);
    return fd;
}

} // namespace scanstack::test
