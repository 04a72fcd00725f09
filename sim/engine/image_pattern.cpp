/*
 * The image pattern of the simulated sheets.
 *
 * Decisions: along a line the pattern is one wave shifted by the line's base, so gray and
 * colour lines are copied out of a table of the wave (one period plus the widest line it
 * serves) instead of being computed pixel by pixel: a page of colour costs a copy per line.
 */
#include <algorithm>
#include <cstring>

#include "sim/engine/sheet.h"

namespace sim {

namespace {

constexpr uint32_t kPeriod = kPatternPhases;
constexpr uint32_t kTablePixels = 65536; /* wider lines are computed pixel by pixel */

uint8_t wave(uint32_t v)
{
    v &= kPeriod - 1;
    return uint8_t(v < 256 ? v : kPeriod - 1 - v);
}

/* Entry i, channel c: the pattern of the pixel at i - base of a line of that base. */
std::vector<uint8_t> waveTable(uint32_t channels)
{
    std::vector<uint8_t> t(size_t(kPeriod + kTablePixels) * channels);
    for (uint32_t i = 0; i < kPeriod + kTablePixels; ++i) {
        for (uint32_t c = 0; c < channels; ++c)
            t[size_t(i) * channels + c] = wave(i + 85 * c);
    }
    return t;
}

const std::vector<uint8_t> &grayWave()
{
    static const std::vector<uint8_t> table = waveTable(1);
    return table;
}

const std::vector<uint8_t> &colourWave()
{
    static const std::vector<uint8_t> table = waveTable(3);
    return table;
}

} // namespace

uint32_t patternPhase(uint32_t page, bool back, uint32_t line)
{
    return (2 * line + 29 * page + (back ? 128 : 0)) & (kPeriod - 1);
}

uint8_t patternSample(uint32_t page, bool back, uint32_t line, uint32_t x, uint32_t channel)
{
    return wave(x + patternPhase(page, back, line) + 85 * channel);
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
    fillPatternPhase(out, patternPhase(page, back, line), pixelsPerLine, imageComp);
}

void fillPatternPhase(std::span<uint8_t> out, uint32_t phase, uint32_t pixelsPerLine,
                      uint8_t imageComp)
{
    bool bitmap = imageComp == composition::kLineArt || imageComp == composition::kHalftone;
    if (!bitmap && pixelsPerLine <= kTablePixels) {
        bool colour = imageComp == composition::kColour;
        const std::vector<uint8_t> &table = colour ? colourWave() : grayWave();
        size_t channels = colour ? 3 : 1;
        size_t n = std::min(out.size(), size_t(pixelsPerLine) * channels);
        std::memcpy(out.data(), table.data() + phase * channels, n);
        std::fill(out.begin() + long(n), out.end(), uint8_t(0));
        return;
    }
    std::fill(out.begin(), out.end(), uint8_t(0));
    switch (imageComp) {
    case composition::kLineArt:
    case composition::kHalftone:
        pixelsPerLine = std::min<uint32_t>(pixelsPerLine, uint32_t(out.size()) * 8);
        for (uint32_t x = 0; x < pixelsPerLine; ++x) {
            if (wave(x + phase) < 128)
                out[x / 8] = uint8_t(out[x / 8] | 0x80 >> (x % 8));
        }
        break;
    case composition::kColour:
        pixelsPerLine = std::min<uint32_t>(pixelsPerLine, uint32_t(out.size()) / 3);
        for (uint32_t x = 0; x < pixelsPerLine; ++x) {
            for (uint32_t c = 0; c < 3; ++c)
                out[3 * x + c] = wave(x + phase + 85 * c);
        }
        break;
    default:
        pixelsPerLine = std::min<uint32_t>(pixelsPerLine, uint32_t(out.size()));
        for (uint32_t x = 0; x < pixelsPerLine; ++x)
            out[x] = wave(x + phase);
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
