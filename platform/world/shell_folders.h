/*
 * Shell folders and the Windows folder, answered inside the world (see world.h).
 *
 * Decisions:
 * - Answers are absolute Linux paths as UTF-16, with '/' separators and no trailing
 *   separator. Windows-style suffixes may be appended ("...\Pelmora\Diagnostics\LOGDATA"):
 *   platform::world::fromWindowsPath() turns every '\' into '/', so the joined text names
 *   the right file. A world root holding '\' is not supported.
 * - A world that does not exist yet is created before the first answer, as a machine has its
 *   folders; a folder removed from an existing world answers E_FAIL unless CSIDL_FLAG_CREATE
 *   (made again) or CSIDL_FLAG_DONT_VERIFY (path without the check) is given.
 * - SHGFP_TYPE_CURRENT and SHGFP_TYPE_DEFAULT give the same folder; the token is ignored.
 * - The Windows folder always answers (no existence check), as on Windows.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define CSIDL_PROGRAM_FILES_COMMONX86 0x002c
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

extern "C" {
/* pszPath receives at most MAX_PATH characters with the NUL. S_OK; E_FAIL when the folder
 * does not exist; E_INVALIDARG for an unknown CSIDL, unknown dwFlags or a NULL pszPath. */
PLATFORM_API HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags,
                                      LPWSTR pszPath);

/* SHGetFolderPathW with CSIDL_FLAG_CREATE when fCreate is set; TRUE on S_OK. */
PLATFORM_API BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);

/* The length without the NUL, or the size needed with the NUL when uSize is too small. */
PLATFORM_API UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);

/* The 32-bit system folder of a 64-bit Windows ("Windows/SysWOW64"), with the same size rules. */
PLATFORM_API UINT GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize);
}
