/*
 * Files, sockets and folders that their owner alone may reach: the one mode rule of
 * everything in a world (platform/README.md, "The world"). Files and sockets are made 0600,
 * folders 0700, whatever the umask: the mode is given at creation, so the umask can only take
 * owner bits away, and what it took is given back at once. A file that exists loses any group
 * or other bits when it is opened here; what its owner has (a read-only file's 0400) stays.
 *
 * Thread-safe.
 */
#pragma once

#include <filesystem>

#include <sys/stat.h>

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"

namespace platform {

/* The mode of a file or socket of a world; a read-only one has its write bit taken away. */
constexpr mode_t kOwnerFileMode = S_IRUSR | S_IWUSR;
/* The mode of a folder of a world. */
constexpr mode_t kOwnerFolderMode = S_IRWXU;

/* open(2) of a file for its owner alone, close-on-exec: one that flags (O_CREAT) make gets
 * mode (kOwnerFileMode, or less of the owner's bits), one that exists loses its group and
 * other bits. Invalid with errno set when the open or the mode fails. */
PLATFORM_API UniqueFd openOwnerOnly(const std::filesystem::path &path, int flags,
                                    mode_t mode = kOwnerFileMode);

/* Takes the group and other bits from an open file or folder that has any; false with errno
 * set when that fails. */
PLATFORM_API bool keepToOwner(int fd);

/* The same for a file by its path, a symbolic link followed. */
PLATFORM_API bool keepToOwner(const std::filesystem::path &path);

/* Makes the folder kOwnerFolderMode; true also when a folder is already there (as it is),
 * false with errno set otherwise (ENOTDIR for something else in its place). */
PLATFORM_API bool makeOwnerOnlyFolder(const std::filesystem::path &path);

/* Makes every missing folder of path, from the top down, as makeOwnerOnlyFolder does; those
 * that exist stay as they are. */
PLATFORM_API bool makeOwnerOnlyFolders(const std::filesystem::path &path);

/* bindUnixSocket, the socket file made kOwnerFileMode (set on the socket before the bind, so
 * it is never more open than that). */
PLATFORM_API bool bindOwnerOnlySocket(int fd, const std::filesystem::path &path);

} // namespace platform
