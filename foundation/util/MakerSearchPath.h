/*
 * The search-path extension that lets a program find the maker's shared libraries: the
 * maker's Common Files folder goes in front of "Path" once per process tree, guarded by a
 * marker variable that child processes inherit.
 *
 * Decisions:
 * - PrependToPathOnce without a folder made by AddMakerFolderToPath fails and changes
 *   nothing, so the marker is never set without the folder in front.
 * - A failure to set the marker puts "Path" back as it was.
 * - The platform maps "Path" to PATH (';' reads as ':', '\' as '/'), so the loader and process
 *   creation search the folder.
 *
 * Thread rule: call at start-up, before other threads read the environment or the folder.
 */
#pragma once

#include <string>

/* True when the marker variable exists (any value): the tree has done it. Otherwise sets
 * "Path" to the maker Common Files folder, ";" and the old value, then the marker to "true";
 * false, changing nothing, on any failure. */
bool PrependToPathOnce(const std::u16string &marker);

/* Makes the maker Common Files folder (as GetCommonFilesFolder, at most MAX_PATH characters)
 * the process-wide folder and runs PrependToPathOnce; false when the folder can't be had or
 * the prepend fails. */
bool AddMakerFolderToPath(const std::u16string &marker);
