/*
 * Shell folders: each CSIDL names a folder of the world layout.
 */
#include "platform/world/shell_folders.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Folders, "Platform.Folders")

namespace {

const char *folderOf(int csidl)
{
    switch (csidl) {
    case CSIDL_COMMON_APPDATA:
        return "ProgramData";
    case CSIDL_WINDOWS:
        return "Windows";
    case CSIDL_PROGRAM_FILES:
        return "Program Files";
    case CSIDL_PROGRAM_FILESX86:
        return "Program Files (x86)";
    case CSIDL_PROGRAM_FILES_COMMON:
        return "Program Files/Common Files";
    case CSIDL_PROGRAM_FILES_COMMONX86:
        return "Program Files (x86)/Common Files";
    default:
        return nullptr;
    }
}

std::filesystem::path worldFolder(const char *relative)
{
    std::error_code ec;
    const std::filesystem::path base = platform::world::root();
    if (!std::filesystem::exists(base, ec))
        platform::world::ensure();
    return std::filesystem::absolute(base, ec) / relative;
}

/* Copies a path with the GetWindowsDirectory size rules. */
UINT answerPath(const std::filesystem::path &path, LPWSTR lpBuffer, UINT uSize)
{
    if (!lpBuffer && uSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string text = platform::toUtf16(path.string());
    if (text.size() >= uSize)
        return static_cast<UINT>(text.size() + 1);
    text.copy(lpBuffer, text.size());
    lpBuffer[text.size()] = u'\0';
    return static_cast<UINT>(text.size());
}

} // namespace

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD dwFlags, LPWSTR pszPath)
{
    const char *relative = folderOf(csidl & ~CSIDL_FLAG_MASK);
    if (!pszPath || !relative || (dwFlags != SHGFP_TYPE_CURRENT && dwFlags != SHGFP_TYPE_DEFAULT))
        return E_INVALIDARG;
    pszPath[0] = u'\0';

    const std::filesystem::path folder = worldFolder(relative);
    std::error_code ec;
    if (csidl & CSIDL_FLAG_CREATE) {
        if (!platform::makeOwnerOnlyFolders(folder)) {
            const int error = errno;
            PLOG(Folders, Warn) << "cannot create " << folder << ": " << std::strerror(error);
            return error == EACCES ? E_ACCESSDENIED : E_FAIL;
        }
    } else if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !std::filesystem::is_directory(folder, ec)) {
        return E_FAIL;
    }

    const std::u16string text = platform::toUtf16(folder.string());
    if (text.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    text.copy(pszPath, text.size());
    pszPath[text.size()] = u'\0';
    return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate)
{
    return SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr,
                            SHGFP_TYPE_CURRENT, pszPath)
        == S_OK;
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    return answerPath(worldFolder("Windows"), lpBuffer, uSize);
}

UINT GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    return answerPath(worldFolder("Windows/SysWOW64"), lpBuffer, uSize);
}
