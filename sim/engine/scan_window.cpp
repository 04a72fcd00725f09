/*
 * Decoding the stored SET WINDOW block of either generation.
 */
#include "sim/engine/scan_window.h"

#include "sim/engine/bytes.h"
#include "sim/engine/sheet.h"

namespace sim {

namespace {

/* Double-feed detection on, with the stop-and-continue action. */
constexpr uint8_t kNewStopAndContinue = 0x14;
// The test needs every bit of the mask, so a byte with only one of them set still lets a multifeed
// end the page.
constexpr uint8_t kClassicStopAndContinue = 0x18;

std::optional<ScanWindow> decodeNew(std::span<const uint8_t> b)
{
    // 47 bytes reach the compression argument at offset 46; byte 62 is read only when the block
    // holds it.
    if (b.size() < 47)
        return std::nullopt;
    ScanWindow w;
    w.xResolution = bytes::get16(b, 23);
    w.yResolution = bytes::get16(b, 25);
    w.pixelsPerLine = bytes::get32(b, 27);
    w.lines = bytes::get32(b, 31);
    w.bytesPerLine = bytes::get32(b, 35);
    switch (bytes::get32(b, 39)) {
    case 0x01:
        w.imageComp = composition::kLineArt;
        break;
    case 0x02:
        w.imageComp = composition::kHalftone;
        break;
    case 0x10:
        w.imageComp = composition::kGray;
        break;
    default:
        w.imageComp = composition::kColour;
        break;
    }
    // Code 0 is the flatbed. Code 4 sets feeder and bothSides, 5 sets feeder and backOnly, and 3
    // sets feeder with the front alone.
    uint32_t feederCode = bytes::get16(b, 43);
    w.feeder = feederCode != 0;
    w.bothSides = feederCode == 4;
    w.backOnly = feederCode == 5;
    w.jpeg = b[45] != 0;
    w.compressArg = b[46];
    w.multifeedContinues = b.size() > 62 && (b[62] & kNewStopAndContinue) == kNewStopAndContinue;
    return w;
}

std::optional<ScanWindow> decodeClassic(std::span<const uint8_t> b)
{
    if (b.size() < 70)
        return std::nullopt;
    ScanWindow w;
    w.xResolution = bytes::get16(b, 10);
    w.yResolution = bytes::get16(b, 12);
    w.imageComp = b[33];
    w.jpeg = b[40] != 0;
    w.compressArg = b[41];
    w.feeder = (b[50] & 0x80) != 0;
    w.bothSides = (b[65] & 0x10) != 0;
    w.backOnly = !w.bothSides && (b[65] & 0x08) != 0;
    // Sizes are 24-bit, with the high byte apart from the low 16 bits: b[67] = 1 with a low part
    // of 16 gives 65552.
    w.bytesPerLine = uint32_t(b[67]) << 16 | bytes::get16(b, 53);
    w.lines = uint32_t(b[68]) << 16 | bytes::get16(b, 55);
    w.multifeedContinues
        = b.size() > 71 && (b[71] & kClassicStopAndContinue) == kClassicStopAndContinue;
    // A classic block carries no pixel count, so it is derived: 8 pixels per byte for line art and
    // halftone, 3 bytes per colour pixel (300 bytes give 100 pixels), otherwise one.
    switch (w.imageComp) {
    case composition::kLineArt:
    case composition::kHalftone:
        w.pixelsPerLine = w.bytesPerLine * 8;
        break;
    case composition::kColour:
        w.pixelsPerLine = w.bytesPerLine / 3;
        break;
    default:
        w.pixelsPerLine = w.bytesPerLine;
        break;
    }
    return w;
}

} // namespace

std::optional<ScanWindow> decodeWindow(Generation generation, std::span<const uint8_t> block)
{
    auto w = generation == Generation::New ? decodeNew(block) : decodeClassic(block);
    // A short block, zero bytes per line or zero lines gives no window.
    if (!w || w->bytesPerLine == 0 || w->lines == 0)
        return std::nullopt;
    // Only gray and colour keep JPEG; every other composition is sent raw.
    if (w->imageComp != composition::kGray && w->imageComp != composition::kColour)
        w->jpeg = false;
    return w;
}

} // namespace sim
