/*
 * A file written whole or not at all.
 */
#include "WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace scanlldctl {

namespace {

/* Writes every byte and closes; false with errno set. */
bool writeAndClose(int fd, const char *bytes, size_t size)
{
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes is reported as ENOSPC so that the caller still gets a reason.
            // errno is saved because close may change it.
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            errno = error;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    // close's result counts, since a failed close can mean the bytes did not reach the file.
    return ::close(fd) == 0;
}

} // namespace

std::optional<std::string> writeWholeFile(const std::filesystem::path &path, const void *data,
                                          size_t size)
{
    std::filesystem::path temporary = path;
    temporary += ".part";
    // O_TRUNC overwrites any ".part" left from an earlier run. The name sits beside the target, so
    // the rename stays in the same folder and replaces an existing file in one step.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string(std::strerror(errno));
    if (writeAndClose(fd, static_cast<const char *>(data), size)
        && ::rename(temporary.c_str(), path.c_str()) == 0)
        return std::nullopt;
    // Taken before unlink, which may change errno; a failed rename also removes the temporary
    // file.
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    return reason;
}

} // namespace scanlldctl
