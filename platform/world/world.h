/*
 * The world: one folder that plays the machine. SCANSTACK_ROOT names it; children inherit the
 * variable, so each test can have a world of its own. Without it the default world is
 * $HOME/.scanstack (or /tmp/scanstack-<uid> when HOME is unset), created on first use.
 *
 * A world is its user's own. It is created 0700, and one that exists must be a folder owned
 * by the effective user (a symbolic link to it too) whose mode gives its group and other
 * users nothing, and every folder on its way up to / (links followed) must be root's or the
 * user's and writable by no one else unless sticky, so no one else can rename or replace it.
 * A process whose world is someone else's ends at its first use of it, before it reads or
 * writes anything there: a logged error naming the folder and why, and exit status
 * kRefusedWorldStatus. A world found sound is looked at again whenever it is another folder
 * (device, inode or owner changed: deleted and made again, say). Inside, nothing grants
 * access to its group or other users (see platform/README.md).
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
#include <string_view>

#include "platform/base/wintypes.h"

namespace platform::world {

/* The exit status of a process refused its world. */
constexpr int kRefusedWorldStatus = 78;

/* The world folder, as given (not created), once it is found to be this user's own (a
 * process refused it ends here). Read from the environment at each call, so a test that
 * changes SCANSTACK_ROOT moves to another world. */
PLATFORM_API std::filesystem::path root();

/* Why the folder may not serve as a world, itself or a folder on its way; empty when it may,
 * or when it does not exist and its way is sound (exists tells which). */
PLATFORM_API std::string worldRefusal(const std::filesystem::path &folder, bool &exists);

/* The runtime folder of the world, created (with its world) when missing. */
PLATFORM_API std::filesystem::path runDir();

/* Creates the world and its folders (0700) when missing; answers false when it cannot. */
PLATFORM_API bool ensure();

/* Maps a Windows path into the world: a drive letter "C:\" becomes the world root, '\\' and '/'
 * both separate. Relative paths stay relative. */
PLATFORM_API std::filesystem::path fromWindowsPath(std::u16string_view path);

} // namespace platform::world
