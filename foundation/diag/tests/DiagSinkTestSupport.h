/*
 * What the diagnostics sink's tests share: the server registered in the test's world, the
 * configuration file, emitter libraries installed where the sink trusts them, and a bounded
 * wait for something another thread or process does.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "peers/diagconfig/DiagConfigFile.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

namespace diagtest {

inline void registerServer()
{
    scanstack::test::ChildProcess tool("diagconfig-register", {});
    ASSERT_EQ(tool.wait(std::chrono::seconds(30)), 0);
}

/* Replaces the configuration file at once (a rename), as the watcher expects a writer to. */
inline void writeConfig(const std::string &text)
{
    const std::filesystem::path path = DiagConfigFile::defaultPath();
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
    std::ofstream(temporary, std::ios::trunc) << text;
    std::filesystem::rename(temporary, path);
}

/* A copy of a library of the bin folder in the world, as name, with the given mode. */
inline std::filesystem::path installLibrary(const std::string &library, const std::string &name,
                                            mode_t mode = 0755)
{
    const std::filesystem::path folder = std::filesystem::path(getenv("SCANSTACK_ROOT")) / "emit";
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / name;
    std::filesystem::copy_file(scanstack::test::binDir() / library, target,
                               std::filesystem::copy_options::overwrite_existing);
    chmod(target.c_str(), mode);
    return target;
}

/* Waits (at most 20 s, so a fault cannot hang the test) until done() holds. */
inline bool waitFor(const std::function<bool()> &done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace diagtest
