/*
 * The wide printf of this system, with the Windows wide-printf rules, always in the "C"
 * locale. glibc's swprintf is never used: it reads %s as narrow and follows the process
 * locale.
 *
 * Conversions: %s %ls %ws a wide (char16_t) string, %S %hs a narrow one (read as UTF-8, the
 * narrow text of Linux); %c %lc %wc a wide character, %C %hc a narrow one; %d %i %u %o %x %X
 * with h, hh, l (32 bits, as on Windows), ll, I64, I32, I (pointer size), j, z, t; %e %E %f %F
 * %g %G %a %A (L is ignored: a long double is a double, as on Windows); %p as 16 upper-case
 * hex digits; %%. Flags - + space # 0, width and precision as numbers or '*' (a negative
 * width means '-', a negative precision none). A precision cuts a string; on a narrow one it
 * bounds the bytes read. A null string prints "(null)". The '0' flag pads strings with
 * zeros, as the Windows CRT does.
 *
 * Decisions where Windows invokes its invalid-parameter handler: the handler returns, so the
 * call answers -1 with errno EINVAL (an unknown conversion, %n, a format cut short, a null
 * format or buffer) or ERANGE (swprintf_s overflow), and the _s functions leave an empty
 * string in the buffer.
 *
 * The va_list is never consumed: as on Windows, where a va_list is a plain pointer, a caller
 * may pass the same list to _vscwprintf and then to vswprintf_s.
 *
 * Thread-safe.
 */
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/text/crtdefs.h"

struct PlatformCrtLocale;
/* A CRT locale object. Only "C" exists: every formatter here works in the "C" locale. */
using _locale_t = PlatformCrtLocale *;

extern "C" {

/* Characters the text needs, without the terminator; -1 for an invalid format. */
PLATFORM_API int _vscwprintf(const WCHAR *format, va_list argptr);
PLATFORM_API int _scwprintf(const WCHAR *format, ...);

/* Writes the text and its terminator when they fit in numberOfElements characters and
 * answers the characters written; otherwise an empty string and -1. */
PLATFORM_API int vswprintf_s(WCHAR *buffer, size_t numberOfElements, const WCHAR *format,
                             va_list argptr);
PLATFORM_API int swprintf_s(WCHAR *buffer, size_t sizeOfBuffer, const WCHAR *format, ...);

/* Writes at most count characters. The text's length when it fits (a terminator only when
 * there is room after it); -1 when cut. A null buffer with count 0 asks for the length. */
PLATFORM_API int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list argptr);
PLATFORM_API int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...);

/* Writes at most count characters (or as many as fit for _TRUNCATE), always terminated; -1
 * when cut. Without _TRUNCATE, a text that does not fit the buffer leaves an empty string. */
PLATFORM_API int _vsnwprintf_s(WCHAR *buffer, size_t sizeOfBuffer, size_t count,
                               const WCHAR *format, va_list argptr);
PLATFORM_API int _snwprintf_s(WCHAR *buffer, size_t sizeOfBuffer, size_t count, const WCHAR *format,
                              ...);

/* A locale object for the _l variants: "C" gives one, any other name NULL. */
PLATFORM_API _locale_t _create_locale(int category, const char *locale);
PLATFORM_API void _free_locale(_locale_t locale);

/* vswprintf_s with a locale object; the text is always the "C" locale's. */
PLATFORM_API int _vswprintf_s_l(WCHAR *buffer, size_t sizeOfBuffer, const WCHAR *format,
                                _locale_t locale, va_list argptr);

} /* extern "C" */

namespace platform {

/* The formatted text; empty for an invalid format. */
PLATFORM_API std::u16string formatWide(const char16_t *format, ...);
PLATFORM_API std::u16string vformatWide(const char16_t *format, va_list args);

} // namespace platform
