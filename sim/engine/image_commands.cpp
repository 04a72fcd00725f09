/*
 * The image side of the command set: feeding a page at RESERVE 0, the image READ, the end of
 * the page at RELEASE 0.
 *
 * Decisions:
 * - RESERVE 0 on a feeder window takes the feeder's next sheet (a default sheet from the
 *   unlimited supply when none is loaded); on a flatbed window the sheet on the glass, which
 *   stays. The one-line background scan takes no sheet. Each sheet fed counts as the next
 *   page of the pattern.
 * - A sheet marked to jam before it is fed jams when the engine pulls it: at RESERVE 0 (which
 *   then answers CHECK 3/80/01) or at the RELEASE 0 of the page before it (the engine pulls
 *   the next sheet as the page leaves). The sheet leaves the feeder and the jam condition is
 *   raised: the readiness queries report it until it is cleared. A jam on a page does the
 *   same.
 * - A page on which a multifeed was reported and let go on (the window's stop-and-continue)
 *   stays in the engine across RELEASE 0 and 2 until it has been read to its end; RESERVE 0
 *   then continues it. Without that action the multifeed ends the page and drops its sheet,
 *   so the next page is the next sheet. RELEASE 1 drops any page.
 * - RELEASE 0 of a page counts it in NVRAM: a feeder page adds 1 to the pad and roller counts
 *   and to the single or duplex count, a flatbed page to the flatbed count.
 * - Every sheet taken is written in the sheet ledger (sheet_ledger.h) with what its sides
 *   sent and what became of it.
 * - JPEG tables are those of the last SEND 0x8B; the engine sends its own header when the
 *   inquiry record says so (New byte 96 bit 0, classic byte 164 bit 0x02); a stored
 *   image-processing block whose byte 16 is not 0 asks to crop or straighten.
 */
#include <algorithm>
#include <utility>

#include "sim/engine/command_table.h"

