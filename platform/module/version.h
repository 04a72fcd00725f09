/*
 * File version information, read from the file on disk: the file need not be loaded, and is
 * never loaded to read it.
 *
 * Our modules carry their version in an ELF section named ".scanstack.version", written by
 * scanstack_add_version_info() (cmake/ScanstackResources.cmake). Its content is UTF-8 text
 * ending in a NUL: the line "SCANSTACK-VERSION-1", then "Key=Value" lines. Keys that begin
 * with '@' fill the fixed information ("@FileVersion=1.0.0.0", "@ProductVersion=1.0.0.0",
 * "@FileType=<VFT_*>"); the others are the strings of the one string table, language 0x0409
 * and code page 1200 ("\StringFileInfo\040904B0\FileVersion" ...).
 *
 * Decisions:
 * - The file is untrusted: a file that is no ELF of this machine, a damaged section table, a
 *   missing section or a malformed block all answer 0 with ERROR_RESOURCE_TYPE_NOT_FOUND, as
 *   Windows answers for a file without a version resource. A missing file answers
 *   ERROR_FILE_NOT_FOUND, a folder ERROR_ACCESS_DENIED.
 * - A plain file name is looked for as LoadLibraryW looks (the executable's folder, then
 *   PATH), then in the current folder.
 * - The block GetFileVersionInfoW writes is our own layout, opaque as on Windows: read it only
 *   with VerQueryValueW. A buffer smaller than the block gets the block truncated, and a
 *   truncated block answers only the values that lie wholly inside it.
 * - VerQueryValueW knows "\" (VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (one DWORD: the
 *   language in the low word, the code page in the high word) and
 *   "\StringFileInfo\<lang><codepage>\<key>" (hex without case; keys without case), whose
 *   length is in characters with the NUL. A value not found answers FALSE with
 *   ERROR_RESOURCE_TYPE_NOT_FOUND.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

using PUINT = UINT *;

extern "C" {
/* The size of the block GetFileVersionInfoW writes; *lpdwHandle (when given) is set to 0. */
PLATFORM_API DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);

/* dwHandle is ignored. */
PLATFORM_API BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                      LPVOID lpData);

PLATFORM_API BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer,
                                 PUINT puLen);
}
