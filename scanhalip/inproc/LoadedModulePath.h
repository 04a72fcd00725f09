/*
 * The full path of a loaded module found by its file name, or of the running executable when
 * no module of that name is loaded.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

/* Empty when the path can't be had or is longer than cchMax characters. */
std::u16string LoadedModulePath(const std::u16string &strFileName, DWORD cchMax);

/* The folder part of a path through its last separator ('\' or '/'), empty without one. */
std::u16string FolderOfPath(const std::u16string &strPath);
