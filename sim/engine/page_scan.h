/*
 * One page as the engine delivers it to image READs: its sides (or the one-line background
 * scan), the order in which READs take them, and the senses that end, pause or break a side.
 *
 * Decisions:
 * - A READ takes up to its length of the current side. The READ that reaches the end of a
 *   side answers CHECK 3/80/04 with the information field = the valid bytes of that READ
 *   (1 byte and 0 valid when nothing was left) and, in the counters, the side's pixels per
 *   line, its lines since the last restart pause and its size in bytes.
 * - Duplex order by the transfer mode: 0, 7 (and unknown modes) alternate the side per READ,
 *   5 sends the front then the back, 6 alternates at restart pauses (raw data have none, so
 *   the front comes whole first), 3 interleaves blocks of the mode's line count of raw lines
 *   in one stream that ends once, with the lines of both sides (JPEG under 3 goes front then
 *   back). A side that has ended is never taken again.
 * - JPEG with transfer mode 6 pauses at each restart segment's end with CHECK 3/80/22: the
 *   information field is the valid bytes, the counters hold the pixels per line, the
 *   segment's lines and bytes. A JPEG side is encoded at its first READ.
 * - A blank side ends at its first READ: 1 byte, 0 valid, CHECK 3/80/21, no lines.
 * - Multifeed and jam on the front at line n: raw at that line's first byte, JPEG at the same
 *   fraction of the side's bytes. The READ that reaches it sends what lies before it and
 *   answers CHECK 3/80/05 (once; the page continues when the window asks to stop and
 *   continue, else it is over and its sheet dropped) or 3/80/01 (the sheet is stuck: the page
 *   is over).
 * - The one-line background scan: the front line, then the back line, of the flat level.
 * - While the image-processing block asks to crop or straighten, every sense of the page
 *   carries the bytes per line in its additional bytes (the window's: the sheet fills it).
 * - Raw data are parts of the window's raster pattern, shared, not copied; a READ whose
 *   lines do not lie in a row there (the blocks of a mode 3 stream, a READ longer than the
 *   pattern's run) is gathered, and the engine may gather the next READ ahead: a READ takes
 *   what was gathered only when it asks for the very same bytes (side and range), else it is
 *   dropped. A side's bytes never change, so that is all that decides it.
 *
 * Thread rule: not thread-safe; the engine calls it under its lock.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/jpeg_encoder.h"
#include "sim/engine/raster_pattern.h"
#include "sim/engine/scan_window.h"
#include "sim/engine/sense.h"
#include "sim/engine/shared_bytes.h"
#include "sim/engine/sheet.h"
#include "sim/engine/sheet_ledger.h"

namespace sim {

class ReadAhead;

struct PageSetup {
    ScanWindow window;
    Sheet sheet;
    uint32_t page = 1;
    uint8_t backgroundLevel = 0xE0; /* of the one-line background scan */
    uint8_t duplexMode = 0;
    uint16_t duplexLines = 16;
    std::optional<std::array<uint8_t, 128>> jpegTables;
    uint32_t restartInterval = 0xFFFF;
    bool engineHeader = false;
    std::optional<std::string> exifMake;
    std::string exifModel;
    bool crop = false;
    /* The raw lines, when they fit the window; the page makes its own otherwise. */
    std::shared_ptr<const RasterPattern> pattern;
};

class PageScan
{
public:
    explicit PageScan(PageSetup setup);

    /* The bytes of one READ: which side (index), from and to. */
    struct ReadRange {
        size_t channel = 0;
        uint64_t from = 0;
        uint64_t to = 0;
        friend bool operator==(const ReadRange &, const ReadRange &) = default;
    };
    /* What a READ's data are gathered from. */
    struct Gather {
        ReadRange range;
        std::vector<SharedBytes> parts;
    };

    struct Answer {
        SharedBytes data;
        std::optional<Sense> sense;
        bool jammed = false;
        bool dropped = false; /* a multifeed the window does not let pass ended the page */
        bool tookAhead = false; /* the data are those gathered ahead */
    };
    /* ahead: the next READ's data gathered ahead, taken only when the READ asks for them. */
    Answer read(uint32_t length, ReadAhead *ahead = nullptr);
    /* The parts the next READ of that length answers with, while they are raw parts of the
     * pattern. */
    std::optional<Gather> nextGather(uint32_t length) const;

    bool finished() const;
    bool multifeedReported() const { return multifeedReported_; }
    bool isBackgroundScan() const { return setup_.window.isBackgroundScan(); }
    bool crop() const { return setup_.crop; }
    const ScanWindow &window() const { return setup_.window; }
    const std::shared_ptr<const RasterPattern> &pattern() const { return setup_.pattern; }
    /* What each side has sent so far, for the sheet ledger. */
    std::vector<SideRecord> sides() const;

private:
    struct LineRef {
        bool back;
        uint32_t line;
    };
    struct Channel {
        bool back = false;
        bool blank = false;
        uint32_t lines = 0;
        std::vector<LineRef> order; /* raw: the lines in the order sent */
        std::optional<uint8_t> flat; /* background: every byte */
        std::optional<JpegSide> jpeg; /* its segments; the bytes are in jpegBytes */
        SharedBytes jpegBytes;
        bool jpegPending = false;
        uint64_t size = 0;
        uint64_t sent = 0;
        size_t nextSegment = 0;
        uint32_t pausedLines = 0;
        uint64_t segmentStart = 0;
        std::optional<uint32_t> multifeedLine;
        std::optional<uint32_t> jamLine;
        bool ended = false;
    };
    enum class Order : uint8_t { Sequential, PerRead, AtPause };

    void addSide(bool back, uint32_t lines, bool blank);
    void prepare(Channel &channel);
    std::optional<uint64_t> eventOffset(const Channel &channel, uint32_t frontLine) const;
    /* Where a READ of that length stops, and the events that may stop it. */
    struct Limits {
        uint64_t stop = 0;
        std::optional<uint64_t> pause, multifeed, jam;
    };
    Limits limits(const Channel &channel, uint32_t length) const;
    SharedBytes data(const Channel &channel, uint64_t from, uint64_t to) const;
    std::vector<SharedBytes> rawParts(const Channel &channel, uint64_t from, uint64_t to) const;
    Sense sense(uint8_t ascq, size_t valid) const;
    void advance(bool paused);

    PageSetup setup_;
    std::vector<Channel> channels_;
    size_t current_ = 0;
    Order order_ = Order::Sequential;
    bool multifeedReported_ = false;
    std::optional<Sense> lastEnd_;
};

} // namespace sim
