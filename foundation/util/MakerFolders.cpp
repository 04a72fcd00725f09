/*
 * The maker's program folders.
 */
#include "foundation/util/MakerFolders.h"

#include "platform/base/winerror.h"
#include "platform/world/shell_folders.h"

#include "foundation/util/ModuleInfo.h"
#include "foundation/util/ShellFolder.h"

namespace {

/* base folder + '/' when missing + "Pelmora/" */
bool makerFolder(int csidl, std::u16string &path)
{
    std::u16string folder;
    if (FAILED(foundation::util::shellFolderPath(csidl, folder)))
        return false;
    if (folder.empty() || folder.back() != u'/')
        folder += u'/';
    path = folder + u"Pelmora/";
    return true;
}

bool makerSubFolder(int csidl, const std::u16string &subFolder, std::u16string &path)
{
    if (!makerFolder(csidl, path))
        return false;
    path += foundation::util::withSlashes(subFolder) + u'/';
    return true;
}

} // namespace

bool GetCommonFilesFolder(std::u16string &path)
{
    return makerFolder(CSIDL_PROGRAM_FILES_COMMON, path);
}

bool GetCommonFilesX86Folder(std::u16string &path)
{
    return makerFolder(CSIDL_PROGRAM_FILES_COMMONX86, path) || GetCommonFilesFolder(path);
}

bool GetProgramFilesFolder(const std::u16string &subFolder, std::u16string &path)
{
    return makerSubFolder(CSIDL_PROGRAM_FILES, subFolder, path);
}

bool GetProgramFilesX86Folder(const std::u16string &subFolder, std::u16string &path)
{
    if (!Is64BitWindows())
        return GetProgramFilesFolder(subFolder, path);
    return makerSubFolder(CSIDL_PROGRAM_FILESX86, subFolder, path);
}
