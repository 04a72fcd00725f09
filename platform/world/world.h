/*
 * The world: one folder that plays the machine. SCANSTACK_ROOT names it; children inherit the
 * variable, so each test can have a world of its own. Without it the default world is
 * $HOME/.scanstack (or /tmp/scanstack-<uid> when HOME is unset), created on first use.
 *
 * Layout:
 *   registry.db                    the registry
 *   Program Files/ [Common Files/] and Program Files (x86)/ [Common Files/]
 *   ProgramData/                   common application data
 *   Log/                           the drive-root log folder (also MessageBox.log, EventLog.log)
 *   Windows/                       the Windows folder
 *   run/                           runtime state: named objects, sockets, device list
 *
 * Thread-safe.
 */
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/wintypes.h"

namespace platform::world {

/* The world folder, as given (not created). Read from the environment at each call, so a
 * test that changes SCANSTACK_ROOT moves to another world. */
PLATFORM_API std::filesystem::path root();

/* The runtime folder of the world, created (with its world) when missing. */
PLATFORM_API std::filesystem::path runDir();

/* Creates the world and its folders when missing; answers false when it cannot. */
PLATFORM_API bool ensure();

/* Maps a Windows path into the world: a drive letter "C:\" becomes the world root, '\\' and '/'
 * both separate. Relative paths stay relative. */
PLATFORM_API std::filesystem::path fromWindowsPath(std::u16string_view path);

} // namespace platform::world
