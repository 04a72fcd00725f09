/*
 * A world whose folder path is far longer than a Unix socket address holds: a fresh folder
 * nested in the current world, made the process's SCANSTACK_ROOT for the object's life
 * (children started meanwhile inherit it).
 */
#pragma once

#include <filesystem>
#include <string>

#include "platform/world/world.h"

#include "tests/support/scoped_variable.h"

namespace scanstack::test {

class DeepWorld
{
public:
    /* length: the characters of the new world's path. */
    explicit DeepWorld(size_t length = 200)
        : path_(nested(length)), root_("SCANSTACK_ROOT", path_.c_str())
    {
        platform::world::ensure();
    }

    const std::filesystem::path &path() const { return path_; }

private:
    static std::filesystem::path nested(size_t length)
    {
        const std::filesystem::path outer = platform::world::root();
        const size_t used = outer.native().size() + 1;
        std::filesystem::path folder = outer / std::string(length > used ? length - used : 1, 'w');
        std::filesystem::create_directories(folder);
        /* A world that others may write is refused, whatever the umask made it. */
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        return folder;
    }

    std::filesystem::path path_;
    platform::test::ScopedVariable root_;
};

} // namespace scanstack::test
