/*
 * The New generation's SET WINDOW block for a window of a few parameters, for the engine's
 * tests and benchmarks.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/engine/sheet.h"

namespace sim::test {

using Bytes = std::vector<uint8_t>;

struct WindowSpec {
    uint8_t imageComp = composition::kGray;
    uint32_t pixels = 40;
    uint32_t linesPerSide = 10;
    uint16_t feederCode = 1; /* 0 flatbed, 1 front, 4 both sides, 5 back only */
    uint8_t compression = 0; /* 3: JPEG */
    uint8_t compressArg = 3;
    uint32_t dpi = 100;
    uint8_t doubleFeed = 0; /* New byte 62: 0x14 detection with stop and continue */
};

inline void put32(Bytes &b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

inline Bytes newWindow(const WindowSpec &spec)
{
    Bytes w(96, 0);
    w[2] = 2;
    w[4] = 96;
    w[5] = 0x04;
    w[6] = 0xB0;
    put32(w, 15, spec.pixels * 1200 / spec.dpi);
    put32(w, 19, spec.linesPerSide * 1200 / spec.dpi);
    w[23] = w[25] = uint8_t(spec.dpi >> 8);
    w[24] = w[26] = uint8_t(spec.dpi);
    put32(w, 27, spec.pixels);
    put32(w, 31, spec.feederCode == 4 ? 2 * spec.linesPerSide : spec.linesPerSide);
    put32(w, 35, lineBytes(spec.pixels, spec.imageComp));
    uint32_t mode = spec.imageComp == composition::kLineArt ? 0x01
        : spec.imageComp == composition::kGray              ? 0x10
                                                            : 0x80;
    put32(w, 39, mode);
    w[44] = uint8_t(spec.feederCode);
    w[45] = spec.compression;
    w[46] = spec.compressArg;
    w[62] = spec.doubleFeed;
    return w;
}

} // namespace sim::test
