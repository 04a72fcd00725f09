/*
 * Folder trees and the users' grant over POSIX calls.
 *
 * The folders are made and opened with POSIX calls: the platform layer's file calls serve
 * devices only, and the grant needs the link-refusing open with fchmod on its descriptor.
 */
#include "foundation/util/DirectoryTree.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include <sys/stat.h>

#include "platform/base/lasterror.h"
#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/base/winerror.h"
#include "platform/world/world.h"

namespace {

constexpr size_t kMaxDirectoryPart = 255;

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

DWORD windowsError(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTDIR:
    case ELOOP:
        return ERROR_DIRECTORY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool isDirectory(const std::u16string &path)
{
    struct stat info = {};
    return stat(platform::world::fromWindowsPath(path).c_str(), &info) == 0
        && S_ISDIR(info.st_mode);
}

} // namespace

bool GrantUsersFullAccess(const std::u16string &directory)
{
    const platform::UniqueFd fd(open(platform::world::fromWindowsPath(directory).c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info = {};
    if (!fd || fstat(fd.get(), &info) != 0
        || fchmod(fd.get(), (info.st_mode & 07777) | platform::kOwnerFolderMode) != 0
        || !platform::keepToOwner(fd.get())) {
        SetLastError(windowsError(errno));
        return false;
    }
    return true;
}

bool CreateDirectoryTree(const std::u16string &path, bool grant)
{
    std::u16string_view rest(path);
    std::u16string_view drive;
    if (rest.size() >= 2 && rest[1] == u':') {
        drive = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    size_t end = rest.size();
    while (end > 0 && !isSeparator(rest[end - 1]))
        --end;
    const std::u16string_view directory = rest.substr(0, end);
    if (directory.size() > kMaxDirectoryPart) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }

    const std::u16string whole = std::u16string(drive) + std::u16string(directory);
    if (isDirectory(whole))
        return true;

    for (size_t i = drive.size() + 1; i < whole.size(); ++i) {
        if (!isSeparator(whole[i]))
            continue;
        const std::u16string prefix = whole.substr(0, i);
        if (isDirectory(prefix))
            continue;
        if (!platform::makeOwnerOnlyFolder(platform::world::fromWindowsPath(prefix))) {
            SetLastError(windowsError(errno));
            continue;
        }
        if (grant)
            GrantUsersFullAccess(prefix);
    }
    return isDirectory(whole);
}
