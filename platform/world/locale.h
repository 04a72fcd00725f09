/*
 * The machine's locale: US English (0x0409) and a geographical location taken from the world.
 *
 * Decisions:
 * - The geographical id comes from the environment variable SCANSTACK_GEOID when it holds a
 *   positive decimal number, else from a line "GeoID=<number>" (name without case) of
 *   <world>/locale.ini, else 244 (United States). Both are read at every call, so a test may
 *   change them while the process runs. The registry is not consulted.
 * - The only locale data answered is LOCALE_IGEOID; other LCTYPEs fail with
 *   ERROR_INVALID_FLAGS. Locales: LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, LOCALE_NEUTRAL
 *   and 0x0409, all the same locale.
 * - With one locale on the machine, every thread's locale is 0x0409; SetThreadLocale accepts
 *   the locales above and changes nothing.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

using LCTYPE = DWORD;
using GEOCLASS = DWORD;

#define LOCALE_NEUTRAL 0x0000
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

#define LOCALE_IGEOID 0x0000005B
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_NOUSEROVERRIDE 0x80000000

#define GEOCLASS_ALL 0
#define GEOCLASS_REGION 14
#define GEOCLASS_NATION 16
#define GEOID_NOT_AVAILABLE (-1)

extern "C" {
/* Text form: characters written with the NUL (or needed, when cchData is 0). With
 * LOCALE_RETURN_NUMBER the value is a DWORD in the buffer and the answer is 2 (WCHARs).
 * Too small a buffer: 0 with ERROR_INSUFFICIENT_BUFFER. */
PLATFORM_API int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);

/* The geographical id for GEOCLASS_NATION; GEOID_NOT_AVAILABLE for other classes. */
PLATFORM_API GEOID GetUserGeoID(GEOCLASS GeoClass);

PLATFORM_API LCID GetSystemDefaultLCID();
PLATFORM_API LCID GetThreadLocale();
PLATFORM_API BOOL SetThreadLocale(LCID Locale);
}
