/*
 * The once-per-tree search-path extension over the platform environment.
 */
#include "foundation/util/MakerSearchPath.h"

#include <mutex>
#include <optional>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/world/environment.h"

#include "foundation/util/MakerFolders.h"

namespace {

std::mutex folderLock;
std::u16string makerCommonFilesFolder;

std::u16string currentFolder()
{
    const std::lock_guard<std::mutex> lock(folderLock);
    return makerCommonFilesFolder;
}

std::optional<std::u16string> variable(const std::u16string &name)
{
    std::u16string value;
    DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    while (size > 0) {
        value.resize(size);
        const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            break;
        if (length < size) {
            value.resize(length);
            return value;
        }
        size = length;
    }
    return std::nullopt;
}

} // namespace

bool PrependToPathOnce(const std::u16string &marker)
{
    if (variable(marker))
        return true;
    const std::u16string folder = currentFolder();
    if (folder.empty())
        return false;

    const std::optional<std::u16string> oldPath = variable(u"Path");
    const std::u16string newPath = folder + u';' + oldPath.value_or(u"");
    if (!SetEnvironmentVariableW(u"Path", newPath.c_str()))
        return false;
    if (!SetEnvironmentVariableW(marker.c_str(), u"true")) {
        SetEnvironmentVariableW(u"Path", oldPath ? oldPath->c_str() : nullptr);
        return false;
    }
    return true;
}

bool AddMakerFolderToPath(const std::u16string &marker)
{
    std::u16string folder;
    if (!GetCommonFilesFolder(folder) || folder.size() > MAX_PATH)
        return false;
    {
        const std::lock_guard<std::mutex> lock(folderLock);
        makerCommonFilesFolder = folder;
    }
    return PrependToPathOnce(marker);
}
