/*
 * The image pattern of the simulated sheets.
 */
#include <algorithm>

#include "sim/engine/sheet.h"

namespace sim {

uint8_t patternSample(uint32_t page, bool back, uint32_t line, uint32_t x, uint32_t channel)
{
    uint32_t v = (x + 2 * line + 29 * page + (back ? 128 : 0) + 85 * channel) & 511;
    return uint8_t(v < 256 ? v : 511 - v);
}

uint32_t lineBytes(uint32_t pixelsPerLine, uint8_t imageComp)
{
    switch (imageComp) {
    case composition::kLineArt:
    case composition::kHalftone:
        return (pixelsPerLine + 7) / 8;
    case composition::kColour:
        return pixelsPerLine * 3;
    default:
        return pixelsPerLine;
    }
}

void fillPatternLine(std::span<uint8_t> out, uint32_t page, bool back, uint32_t line,
                     uint32_t pixelsPerLine, uint8_t imageComp)
{
    std::fill(out.begin(), out.end(), uint8_t(0));
    switch (imageComp) {
    case composition::kLineArt:
    case composition::kHalftone:
        pixelsPerLine = std::min<uint32_t>(pixelsPerLine, uint32_t(out.size()) * 8);
        for (uint32_t x = 0; x < pixelsPerLine; ++x) {
            if (patternSample(page, back, line, x, 0) < 128)
                out[x / 8] = uint8_t(out[x / 8] | 0x80 >> (x % 8));
        }
        break;
    case composition::kColour:
        pixelsPerLine = std::min<uint32_t>(pixelsPerLine, uint32_t(out.size()) / 3);
        for (uint32_t x = 0; x < pixelsPerLine; ++x) {
            for (uint32_t c = 0; c < 3; ++c)
                out[3 * x + c] = patternSample(page, back, line, x, c);
        }
        break;
    default:
        pixelsPerLine = std::min<uint32_t>(pixelsPerLine, uint32_t(out.size()));
        for (uint32_t x = 0; x < pixelsPerLine; ++x)
            out[x] = patternSample(page, back, line, x, 0);
        break;
    }
}

std::vector<uint8_t> patternLine(uint32_t page, bool back, uint32_t line, uint32_t pixelsPerLine,
                                 uint8_t imageComp)
{
    std::vector<uint8_t> out(lineBytes(pixelsPerLine, imageComp));
    fillPatternLine(out, page, back, line, pixelsPerLine, imageComp);
    return out;
}

} // namespace sim
