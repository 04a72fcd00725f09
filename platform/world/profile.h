/*
 * Profile (ini) files: the integer and string reads of a key in a section, and the string
 * write.
 *
 * Decisions:
 * - A file that starts with the UTF-16LE byte-order mark is read and written as UTF-16LE,
 *   any other as UTF-8. The path is a Windows or Linux path (platform::world::fromWindowsPath()).
 * - Section and key names compare without regard to ASCII case; names and values are
 *   trimmed; the first matching key of a matching section counts.
 * - As on Windows: a missing file, section or key gives the default; a value is read as a
 *   decimal number from its first character (no digits: 0), and a negative value gives 0.
 * - The string read copies at most nSize - 1 characters and a terminating zero, and answers
 *   the number copied. A null section or key gives the default: the lists of names are not
 *   served.
 * - The write changes the key's line in place, or adds it after the section's last entry, or
 *   adds the section at the end; every other line stays as it was. Lines written end in
 *   CR LF. The new file is written beside the old one and renamed over it, so a reader sees
 *   one or the other whole. A missing folder fails with ERROR_PATH_NOT_FOUND.
 * - The write refuses (ERROR_INVALID_PARAMETER) a carriage return or line feed in the section,
 *   key or value: it would start a line of its own, a section or key the caller never named.
 *   Deleting keys or sections (a null key or value) is not served and refused the same way.
 *
 * Thread-safe; writes of one file by several processes at once end with one of them.
 */
#pragma once

#include "platform/base/wintypes.h"

extern "C" {
PLATFORM_API UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                        LPCWSTR lpFileName);
PLATFORM_API DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                            LPWSTR lpReturnedString, DWORD nSize,
                                            LPCWSTR lpFileName);
PLATFORM_API BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                             LPCWSTR lpFileName);
}
