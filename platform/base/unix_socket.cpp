/*
 * Unix socket addresses for paths of any length.
 */
#include "platform/base/unix_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>

namespace platform {

namespace {

/* The address of one socket file, with the folder descriptor a long path goes through. */
class SocketAddress
{
public:
    // The address is built in the constructor; when building fails, valid_ stays false and errno
    // tells why.
    explicit SocketAddress(const std::filesystem::path &path)
    {
        address_.sun_family = AF_UNIX;
        // fits() needs the text strictly shorter than sun_path, so that its terminating NUL fits
        // as well.
        if (fits(path.native())) {
            set(path.native());
            return;
        }
        const std::filesystem::path name = path.filename();
        // A bare file name has no parent path, so its folder is the current directory.
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        // O_PATH opens the folder only to name it. When open fails, its errno is left for the
        // caller.
        folder_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder_)
            return;
        // For a folder descriptor 5 this gives "/proc/self/fd/5/" plus the name, so only the name
        // and a short prefix must fit.
        const std::string reached
            = "/proc/self/fd/" + std::to_string(folder_.get()) + "/" + name.native();
        if (!fits(reached)) {
            errno = ENAMETOOLONG;
            return;
        }
        set(reached);
    }

    bool isValid() const { return valid_; }
    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&address_); }
    // The whole structure's size is passed, not just the length of the path used.
    socklen_t size() const { return sizeof(address_); }

private:
    bool fits(const std::string &text) const { return text.size() < sizeof(address_.sun_path); }
    void set(const std::string &text)
    {
        // The copy includes the text's terminating NUL.
        std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
        valid_ = true;
    }

    sockaddr_un address_ {};
    // Kept open as long as the address lives, so the /proc path still resolves while bind or
    // connect runs; it is closed when the address goes out of scope.
    UniqueFd folder_;
    bool valid_ = false;
};

} // namespace

bool bindUnixSocket(int fd, const std::filesystem::path &path)
{
    const SocketAddress address(path);
    return address.isValid() && ::bind(fd, address.get(), address.size()) == 0;
}

bool connectUnixSocket(int fd, const std::filesystem::path &path)
{
    const SocketAddress address(path);
    if (!address.isValid())
        return false;
    int result = 0;
    // Only EINTR repeats the connect; any other failure returns at once with connect's errno.
    do
        result = ::connect(fd, address.get(), address.size());
    while (result != 0 && errno == EINTR);
    return result == 0;
}

UniqueFd connectUnixSocket(const std::filesystem::path &path, int type)
{
    UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    // When socket() itself fails, fd is already invalid and socket's errno is returned unchanged.
    if (fd && !connectUnixSocket(fd.get(), path)) {
        // errno is saved because closing the descriptor may overwrite it.
        const int error = errno;
        fd.reset();
        errno = error;
    }
    return fd;
}

} // namespace platform
