/*
 * Making and reaching the simulator's Unix sockets.
 */
#include "sim/server/unix_listener.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unix_socket.h"

// Creates a listening Unix socket at a path: it refuses when a live process already accepts there,
// and otherwise replaces a stale socket file before binding.
PLATFORM_LOG_CATEGORY(SimSocketFile, "Sim.Socket")

namespace sim {

platform::UniqueFd listenUnix(const std::filesystem::path &path, int type)
{
    platform::makeOwnerOnlyFolders(path.parent_path());
    // A successful connect means a live listener still answers, so its file must not be removed.
    if (platform::connectUnixSocket(path, type)) {
        PLOG(SimSocketFile, Error) << "another process already serves " << path.string();
        return {};
    }
    std::error_code error;
    // The error is ignored: a missing file is expected, and a file that stays makes the bind fail.
    std::filesystem::remove(path, error);
    platform::UniqueFd fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd || !platform::bindOwnerOnlySocket(fd.get(), path) || listen(fd.get(), SOMAXCONN) != 0) {
        PLOG(SimSocketFile, Error)
            << "cannot listen on " << path.string() << ": " << std::strerror(errno);
        return {};
    }
    return fd;
}

} // namespace sim
