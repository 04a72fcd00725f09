/*
 * The version text of a file, as the driver and the settings panel show it.
 *
 * Decisions: the version functions are taken from "Version.dll" at run time, as the driver
 * did; a file that can't be found or has no version block gives "X, X, X, X".
 *
 * Thread-safe.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

/* The text shown for a version that can't be read. */
inline constexpr const WCHAR *kUnknownFileVersion = u"X, X, X, X";

/* The FileVersion string of the file's first language and code page, or kUnknownFileVersion. */
std::u16string GetModuleFileVersion(const std::u16string &file);
