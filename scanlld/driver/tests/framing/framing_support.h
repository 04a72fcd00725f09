/*
 * Independent readers and writers for the framing tests: libjpeg encodes and decodes, libexif
 * reads names from an APP1 payload.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace framing_test {

/* A small image: width x height pixels of 1 (gray) or 3 (RGB) samples. */
struct Image {
    unsigned width = 0;
    unsigned height = 0;
    int components = 3;
    std::vector<uint8_t> samples;
};

/* A smooth image with some edges, so every coefficient class occurs. */
Image TestImage(unsigned width, unsigned height, int components);

struct EncodeOptions {
    int code = 3; /* 1: 2x2, 2: 2x1, 3: 1x1 luminance sampling; gray ignores it */
    unsigned restartMcus = 0; /* restart interval in MCUs, 0 for none */
};

/* A whole JFIF file from libjpeg, quantized with the given natural-order tables as they are. */
std::vector<uint8_t> EncodeWithTables(const Image &image, const uint8_t *luminance,
                                      const uint8_t *chrominance, const EncodeOptions &options);

/* The entropy-coded data of a file: after its scan header, without the end-of-image marker. */
std::vector<uint8_t> EntropyData(const std::vector<uint8_t> &file);

/* The decoded samples, or nullopt when libjpeg reported a warning or an error. */
std::optional<Image> Decode(const std::vector<uint8_t> &file);

/* The payload of the first segment with the given marker code (after its length). */
std::optional<std::vector<uint8_t>> SegmentPayload(const std::vector<uint8_t> &file, uint8_t code);

/* Make and Model as libexif reads them from an APP1 payload (starting at "Exif"). */
struct ExifRead {
    std::optional<std::string> make;
    std::optional<std::string> model;
};
ExifRead ReadExifNames(const std::vector<uint8_t> &app1Payload);

} // namespace framing_test
