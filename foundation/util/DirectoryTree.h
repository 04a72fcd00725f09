/*
 * Folder trees made one level at a time, with the grant for the machine's users.
 *
 * Decisions:
 * - Paths are Windows-shaped text mapped into the world by platform::world::fromWindowsPath():
 *   "C:\..." lands in the world root, '\' and '/' both separate, a Linux absolute path stays.
 * - As the Windows path splitter does, the text after the last separator is a file name and
 *   is ignored: a folder path ends with a separator. The folder part holds at most 255
 *   characters.
 * - New folders are made 0700 whatever the umask, as everything in a world (its one user is
 *   the machine's users). The grant gives that user read, write and search and takes what
 *   the group or other users had; it gives no right to change permissions or owner.
 * - Failures leave a Windows error as the thread's last error.
 *
 * Thread-safe; concurrent callers may make the same tree.
 */
#pragma once

#include <string>

/* Gives the folder's owner read, write and search and no one else anything, on the folder
 * itself (not on what it holds, nor through a symbolic link). True when that succeeded. */
bool GrantUsersFullAccess(const std::u16string &directory);

/* Makes every missing folder of path's folder part, from the top down, granting each new one
 * with GrantUsersFullAccess when grant is set. True when the whole folder exists at the end;
 * false also when the path can't be split. */
bool CreateDirectoryTree(const std::u16string &path, bool grant);
