/*
 * Making and reaching the simulator's Unix sockets.
 */
#include "sim/server/unix_listener.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "platform/base/log.h"

PLATFORM_LOG_CATEGORY(SimSocketFile, "Sim.Socket")

namespace sim {

namespace {

bool makeAddress(const std::filesystem::path &path, sockaddr_un &address)
{
    const std::string text = path.string();
    address = {};
    address.sun_family = AF_UNIX;
    if (text.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

platform::UniqueFd connectUnix(const std::filesystem::path &path, int type)
{
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        errno = ENAMETOOLONG;
        return {};
    }
    platform::UniqueFd fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (fd && connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        fd.reset();
    return fd;
}

platform::UniqueFd listenUnix(const std::filesystem::path &path, int type)
{
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        PLOG(SimSocketFile, Error) << "socket path too long: " << path.string();
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (connectUnix(path, type)) {
        PLOG(SimSocketFile, Error) << "another process already serves " << path.string();
        return {};
    }
    std::filesystem::remove(path, error);
    platform::UniqueFd fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd || bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || chmod(address.sun_path, 0660) != 0 || listen(fd.get(), SOMAXCONN) != 0) {
        PLOG(SimSocketFile, Error)
            << "cannot listen on " << path.string() << ": " << std::strerror(errno);
        return {};
    }
    return fd;
}

} // namespace sim
