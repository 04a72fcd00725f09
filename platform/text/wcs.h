/*
 * The wide-string functions of the Windows C runtime and kernel over char16_t, with their
 * results in the "C" locale.
 *
 * Decisions:
 * - Names: the Windows-only names (_wtoi, _wcsicmp, wcscpy_s ...) are C functions. The names
 *   libc already has for its 32-bit wchar_t (wcslen, wcstol, wcstoul, wcstod) are C++
 *   functions of the same names in namespace platform (platform::wcstoul): overloads in the
 *   global namespace would break the standard library's own uses of the libc ones.
 * - Numbers: leading white space is the ASCII set (space, \t \n \v \f \r); digits are ASCII.
 *   wcstol/wcstoul/_wtoi/_wtol work in 32 bits (a Windows long), _wtoi64 in 64. Overflow
 *   clamps to the type's limit and sets errno ERANGE, as the Windows CRT does: _wtoi of
 *   "2147483648" is 2147483647. wcstoul negates a negative value modulo 2^32 ("-1" gives
 *   0xFFFFFFFF). Floating point is strtod's syntax in the "C" locale ('.' only; inf, nan and
 *   hex forms included).
 * - Case: only A-Z and a-z fold; _wcsicmp and friends compare after lower-casing.
 *   lstrcmpW and lstrcmpiW compare ordinally (code units), not with the linguistic order of
 *   CompareString, and answer -1, 0 or 1; a null string counts as empty.
 * - Invalid arguments, where Windows calls its invalid-parameter handler, return: errno
 *   EINVAL and the documented failure value (0, _NLSCMPERROR, an errno_t). A destination too
 *   small gets an empty string and ERANGE.
 *
 * Thread-safe (errno is per thread).
 */
#pragma once

#include <cstddef>

#include "platform/base/wintypes.h"
#include "platform/text/crtdefs.h"

extern "C" {

PLATFORM_API int _wtoi(const WCHAR *str);
PLATFORM_API LONG _wtol(const WCHAR *str);
PLATFORM_API LONGLONG _wtoi64(const WCHAR *str);
PLATFORM_API double _wtof(const WCHAR *str);

PLATFORM_API int _wcsicmp(const WCHAR *string1, const WCHAR *string2);
PLATFORM_API int _wcsnicmp(const WCHAR *string1, const WCHAR *string2, size_t count);
PLATFORM_API int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
PLATFORM_API int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
PLATFORM_API int lstrlenW(LPCWSTR lpString);

PLATFORM_API errno_t wcscpy_s(WCHAR *dest, size_t destSize, const WCHAR *src);
PLATFORM_API errno_t wcscat_s(WCHAR *dest, size_t destSize, const WCHAR *src);

/* ASCII case mapping in place; str must be terminated within numberOfElements. */
PLATFORM_API errno_t _wcsupr_s(WCHAR *str, size_t numberOfElements);
PLATFORM_API errno_t _wcslwr_s(WCHAR *str, size_t numberOfElements);

/* Integer to text in radix 2-36 (lower-case digits). Only radix 10 prints a sign; in other
 * radixes a negative value prints as its two's complement. */
PLATFORM_API errno_t _itow_s(int value, WCHAR *buffer, size_t size, int radix);
PLATFORM_API errno_t _ultow_s(ULONG value, WCHAR *buffer, size_t size, int radix);
PLATFORM_API errno_t _i64tow_s(LONGLONG value, WCHAR *buffer, size_t size, int radix);

} /* extern "C" */

namespace platform {

/* Length of a terminated wide string; 0 for NULL. */
PLATFORM_API size_t wcslen(const char16_t *str);

/* Parse an integer in base 2-36, or 0 for C's prefix rules (0x hexadecimal, 0 octal); *end
 * (when end is not NULL) gets the first character not used, str itself when nothing was. */
PLATFORM_API LONG wcstol(const char16_t *str, char16_t **end, int base);
PLATFORM_API ULONG wcstoul(const char16_t *str, char16_t **end, int base);

PLATFORM_API double wcstod(const char16_t *str, char16_t **end);

} // namespace platform
