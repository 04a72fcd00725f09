/*
 * The raw lines of a window's geometry, made once and shared by the pages that use it: a
 * READ's data is a part of it, sent as it is.
 *
 * Decisions: a line's pattern depends on its phase alone, and the phase steps by 2, so the
 * lines of every page and side are two cycles of kPatternPhases / 2 lines (even and odd
 * phases). Each cycle is held once plus the lines that make at least kContiguousBytes follow
 * any line without a wrap, so a READ of up to that length from one side is one part.
 *
 * Thread rule: immutable once made; any thread may read it.
 */
#pragma once

#include <cstdint>

#include "sim/engine/scan_window.h"
#include "sim/engine/shared_bytes.h"

namespace sim {

class RasterPattern
{
public:
    static constexpr size_t kContiguousBytes = size_t(1) << 20;

    RasterPattern(uint32_t pixelsPerLine, uint32_t bytesPerLine, uint8_t imageComp);

    /* Whether the window's raw lines are these. */
    bool fits(const ScanWindow &window) const;
    /* The line and the lines that follow it on its side, as far as they lie in a row: at least
     * the lines of kContiguousBytes. */
    SharedBytes linesFrom(uint32_t page, bool back, uint32_t line) const;

private:
    uint32_t pixelsPerLine_;
    uint32_t bytesPerLine_;
    uint8_t imageComp_;
    uint32_t rowsPerCycle_; /* a cycle's lines plus those that follow its last without a wrap */
    SharedBytes rows_;
};

} // namespace sim
