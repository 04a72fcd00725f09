/*
 * Small utilities of the driver library: file versions, wide-to-narrow conversion, leaving a
 * scoped lock early and the machine-wide switch that forbids powering the scanner off.
 *
 * Decisions:
 * - The version functions are taken from "Version.dll" at run time, as the driver did; a file
 *   that can't be found or has no version block gives "X, X, X, X".
 * - ToNarrow converts in the thread's ANSI code page; characters it lacks become its default
 *   character.
 *
 * Thread-safe.
 */
#pragma once

#include <mutex>
#include <string>

#include "platform/base/wintypes.h"

/* The text shown for a version that can't be read. */
inline constexpr const WCHAR *kUnknownFileVersion = u"X, X, X, X";

/* The FileVersion string of the file's first language and code page, or kUnknownFileVersion. */
std::u16string GetModuleFileVersion(const std::u16string &file);

/* The text in the thread's ANSI code page. */
std::string ToNarrow(const std::u16string &text);

/* Leaves the lock the guard holds, if it holds one; the guard then releases nothing more. */
void LeaveScopedLock(std::unique_lock<std::recursive_mutex> &guard);

/* True when the DWORD DisablePowerOff under HKLM "software\pelmora" (64-bit view) exists and
 * is not 0. */
bool IsPowerOffDisabled();
