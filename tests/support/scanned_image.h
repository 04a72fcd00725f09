/*
 * The sides a scanning tool wrote, read back: a P5/P6 file or a JPEG file decoded to its
 * samples, and how far it lies from the simulator's pattern of that side.
 *
 * Thread rule: reentrant.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace scanstack::test {

struct ScannedImage {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    /* The JPEG decoder's warnings: a file it had to patch up (data missing) is no whole image. */
    long warnings = 0;
};

/* The whole file as bytes; empty when it can't be read. */
std::string fileText(const std::filesystem::path &path);

/* A P5 or P6 file with maxval 255; empty when it is none. */
ScannedImage readPnm(const std::filesystem::path &path);

/* A JPEG file decoded; empty when it is none. */
ScannedImage readJpeg(const std::filesystem::path &path);

/* The largest difference of a sample from the simulator's pattern of the engine's page
 * (counted from its start) and side. */
int patternDistance(const ScannedImage &image, uint32_t page, bool back);

} // namespace scanstack::test
