/*
 * Splitting paths into folder and file names.
 */
#include "scanhal/cleanup/PathParts.h"

#include <filesystem>
#include <system_error>

#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

namespace {

size_t fileNameStart(const std::u16string &strPath)
{
    // Either separator counts. Without one, the whole path is the file name.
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
    // start - 1 drops the separator before the file name, so "C:\a\b.exe" gives "a". Both "b.exe"
    // and "\b.exe" give "".
    return start == 0 ? u"" : FileNameOf(strPath.substr(0, start - 1));
}

std::u16string ComparablePath(const std::u16string &strPath)
{
    if (strPath.empty())
        return u"";
    std::error_code error;
    const std::filesystem::path mapped = platform::world::fromWindowsPath(strPath);
    // weakly_canonical follows links only in the part of the path that exists. If it fails, the
    // path is still made absolute and lexically normalised, so "." and ".." and doubled separators
    // compare alike.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(mapped, error);
    if (error)
        canonical = std::filesystem::absolute(mapped, error).lexically_normal();
    // Only ASCII letters are lowered; other characters must match exactly.
    return platform::lowerAscii(platform::toUtf16(canonical.string()));
}
