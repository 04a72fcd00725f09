/*
 * What the engine scans for the stored window: the fields of either generation's SET WINDOW
 * block that shape the image data.
 *
 * Decisions: in a window of both sides the line count covers both, so each side gets half of
 * it; a window of one line with both sides is the one-line background scan (one line per
 * side). A New window's feeder code gives the source and sides (0 flatbed, 4 both sides, 5 the
 * back only, other codes the front); a classic window's source is Desc.ADF bit 7 and its sides
 * Desc.SetCapEx1 bits 4 and 3. Any compression other than 0 is JPEG, for gray and colour; line
 * art and halftone are always sent raw. A multifeed lets the page go on only when the window
 * turns double-feed detection on with its stop-and-continue action (New byte 62 bits 4 and 2;
 * classic Desc.MFDenable bits 4 and 3, which a window of Data.Length 62 does not reach).
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/engine/command.h"

namespace sim {

struct ScanWindow {
    uint32_t pixelsPerLine = 0;
    uint32_t bytesPerLine = 0;
    uint32_t lines = 0; /* the window's line count (both sides together in duplex) */
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    uint8_t imageComp = 0; /* sim::composition */
    bool feeder = false;
    bool bothSides = false;
    bool backOnly = false;
    bool jpeg = false;
    uint8_t compressArg = 0;
    /* Double-feed detection asks to stop and continue: a multifeed does not end the page. */
    bool multifeedContinues = false;

    uint32_t linesPerSide() const { return bothSides && lines > 1 ? lines / 2 : lines; }
    bool isBackgroundScan() const { return bothSides && lines == 1; }
};

/* The stored window of the generation, or nothing when none (or a malformed one) is stored. */
std::optional<ScanWindow> decodeWindow(Generation generation, std::span<const uint8_t> block);

} // namespace sim
