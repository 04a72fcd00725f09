/*
 * Copies of the launch stub (launch_stub.cpp) as the programs the panel starts, and what they
 * recorded of their starts.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_world.h"

namespace scanpanel::test {

struct StubRun {
    int pid = 0;
    std::string folder;
    std::vector<std::string> argv;
};

/* A copy of the stub as path, told what to do: "exit N", "signal N" or "wait N". */
inline std::filesystem::path copyLaunchStub(const std::filesystem::path &path,
                                            const std::string &action)
{
    std::filesystem::copy_file(scanstack::test::binDir() / "scanpanel_launch_stub", path);
    std::ofstream(path.string() + ".do") << action;
    return path;
}

/* Lets a waiting copy end. */
inline void releaseLaunchStub(const std::filesystem::path &stub)
{
    std::ofstream(stub.string() + ".go");
}

/* The starts of the copy, first first. */
inline std::vector<StubRun> launchStubRuns(const std::filesystem::path &stub)
{
    std::vector<StubRun> runs;
    std::ifstream in(stub.string() + ".runs");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        runs.push_back({std::stoi(fields.at(0)), fields.at(1), {fields.begin() + 2, fields.end()}});
    }
    return runs;
}

} // namespace scanpanel::test
