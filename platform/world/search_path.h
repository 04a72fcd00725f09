/*
 * Internal to libplatform: where a plain program or library name is found, by the one rule
 * the loader and process creation share: the executable's folder, then each folder of PATH.
 * The current folder is never searched.
 *
 * Thread-safe.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/world/search_path.h is internal to libplatform"
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::world {

/* The first folder/name that accept() takes, or nullopt. */
std::optional<std::filesystem::path>
searchExecutableFolderThenPath(const std::string &name,
                               const std::function<bool(const std::filesystem::path &)> &accept);

} // namespace platform::world
