/*
 * Binding and connecting Unix sockets by the path of their socket file, however long.
 *
 * A socket address holds at most 107 bytes of path, less than a world's folders may need.
 * A path that does not fit is reached through a descriptor of its folder, as
 * /proc/self/fd/<n>/<name>, so only the socket file's own name has to fit; the descriptor
 * is closed again once the bind or connect is done. A path that fits is used as it is.
 *
 * Thread-safe.
 */
#pragma once

#include <filesystem>

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"

namespace platform {

/* Binds the socket fd to path; false with errno set (ENAMETOOLONG when even the file's name
 * does not fit an address). */
PLATFORM_API bool bindUnixSocket(int fd, const std::filesystem::path &path);

/* Connects the socket fd to path, an interrupted connect repeated; false with errno set. Options
 * set on fd before (a send time-out bounds a connect that nobody accepts) stay in force. */
PLATFORM_API bool connectUnixSocket(int fd, const std::filesystem::path &path);

/* A socket of the type (SOCK_STREAM, SOCK_SEQPACKET; close-on-exec) connected to path, an
 * interrupted connect repeated; an invalid fd with errno set when nobody accepts there. */
PLATFORM_API UniqueFd connectUnixSocket(const std::filesystem::path &path, int type);

} // namespace platform
