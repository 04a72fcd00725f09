/*
 * The CoInstaller log as the tests read it back.
 */
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/world/world.h"

/* The texts of the CoInstaller lines written so far, without stamp and ids. */
inline std::vector<std::string> loggedTexts()
{
    std::ifstream in(platform::world::root() / "Log" / "CoInstaller.log", std::ios::binary);
    std::vector<std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tid = line.find("TID:");
        EXPECT_NE(tid, std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("\r")) << line;
        texts.push_back(line.substr(tid + 13, line.size() - tid - 14));
    }
    return texts;
}
