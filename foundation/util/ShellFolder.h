/*
 * The one way the utilities ask the shell for a base folder: always its current value
 * (SHGFP_TYPE_CURRENT), never created on the way. The shell answers Linux paths; the parts
 * the utilities join to them are turned into Linux form too.
 *
 * Internal to the utilities. Thread-safe.
 */
#pragma once

#ifndef FOUNDATION_UTIL_BUILDING
#error "foundation/util/ShellFolder.h is internal to the utilities"
#endif

#include <string>

#include "platform/base/wintypes.h"

namespace foundation::util {

/* The folder of csidl in folder; the shell's HRESULT (folder unchanged on failure). */
HRESULT shellFolderPath(int csidl, std::u16string &folder);

/* The text with every '\' made '/', so Windows-style parts ("Diagnostics\LOGDATA") name
 * Linux folders. */
std::u16string withSlashes(std::u16string text);

} // namespace foundation::util
