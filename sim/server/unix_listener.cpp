/*
 * Making and reaching the simulator's Unix sockets.
 */
#include "sim/server/unix_listener.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/base/log.h"
#include "platform/base/unix_socket.h"

PLATFORM_LOG_CATEGORY(SimSocketFile, "Sim.Socket")

namespace sim {

platform::UniqueFd listenUnix(const std::filesystem::path &path, int type)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (platform::connectUnixSocket(path, type)) {
        PLOG(SimSocketFile, Error) << "another process already serves " << path.string();
        return {};
    }
    std::filesystem::remove(path, error);
    platform::UniqueFd fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd || !platform::bindUnixSocket(fd.get(), path) || chmod(path.c_str(), 0660) != 0
        || listen(fd.get(), SOMAXCONN) != 0) {
        PLOG(SimSocketFile, Error)
            << "cannot listen on " << path.string() << ": " << std::strerror(errno);
        return {};
    }
    return fd;
}

} // namespace sim
