/*
 * File-name wildcards as Windows lists files: '*' stands for any run of characters, '?' for
 * one, every other character for itself without regard to ASCII case.
 *
 * Decisions: the 8.3 short-name matches of Windows are not made. The files of a folder come
 * sorted by name without regard to case, as the file system of the model's folders lists
 * them; sub-folders are not listed.
 *
 * Thread-safe.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

bool MatchesWildcard(std::u16string_view strName, std::u16string_view strPattern);

/* The names of the files in the folder that match the pattern; none when the folder cannot
 * be read. */
std::vector<std::u16string> FindMatchingFiles(const std::u16string &strFolder,
                                              std::u16string_view strPattern);
