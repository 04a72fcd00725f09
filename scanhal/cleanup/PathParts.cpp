/*
 * Splitting paths into folder and file names.
 */
#include "scanhal/cleanup/PathParts.h"

namespace {

size_t fileNameStart(const std::u16string &strPath)
{
    const size_t slash = strPath.find_last_of(u"/\\");
    return slash == std::u16string::npos ? 0 : slash + 1;
}

} // namespace

std::u16string FileNameOf(const std::u16string &strPath)
{
    return strPath.substr(fileNameStart(strPath));
}

std::u16string FolderNameOf(const std::u16string &strPath)
{
    const size_t start = fileNameStart(strPath);
    return start == 0 ? u"" : FileNameOf(strPath.substr(0, start - 1));
}
