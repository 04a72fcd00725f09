/*
 * A loaded module's path by its file name.
 */
#include "scanhalip/inproc/LoadedModulePath.h"

#include <vector>

#include "platform/module/library.h"

// A null handle from GetModuleHandleW, when no module of that name is loaded, makes
// GetModuleFileNameW report the running executable.
std::u16string LoadedModulePath(const std::u16string &strFileName, DWORD cchMax)
{
    HMODULE hModule = GetModuleHandleW(strFileName.c_str());
    std::vector<WCHAR> path(static_cast<size_t>(cchMax) + 1);
    // Room for cchMax + 1 characters: a path that fits returns at most cchMax, while a truncated
    // one returns the whole size, cchMax + 1, and is refused.
    const DWORD cch = GetModuleFileNameW(hModule, path.data(), cchMax + 1);
    if (cch == 0 || cch > cchMax)
        return {};
    return std::u16string(path.data(), cch);
}

std::u16string FolderOfPath(const std::u16string &strPath)
{
    const size_t pos = strPath.find_last_of(u"\\/");
    // The separator is kept: u"C:\\a\\b.dll" finds pos 4 and gives u"C:\\a\\".
    return pos == std::u16string::npos ? std::u16string() : strPath.substr(0, pos + 1);
}
