/*
 * Modules: loading shared libraries by Windows rules over dlopen, and the module handles of
 * the executable and of every library in the process.
 *
 * Decisions:
 * - An HMODULE is the base address of the module's mapping (see GetModuleHandleExW), the same
 *   value whichever way it was obtained; the executable has one too, for the resource API.
 * - A name with a folder part ('/' or '\') is loaded from that path, mapped into the world by
 *   platform::world::fromWindowsPath(). A plain name is looked for in the executable's folder,
 *   then in each folder of PATH, and last given as it is to dlopen (the system's libraries).
 *   Names are used exactly: no ".dll" is added.
 * - "kernel32", "advapi32", "user32" and "version" (".dll" optional, any case) name
 *   libplatform itself, which holds those functions: GetProcAddress on it finds them.
 * - Loads use RTLD_NOW | RTLD_LOCAL. A file that is not an ELF object of this machine answers
 *   ERROR_BAD_EXE_FORMAT; a missing file or one the loader refuses for another reason (a
 *   missing dependency, an unresolved symbol) ERROR_MOD_NOT_FOUND, with the loader's text in
 *   the Platform.Module log.
 * - Reference counts are the dynamic linker's: each successful LoadLibrary is one dlopen,
 *   each FreeLibrary of it one dlclose. Modules this API did not load (the executable, its
 *   linked libraries) are never unloaded; FreeLibrary answers TRUE for them.
 * - GetProcAddress finds only what the module itself exports (not its dependencies), by name;
 *   ordinals answer ERROR_PROC_NOT_FOUND.
 * - LoadLibraryExW accepts 0 and LOAD_WITH_ALTERED_SEARCH_PATH (dependencies are found by
 *   the libraries' own run paths either way); other flags (data-file loads among them) and a
 *   file handle answer ERROR_INVALID_PARAMETER.
 * - Unknown module handles answer ERROR_MOD_NOT_FOUND.
 *
 * Thread-safe. Library constructors and destructors may call this API.
 */
#pragma once

#include "platform/base/wintypes.h"

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

extern "C" {
PLATFORM_API HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
PLATFORM_API HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
PLATFORM_API BOOL FreeLibrary(HMODULE hLibModule);
PLATFORM_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

/* NULL names the executable; otherwise a loaded module's file name (without case) or its
 * full path (exact, as Linux paths are). The reference count does not change. */
PLATFORM_API HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

/* With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, lpModuleName is an address inside the module.
 * Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module gains a reference that
 * FreeLibrary gives back. GET_MODULE_HANDLE_EX_FLAG_PIN is not supported. */
PLATFORM_API BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE *phModule);

/* The module's real path (the executable's from /proc/self/exe): its length on success; when
 * nSize is too small, nSize with the path truncated to nSize - 1 characters plus the NUL and
 * ERROR_INSUFFICIENT_BUFFER. */
PLATFORM_API DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

/* No thread notifications exist here: TRUE for any loaded module. */
PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE hLibModule);
}
