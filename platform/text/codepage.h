/*
 * Code-page conversion with the Windows functions: MultiByteToWideChar and
 * WideCharToMultiByte for CP_UTF8 and the "ANSI" code page.
 *
 * Decisions:
 * - The ANSI code page (CP_ACP, CP_THREAD_ACP) is Windows-1252, the code page of a Western
 *   Windows; 1252 may also be named. It is single-byte, so a narrowed text has one byte per
 *   character. Its five unassigned bytes map to the C1 controls of the same value, as on
 *   Windows. A character it cannot hold becomes the default character ('?' unless given),
 *   one per code point (a surrogate pair gives one); there is no "best fit" mapping.
 * - Other code pages answer ERROR_INVALID_PARAMETER. Flags other than MB_PRECOMPOSED and
 *   MB_ERR_INVALID_CHARS (to wide), WC_NO_BEST_FIT_CHARS and, for UTF-8 only,
 *   WC_ERR_INVALID_CHARS (to narrow) answer ERROR_INVALID_FLAGS.
 * - Ill-formed UTF-8 or UTF-16 becomes U+FFFD, or fails with ERROR_NO_UNICODE_TRANSLATION
 *   under the *_ERR_INVALID_CHARS flags.
 * - Sizes: a length of -1 includes the terminator; an output size of 0 asks for the size
 *   needed; a buffer too small answers ERROR_INSUFFICIENT_BUFFER and holds nothing useful.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

using LPCCH = const CHAR *;
using LPCWCH = const WCHAR *;

extern "C" {

PLATFORM_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                     int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);

PLATFORM_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                     int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                     LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar);

} /* extern "C" */
