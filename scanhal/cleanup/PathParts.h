/*
 * The parts of a path, '/' and '\' both separating, and the form in which two paths of one
 * file compare equal.
 */
#pragma once

#include <string>

/* The text after the last separator (all of it without one). */
std::u16string FileNameOf(const std::u16string &strPath);

/* The name of the folder that holds the file; empty when the path names no folder. */
std::u16string FolderNameOf(const std::u16string &strPath);

/* The path in one form for comparing: mapped into the world (a drive letter is its root),
 * made absolute, "." and ".." and repeated separators resolved, links of its existing part
 * followed, ASCII lower case. Empty when the path is empty. */
std::u16string ComparablePath(const std::u16string &strPath);
