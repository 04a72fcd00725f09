/*
 * Making a window's raw lines once.
 */
#include "sim/engine/raster_pattern.h"

#include <algorithm>
#include <cstring>

#include "sim/engine/sheet.h"

namespace sim {

namespace {

constexpr uint32_t kCycleLines = kPatternPhases / 2;

} // namespace

RasterPattern::RasterPattern(uint32_t pixelsPerLine, uint32_t bytesPerLine, uint8_t imageComp)
    : pixelsPerLine_(pixelsPerLine), bytesPerLine_(std::max<uint32_t>(bytesPerLine, 1)),
      imageComp_(imageComp),
      rowsPerCycle_(kCycleLines + uint32_t(kContiguousBytes / bytesPerLine_) + 1)
{
    std::vector<uint8_t> rows(size_t(2) * rowsPerCycle_ * bytesPerLine_);
    for (uint32_t parity = 0; parity < 2; ++parity) {
        for (uint32_t row = 0; row < rowsPerCycle_; ++row) {
            uint8_t *line = rows.data() + (size_t(parity) * rowsPerCycle_ + row) * bytesPerLine_;
            /* The phases repeat every cycle, so the rows after the first cycle are copies: a
             * narrow window has thousands of rows, and a bitmap row is made pixel by pixel. */
            if (row >= kCycleLines)
                std::memcpy(line, line - size_t(kCycleLines) * bytesPerLine_, bytesPerLine_);
            else
                fillPatternPhase(std::span(line, bytesPerLine_),
                                 (2 * row + parity) % kPatternPhases, pixelsPerLine_, imageComp_);
        }
    }
    rows_ = SharedBytes::own(std::move(rows));
}

bool RasterPattern::fits(const ScanWindow &window) const
{
    return window.pixelsPerLine == pixelsPerLine_ && window.bytesPerLine == bytesPerLine_
        && window.imageComp == imageComp_;
}

SharedBytes RasterPattern::linesFrom(uint32_t page, bool back, uint32_t line) const
{
    uint32_t phase = patternPhase(page, back, line);
    size_t row = size_t(phase % 2) * rowsPerCycle_ + phase / 2;
    size_t rows = rowsPerCycle_ - phase / 2;
    return rows_.part(row * bytesPerLine_, rows * bytesPerLine_);
}

} // namespace sim
