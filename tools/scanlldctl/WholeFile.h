/*
 * A file written whole or not at all: the bytes go to a temporary name beside it, which is
 * renamed to the file's own name only once every byte is written and the file is closed. A
 * failed write removes what it wrote, so no partial file is left under either name.
 *
 * Thread-safe (no state).
 */
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace scanlldctl {

/* Nothing when the file holds the bytes, else the system's reason ("No space left on
 * device"). */
std::optional<std::string> writeWholeFile(const std::filesystem::path &path, const void *data,
                                          size_t size);

} // namespace scanlldctl
