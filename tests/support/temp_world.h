/*
 * A world of its own for a test or benchmark process: a fresh temporary SCANSTACK_ROOT,
 * removed with everything in it when the object goes.
 */
#pragma once

#include <filesystem>
#include <string>

namespace scanstack::test {

class TempWorld
{
public:
    TempWorld();
    ~TempWorld();
    TempWorld(const TempWorld &) = delete;
    TempWorld &operator=(const TempWorld &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
    std::string previous_;
    bool hadPrevious_;
};

/* The folder of the running program: where the build puts every program and library. */
std::filesystem::path binDir();

} // namespace scanstack::test
