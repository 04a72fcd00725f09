/*
 * The sheets the simulated engine scans, and the image it produces for each side: a pattern a
 * test can recompute for any page, side, line and pixel.
 *
 * Decisions: the pattern is a triangle wave over x + 2 line, shifted per page, side and
 * channel, so neighbouring pixels differ by at most 2 and JPEG keeps it within a small error.
 * Line art sets a bit (MSB first) where the pattern is below 128; the bits behind the last
 * pixel of a line are 0. Halftone (image composition 1) is packed like line art.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

struct Sheet {
    uint32_t frontLines = 0; /* lines the engine delivers for the front; 0: the window's length */
    uint32_t backLines = 0; /* the same for the back */
    bool blankFront = false; /* the side ends at once with the blank-page condition */
    bool blankBack = false;
    std::optional<uint32_t>
        multifeedAtLine; /* multifeed reported mid-page on the front at this line */
    std::optional<uint32_t> jamAtLine; /* jam reported on the front at this line */
    bool jamBeforeFeed
        = false; /* the jam is reported by the readiness/media check before this sheet is read */

    friend bool operator==(const Sheet &, const Sheet &) = default;
};

/* Image compositions of the window (classic numbering; the New image modes map onto them). */
namespace composition {
constexpr uint8_t kLineArt = 0;
constexpr uint8_t kHalftone = 1;
constexpr uint8_t kGray = 2;
constexpr uint8_t kColour = 5;
} // namespace composition

/* The pattern value of pixel x of a line of a page's side, channel 0..2: what raw data carry
 * and what JPEG data encode; page counts the sheets the engine has scanned since its start,
 * 1-based. */
uint8_t patternSample(uint32_t page, bool back, uint32_t line, uint32_t x, uint32_t channel);

/* Lines repeat: the pattern of a line depends only on its phase, which steps by 2 from one
 * line to the next and wraps at kPatternPhases. */
constexpr uint32_t kPatternPhases = 512;
uint32_t patternPhase(uint32_t page, bool back, uint32_t line);

/* One raw line as the engine sends it for a window (line art MSB-first packed, gray, colour
 * RGB). */
std::vector<uint8_t> patternLine(uint32_t page, bool back, uint32_t line, uint32_t pixelsPerLine,
                                 uint8_t imageComp);

/* The same into a buffer of the window's bytes per line: cut to it, or padded with zeros. */
void fillPatternLine(std::span<uint8_t> out, uint32_t page, bool back, uint32_t line,
                     uint32_t pixelsPerLine, uint8_t imageComp);

/* fillPatternLine for a line of that phase. */
void fillPatternPhase(std::span<uint8_t> out, uint32_t phase, uint32_t pixelsPerLine,
                      uint8_t imageComp);

/* Bytes of one raw line of that many pixels in that composition. */
uint32_t lineBytes(uint32_t pixelsPerLine, uint8_t imageComp);

} // namespace sim
