/*
 * The process environment, Windows-shaped over the real Linux environment, so that child
 * processes inherit every change.
 *
 * Decisions:
 * - Names are case-sensitive, as on Linux, with one exception: the Windows name "Path" in any
 *   case is the Linux PATH. Its value is shown as a Windows list: the ':' separators read as
 *   ';'. A value written to it is split at ';', each non-empty element is mapped with
 *   platform::world::fromWindowsPath() ('\' becomes '/', a drive letter the world root) and
 *   the elements are joined with ':'. Empty elements are dropped, because an empty PATH
 *   element means the current folder on Linux. So "C:\Tools;%Path%" lands as
 *   "<world>/Tools:<old PATH>", and library searches find the prepended folder.
 * - A name that is empty or holds '=' does not exist and cannot be set.
 * - A variable with an empty value reads as 0 characters with the last error cleared.
 *
 * Thread-safe: every read and write the platform makes goes through one lock. Code that reads
 * the environment while other threads may change it uses environmentValue(), not getenv().
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

extern "C" {
/* The value's length without the NUL on success; the size needed (with the NUL) when nSize
 * is too small; 0 with ERROR_ENVVAR_NOT_FOUND when the variable is missing. */
PLATFORM_API DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);

/* Sets the variable, or deletes it when lpValue is NULL. */
PLATFORM_API BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

/* Replaces each %NAME% by the variable's value; a name that does not exist stays as written.
 * Answers the characters needed with the NUL, whether or not they fitted into nSize. */
PLATFORM_API DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
}

namespace platform::world {

/* A Linux environment variable (exact name, raw value), read under the environment lock. */
PLATFORM_API std::optional<std::string> environmentValue(const char *name);

/* The whole environment as "NAME=value" entries, read under the environment lock: what a
 * child process started now inherits. */
PLATFORM_API std::vector<std::string> environmentSnapshot();

} // namespace platform::world
