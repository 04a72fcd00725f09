/*
 * Compiled-in resources of a module (the executable or a library), found by type and name.
 *
 * Resources are embedded at build time by scanstack_add_resources() (cmake/ScanstackResources
 * .cmake) and registered per module when the module is mapped, so the executable and each
 * library have their own table even where types and ids are the same.
 *
 * Decisions:
 * - Types and names are numbers (MAKEINTRESOURCEW) or strings compared without case; string
 *   forms of numbers ("#110") are not parsed.
 * - A module without resources answers ERROR_RESOURCE_DATA_NOT_FOUND, a type it lacks
 *   ERROR_RESOURCE_TYPE_NOT_FOUND, a name it lacks ERROR_RESOURCE_NAME_NOT_FOUND; a handle
 *   that is no module ERROR_MOD_NOT_FOUND, an HRSRC that is no resource ERROR_INVALID_HANDLE.
 * - The data is the module's read-only memory: LoadResource and LockResource give its address,
 *   valid until the module is unloaded. FreeResource does nothing and answers FALSE, as on
 *   Windows.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

#define RT_RCDATA MAKEINTRESOURCEW(10)

extern "C" {
/* hModule NULL is the executable. */
PLATFORM_API HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
PLATFORM_API HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
PLATFORM_API LPVOID LockResource(HGLOBAL hResData);
PLATFORM_API DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
PLATFORM_API BOOL FreeResource(HGLOBAL hResData);
}
