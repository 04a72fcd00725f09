/*
 * The world's plain-text logs that stand in for user-visible Windows output (message boxes,
 * the event log). Internal to libplatform.
 *
 * Each entry is one line, "<local date time.ms> pid=<pid> <fields>", appended with O_APPEND in
 * one write, so entries of many processes never interleave. Text fields are quoted and their
 * control characters escaped, so an entry stays on its line.
 */
#pragma once

#include <string>
#include <string_view>

namespace platform::world::detail {

/* Appends one entry to <world>/Log/<fileName>; false when the file cannot be written. */
bool appendLogEntry(const char *fileName, std::string_view fields);

/* The text as "..." in UTF-8, with \\, \", \r, \n and \t escaped. */
std::string quoted(std::u16string_view text);

} // namespace platform::world::detail