namespace sim {

namespace {

constexpr size_t kCropStraighten = 16; /* in the image-processing block */

} // namespace

PageSetup CommandTable::pageSetup(const ScanWindow &window) const
{
    PageSetup setup;
    setup.window = window;
    setup.backgroundLevel = state_.darkBackground ? 0x10 : 0xE0;
    /* The transfer mode is a New record; a classic engine sends the whole front, then the
     * whole back. */
    setup.duplexMode = generation_ == Generation::New ? state_.duplexMode : 5;
    setup.duplexLines = state_.duplexLines;
    setup.restartInterval = state_.restartInterval;
    setup.exifMake = state_.exifMake;
    setup.exifModel = state_.exifModel;
    bool isNew = generation_ == Generation::New;
    if (auto it = state_.blocks.find({dtc::kJpegQTables, 0}); it != state_.blocks.end()) {
        size_t head = isNew ? 4 : 0;
        std::array<uint8_t, 128> tables {};
        if (it->second.size() >= head + tables.size()) {
            std::copy_n(it->second.begin() + long(head), tables.size(), tables.begin());
            setup.jpegTables = tables;
        }
    }
    const auto &inq = state_.inquiry;
    setup.engineHeader = isNew ? inq.size() > 96 && (inq[96] & 0x01) != 0
                               : inq.size() > 164 && (inq[164] & 0x02) != 0;
    if (auto it = state_.blocks.find({dtc::kImageProcessing, 0}); it != state_.blocks.end())
        setup.crop = it->second.size() > kCropStraighten && it->second[kCropStraighten] != 0;
    return setup;
}

void CommandTable::jamHeadSheet()
{
    state_.feeder.pop_front();
    state_.conditions[size_t(Condition::Jam)] = true;
    SheetRecord record;
    record.loaded = ++state_.loadedSheetsTaken;
    record.fate = SheetFate::Jammed;
    state_.ledger.push_back(std::move(record));
}

SheetRecord *CommandTable::openRecord()
{
    for (auto it = state_.ledger.rbegin(); it != state_.ledger.rend(); ++it) {
        if (it->fate == SheetFate::Open)
            return &*it;
    }
    return nullptr;
}

void CommandTable::notePage(std::optional<SheetFate> fate)
{
    if (!page_ || page_->isBackgroundScan())
        return;
    if (SheetRecord *record = openRecord()) {
        record->sides = page_->sides();
        if (fate)
            record->fate = *fate;
    }
}

void CommandTable::dropPage()
{
    notePage(SheetFate::Dropped);
    closePage();
}

void CommandTable::closePage()
{
    page_.reset();
    nextImageRead_.reset();
    if (ahead_ && ahead_->drop())
        ++state_.readsAhead.dropped;
    ahead_.reset();
}

CommandTable::AheadWork CommandTable::takeAheadWork()
{
    const auto length = std::exchange(nextImageRead_, std::nullopt);
    if (!length || !page_)
        return {};
    auto gather = page_->nextGather(*length);
    if (!gather)
        return {};
    if (gather->parts.size() == 1)
        return {std::move(gather->parts.front()), nullptr};
    ahead_ = std::make_shared<ReadAhead>(std::move(*gather));
    return {{}, ahead_};
}

std::optional<Sense> CommandTable::startPage(const std::optional<ScanWindow> &window)
{
    if (page_ && page_->multifeedReported() && !page_->finished())
        return std::nullopt;
    dropPage();
    if (!window)
        return std::nullopt;
    PageSetup setup = pageSetup(*window);
    setup.pattern = pattern_;
    if (window->isBackgroundScan()) {
        page_.emplace(std::move(setup));
        return std::nullopt;
    }
    SheetRecord record;
    record.feeder = window->feeder;
    if (!window->feeder) {
        setup.sheet = state_.flatbed;
    } else if (!state_.feeder.empty()) {
        if (state_.feeder.front().jamBeforeFeed) {
            jamHeadSheet();
            return senseOf(Condition::Jam);
        }
        setup.sheet = state_.feeder.front();
        state_.feeder.pop_front();
        record.loaded = ++state_.loadedSheetsTaken;
    }
    setup.page = record.page = ++state_.pagesScanned;
    page_.emplace(std::move(setup));
    if (page_->pattern())
        pattern_ = page_->pattern();
    record.sides = page_->sides();
    state_.ledger.push_back(std::move(record));
    return std::nullopt;
}

void CommandTable::endPage()
{
    if (!page_ || (page_->multifeedReported() && !page_->finished()))
        return;
    bool background = page_->isBackgroundScan();
    ScanWindow window = page_->window();
    notePage(page_->finished() ? SheetFate::Scanned : SheetFate::Cut);
    closePage();
    if (background)
        return;
    if (!window.feeder) {
        nvram_.incrementCounters({nvram::kFlatbedCount});
        return;
    }
    nvram_.incrementCounters({nvram::kPadScanCount, nvram::kRollerCount,
                              window.bothSides ? nvram::kAdfDuplexCount : nvram::kAdfSimplexCount});
    if (!state_.feeder.empty() && state_.feeder.front().jamBeforeFeed)
        jamHeadSheet();
}

Reply CommandTable::readImage(const Command &command, std::span<const uint8_t>)
{
    if (!page_)
        return checkReply(senses::noScan());
    const std::shared_ptr<ReadAhead> ahead = std::exchange(ahead_, nullptr);
    PageScan::Answer answer = page_->read(command.length, ahead.get());
    if (answer.tookAhead)
        ++state_.readsAhead.taken;
    else if (ahead && ahead->drop())
        ++state_.readsAhead.dropped;
    nextImageRead_ = command.length;
    notePage(answer.jammed        ? std::optional(SheetFate::Jammed)
                 : answer.dropped ? std::optional(SheetFate::Dropped)
                                  : std::nullopt);
    if (answer.jammed)
        state_.conditions[size_t(Condition::Jam)] = true;
    if (answer.jammed || answer.dropped)
        closePage();
    Reply r;
    r.shared = std::move(answer.data);
    if (answer.sense) {
        r.status = 2;
        r.sense = answer.sense;
    }
    return r;
}

} // namespace sim
