/*
 * Delivering a page to image READs.
 */
#include "sim/engine/page_scan.h"

#include <algorithm>

#include "sim/engine/read_ahead.h"

namespace sim {

// Turns one page's setup into one or two channels, each a side or an interleaved stream, and hands
// them out to successive READs. Raw channels list their lines in send order and slice them from
// the shared raster pattern; JPEG channels are encoded at their first read; background scans send
// one flat line per side. Each read takes bytes from the current channel up to the length asked.
// It stops early at a JPEG segment pause or at the multifeed or jam line, answers with the
// matching sense, and then lets advance pick the next channel.
PageScan::PageScan(PageSetup setup) : setup_(std::move(setup))
{
    const ScanWindow &w = setup_.window;
    const Sheet &sheet = setup_.sheet;
    // A supplied pattern is kept only when it fits the window.
    if (!w.jpeg && !w.isBackgroundScan() && !(setup_.pattern && setup_.pattern->fits(w)))
        setup_.pattern
            = std::make_shared<RasterPattern>(w.pixelsPerLine, w.bytesPerLine, w.imageComp);
    if (w.isBackgroundScan()) {
        bool bitmap = w.imageComp == composition::kLineArt || w.imageComp == composition::kHalftone;
        uint8_t level
            = bitmap ? uint8_t(setup_.backgroundLevel < 128 ? 0xFF : 0x00) : setup_.backgroundLevel;
        for (bool back : {false, true}) {
            Channel c;
            c.back = back;
            c.lines = 1;
            c.flat = level;
            c.size = w.bytesPerLine;
            channels_.push_back(std::move(c));
        }
        return;
    }
    uint32_t perSide = w.linesPerSide();
    // A sheet line count of 0 means the full side; any other count is capped at it.
    auto lines
        = [perSide](uint32_t given) { return given == 0 ? perSide : std::min(given, perSide); };
    uint32_t front = lines(sheet.frontLines), back = lines(sheet.backLines);
    if (!w.bothSides) {
        addSide(w.backOnly, w.backOnly ? back : front,
                w.backOnly ? sheet.blankBack : sheet.blankFront);
    } else if (!w.jpeg && setup_.duplexMode == 3) {
        Channel c;
        uint32_t block = std::max<uint32_t>(setup_.duplexLines, 1);
        uint32_t f = sheet.blankFront ? 0 : front, b = sheet.blankBack ? 0 : back;
        // Example with front 5, back 3 and block 2: F0 F1 B0 B1 F2 F3 B2 F4.
        for (uint32_t start = 0; start < std::max(f, b); start += block) {
            for (uint32_t i = start; i < std::min(f, start + block); ++i)
                c.order.push_back({false, i});
            for (uint32_t i = start; i < std::min(b, start + block); ++i)
                c.order.push_back({true, i});
        }
        c.lines = uint32_t(c.order.size());
        c.blank = c.lines == 0;
        c.size = uint64_t(c.lines) * w.bytesPerLine;
        channels_.push_back(std::move(c));
    } else {
        addSide(false, front, sheet.blankFront);
        addSide(true, back, sheet.blankBack);
        switch (setup_.duplexMode) {
        case 3:
        case 5:
            order_ = Order::Sequential;
            break;
        case 6:
            order_ = w.jpeg ? Order::AtPause : Order::Sequential;
            break;
        default:
            order_ = Order::PerRead;
            break;
        }
    }
    // The multifeed and jam lines go to the first channel only.
    channels_.front().multifeedLine = sheet.multifeedAtLine;
    channels_.front().jamLine = sheet.jamAtLine;
}

void PageScan::addSide(bool back, uint32_t lines, bool blank)
{
    Channel c;
    c.back = back;
    c.blank = blank;
    c.lines = lines;
    if (setup_.window.jpeg) {
        c.jpegPending = !blank;
    } else {
        for (uint32_t i = 0; i < lines; ++i)
            c.order.push_back({back, i});
        c.size = uint64_t(lines) * setup_.window.bytesPerLine;
    }
    channels_.push_back(std::move(c));
}

void PageScan::prepare(Channel &c)
{
    // Only JPEG sides not yet encoded do any work; a blank JPEG side never has jpegPending set.
    if (!c.jpegPending)
        return;
    c.jpegPending = false;
    const ScanWindow &w = setup_.window;
    JpegSideRequest r;
    r.page = setup_.page;
    r.back = c.back;
    r.pixelsPerLine = w.pixelsPerLine;
    r.lines = c.lines;
    r.colour = w.imageComp == composition::kColour;
    r.compressArg = w.compressArg;
    r.xResolution = w.xResolution;
    r.yResolution = w.yResolution;
    r.tables = setup_.jpegTables;
    // Restart segments, and with them pauses, are made only in duplex mode 6.
    r.restartInterval = setup_.duplexMode == 6 ? setup_.restartInterval : 0;
    r.wholeFile = setup_.engineHeader;
    r.exifMake = setup_.exifMake;
    r.exifModel = setup_.exifModel;
    c.jpeg = encodeJpegSide(r);
    c.jpegBytes = SharedBytes::own(std::move(c.jpeg->bytes));
    c.size = c.jpegBytes.size;
    if (!c.jpeg->segments.empty()) {
        c.lines = 0; /* what was encoded: a side may be cut to the encoder's limit */
        for (const JpegSegment &segment : c.jpeg->segments)
            c.lines += segment.lines;
    }
}

std::optional<uint64_t> PageScan::eventOffset(const Channel &c, uint32_t line) const
{
    if (c.jpeg)
        return line < c.lines ? std::optional<uint64_t>(c.size * line / c.lines) : std::nullopt;
    if (c.order.empty())
        return std::nullopt;
    /* the stream's first side: the front, or the back of a back-only window */
    bool side = c.order.front().back;
    // The event line is counted on the stream's first side, and its offset is that line's position
    // in the order times bytesPerLine.
    for (size_t i = 0; i < c.order.size(); ++i) {
        if (c.order[i].back == side && c.order[i].line == line)
            return uint64_t(i) * setup_.window.bytesPerLine;
    }
    return std::nullopt;
}

SharedBytes PageScan::data(const Channel &c, uint64_t from, uint64_t to) const
{
    if (from == to)
        return {};
    // A background side gets a fresh run of the flat level, whatever the offsets.
    if (c.flat)
        return SharedBytes::own(std::vector<uint8_t>(size_t(to - from), *c.flat));
    if (c.jpeg)
        return c.jpegBytes.part(size_t(from), size_t(to - from));
    std::vector<SharedBytes> parts = rawParts(c, from, to);
    return parts.size() == 1 ? parts.front() : concatenate(parts);
}

std::vector<SharedBytes> PageScan::rawParts(const Channel &c, uint64_t from, uint64_t to) const
{
    std::vector<SharedBytes> parts;
    const uint64_t bpl = setup_.window.bytesPerLine;
    for (uint64_t at = from; at < to;) {
        size_t index = size_t(at / bpl);
        uint64_t start = index * bpl;
        LineRef first = c.order[index];
        SharedBytes lines = setup_.pattern->linesFrom(setup_.page, first.back, first.line);
        size_t room = std::min<uint64_t>(lines.size / bpl, (to - start + bpl - 1) / bpl);
        size_t count = 1;
        while (count < room && index + count < c.order.size()
               && c.order[index + count].back == first.back
               && c.order[index + count].line == first.line + count)
            ++count;
        uint64_t end = std::min<uint64_t>(to, start + count * bpl);
        parts.push_back(lines.part(size_t(at - start), size_t(end - at)));
        at = end;
    }
    return parts;
}

Sense PageScan::sense(uint8_t ascq, size_t valid) const
{
    Sense s = makeSense(3, 0x80, ascq);
    s.information = uint32_t(valid);
    s.counters[0] = setup_.window.pixelsPerLine;
    if (setup_.crop)
        s.additional = setup_.window.bytesPerLine;
    return s;
}

std::vector<SideRecord> PageScan::sides() const
{
    std::vector<SideRecord> sides;
    // Only raw duplex mode 3 puts two sides in a single channel.
    bool stream = setup_.window.bothSides && channels_.size() == 1;
    for (const Channel &c : channels_) {
        SideRecord side;
        side.which = stream ? SideRecord::Which::Stream
            : c.back        ? SideRecord::Which::Back
                            : SideRecord::Which::Front;
        side.lines = c.lines;
        side.size = c.blank ? 0 : c.size;
        side.sent = c.sent;
        /* A jam ends every side of the page without sending them. */
        side.ended = c.ended && !c.jpegPending && (c.blank || c.sent == c.size);
        side.blank = c.blank;
        sides.push_back(side);
    }
    return sides;
}

bool PageScan::finished() const
{
    return std::all_of(channels_.begin(), channels_.end(),
                       [](const Channel &c) { return c.ended; });
}

void PageScan::advance(bool paused)
{
    // A single channel has nothing to switch to, and an ended other channel keeps the current one.
    if (channels_.size() < 2)
        return;
    size_t other = 1 - current_;
    if (channels_[other].ended)
        return;
    // PerRead alternates after every read, AtPause switches only at a segment pause, and
    // Sequential switches only once the current side has ended.
    if (channels_[current_].ended || order_ == Order::PerRead
        || (order_ == Order::AtPause && paused))
        current_ = other;
}

PageScan::Limits PageScan::limits(const Channel &c, uint32_t length) const
{
    Limits l;
    l.stop = std::min<uint64_t>(c.sent + length, c.size);
    // The last segment has no pause, because its end is the side's end.
    if (c.jpeg && c.nextSegment + 1 < c.jpeg->segments.size())
        l.pause = c.jpeg->segments[c.nextSegment].end;
    auto event = [&](const std::optional<uint32_t> &line) -> std::optional<uint64_t> {
        if (!line)
            return std::nullopt;
        auto at = eventOffset(c, *line);
        // An event exactly at the current offset still counts, which stops that read at zero bytes
        // so read can report it.
        return at && *at >= c.sent ? at : std::nullopt;
    };
    l.multifeed = event(c.multifeedLine);
    l.jam = event(c.jamLine);
    for (const auto &limit : {l.pause, l.multifeed, l.jam}) {
        if (limit)
            l.stop = std::min(l.stop, *limit);
    }
    return l;
}

std::optional<PageScan::Gather> PageScan::nextGather(uint32_t length) const
{
    if (finished())
        return std::nullopt;
    const Channel &c = channels_[current_];
    // Blank, JPEG and background channels have an empty order, so only raw data can be gathered
    // ahead.
    if (c.blank || c.order.empty())
        return std::nullopt;
    const uint64_t stop = limits(c, length).stop;
    std::vector<SharedBytes> parts = rawParts(c, c.sent, stop);
    if (parts.empty())
        return std::nullopt;
    return Gather {{current_, c.sent, stop}, std::move(parts)};
}

PageScan::Answer PageScan::read(uint32_t length, ReadAhead *ahead)
{
    Answer a;
    if (finished()) {
        // Once the page has ended, each further read repeats the last end sense with no valid
        // bytes; if none was recorded, it answers with the side-end sense.
        Sense s = lastEnd_.value_or(sense(0x04, 0));
        s.information = 0;
        a.sense = s;
        return a;
    }
    Channel &c = channels_[current_];
    prepare(c);
    if (c.blank) {
        c.ended = true;
        a.sense = sense(0x21, 0);
        lastEnd_ = a.sense;
        advance(false);
        return a;
    }
    const auto [stop, pause, multifeed, jam] = limits(c, length);
    const ReadRange range {current_, c.sent, stop};
    // Gathered data is used only when it covers exactly this channel and byte range.
    if (ahead && ahead->range() == range) {
        a.data = ahead->take(a.tookAhead);
    } else {
        a.data = data(c, c.sent, stop);
    }
    size_t valid = size_t(stop - c.sent);
    c.sent = stop;

    // A jam, or a multifeed the window does not continue past, ends every channel of the page.
    const bool stopped = multifeed && stop == *multifeed && !setup_.window.multifeedContinues;
    if ((jam && stop == *jam) || stopped) {
        a.sense = sense(stopped ? 0x05 : 0x01, valid);
        a.jammed = !stopped;
        a.dropped = stopped;
        for (auto &each : channels_)
            each.ended = true;
        return a;
    }
    if (multifeed && stop == *multifeed) {
        // Clearing the line means a continued multifeed is reported only once; the read still
        // carries the bytes before it.
        c.multifeedLine.reset();
        multifeedReported_ = true;
        a.sense = sense(0x05, valid);
    } else if (stop == c.size) {
        c.ended = true;
        Sense s = sense(0x04, valid);
        // Counts only the lines since the last pause, because each pause already reported its own
        // segment.
        s.counters[1] = c.lines - c.pausedLines;
        s.counters[2] = uint32_t(c.size);
        lastEnd_ = s;
        a.sense = s;
    } else if (pause && stop == *pause) {
        const JpegSegment &segment = c.jpeg->segments[c.nextSegment++];
        Sense s = sense(0x22, valid);
        s.counters[1] = segment.lines;
        // The bytes since the previous segment end, which may span several reads.
        s.counters[2] = uint32_t(segment.end - c.segmentStart);
        c.segmentStart = segment.end;
        c.pausedLines += segment.lines;
        a.sense = s;
        advance(true);
        return a;
    }
    advance(false);
    return a;
}

} // namespace sim
