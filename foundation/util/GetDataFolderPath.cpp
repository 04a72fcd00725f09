/*
 * The maker's data folder.
 */
#include "foundation/util/GetDataFolderPath.h"

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/world/shell_folders.h"

#include "foundation/util/DirectoryTree.h"
#include "foundation/util/ShellFolder.h"

bool GetDataFolderPath(const std::u16string &company, const std::u16string &subPath,
                       std::u16string &path, bool create, bool grant)
{
    std::u16string folder;
    const HRESULT hr = foundation::util::shellFolderPath(CSIDL_COMMON_APPDATA, folder);
    if (FAILED(hr)) {
        SetLastError(static_cast<DWORD>(hr));
        return false;
    }

    const std::u16string slashed = foundation::util::withSlashes(subPath);
    std::u16string_view sub(slashed);
    if (!sub.empty() && sub.front() == u'/')
        sub.remove_prefix(1);
    if (!sub.empty() && sub.back() == u'/')
        sub.remove_suffix(1);

    path = folder + u'/' + foundation::util::withSlashes(company) + u'/';
    path.append(sub);
    path += u'/';

    SetLastError(ERROR_SUCCESS);
    if (create)
        return CreateDirectoryTree(path, grant);
    return true;
}
