/*
 * Profile (ini) files: the integer read of a key in a section.
 *
 * Decisions:
 * - A file that starts with the UTF-16LE byte-order mark is read as UTF-16LE, any other as
 *   UTF-8. The path is a Windows or Linux path (platform::world::fromWindowsPath()).
 * - Section and key names compare without regard to ASCII case; names and values are
 *   trimmed; the first matching key of a matching section counts.
 * - As on Windows: a missing file, section or key gives the default; a value is read as a
 *   decimal number from its first character (no digits: 0), and a negative value gives 0.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

extern "C" {
PLATFORM_API UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                        LPCWSTR lpFileName);
}
