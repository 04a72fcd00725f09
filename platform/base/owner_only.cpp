/*
 * Owner-only files, folders and sockets.
 */
#include "platform/base/owner_only.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>

#include "platform/base/unix_socket.h"

namespace platform {

namespace {

/* The mode without its group and other bits, when it has any. */
std::optional<mode_t> ownerPart(const struct stat &info)
{
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    return info.st_mode & ~(S_IRWXG | S_IRWXO) & 07777;
}

} // namespace

UniqueFd openOwnerOnly(const std::filesystem::path &path, int flags, mode_t mode)
{
    mode &= S_IRWXU;
    flags |= O_CLOEXEC;
    /* Made here, it gets its mode whole, whatever the umask took. */
    const auto made = [mode](UniqueFd fd) {
        if (fd && ::fchmod(fd.get(), mode) != 0)
            return UniqueFd();
        return fd;
    };
    if (flags & O_CREAT) {
        UniqueFd fd(::open(path.c_str(), flags | O_EXCL, mode));
        if (fd || errno != EEXIST || (flags & O_EXCL))
            return made(std::move(fd));
    }
    /* Found, it loses what others had. Gone meanwhile, or a link to nothing yet, it is made
     * as open(2) makes it. */
    UniqueFd found(::open(path.c_str(), flags & ~O_CREAT));
    if (!found && errno == ENOENT && (flags & O_CREAT))
        return made(UniqueFd(::open(path.c_str(), flags, mode)));
    if (found && !keepToOwner(found.get()))
        return UniqueFd();
    return found;
}

bool keepToOwner(int fd)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return false;
    const std::optional<mode_t> mode = ownerPart(info);
    return !mode || ::fchmod(fd, *mode) == 0;
}

bool keepToOwner(const std::filesystem::path &path)
{
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0)
        return false;
    const std::optional<mode_t> mode = ownerPart(info);
    return !mode || ::chmod(path.c_str(), *mode) == 0;
}

bool makeOwnerOnlyFolder(const std::filesystem::path &path)
{
    if (::mkdir(path.c_str(), kOwnerFolderMode) == 0)
        return ::chmod(path.c_str(), kOwnerFolderMode) == 0;
    if (errno != EEXIST)
        return false;
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool makeOwnerOnlyFolders(const std::filesystem::path &path)
{
    std::filesystem::path made;
    for (const std::filesystem::path &part : path.lexically_normal()) {
        made /= part;
        if (part.empty() || part == "/" || part == "." || part == "..")
            continue;
        if (!makeOwnerOnlyFolder(made))
            return false;
    }
    return true;
}

bool bindOwnerOnlySocket(int fd, const std::filesystem::path &path)
{
    return ::fchmod(fd, kOwnerFileMode) == 0 && bindUnixSocket(fd, path)
        && ::chmod(path.c_str(), kOwnerFileMode) == 0;
}

} // namespace platform
