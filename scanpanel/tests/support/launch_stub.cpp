/*
 * A stand-in for the programs the panel starts (the calibration tool, the firmware updater):
 * copied under any name, it appends one line per start to "<its path>.runs" (its pid, its
 * folder, then its argument vector from argv[0], tab-separated) and then does what
 * "<its path>.do" says: "exit N", "signal N", or "wait N" (until "<its path>.go" exists, then
 * exit N). Without that file it exits 0.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string line = std::to_string(getpid()) + "\t" + std::filesystem::current_path().string();
    for (int i = 0; i < argc; ++i)
        line += std::string("\t") + argv[i];
    std::ofstream(self + ".runs", std::ios::app) << line << "\n";

    std::string action;
    int number = 0;
    std::ifstream(self + ".do") >> action >> number;
    if (action == "signal")
        std::raise(number);
    if (action == "wait")
        while (!std::filesystem::exists(self + ".go"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return number;
}
