/*
 * The parts of a path, '/' and '\' both separating.
 */
#pragma once

#include <string>

/* The text after the last separator (all of it without one). */
std::u16string FileNameOf(const std::u16string &strPath);

/* The name of the folder that holds the file; empty when the path names no folder. */
std::u16string FolderNameOf(const std::u16string &strPath);
