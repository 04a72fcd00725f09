/*
 * What happens to a page besides its image: blank sides, multifeed and jams, the feeder
 * running empty, the one-line background scan, the crop line length and the page counters.
 */
#include <gtest/gtest.h>

#include "sim/engine/control.h"
#include "sim/engine/tests/scan_harness.h"

namespace sim::test {
namespace {

// The fourth field is the feeder code: 1 feeds one side and 4 both sides, as the NVRAM test below
// shows.
constexpr WindowSpec kGray {composition::kGray, 40, 10, 1};
// Each gray line is one byte per pixel, so 40 bytes; sense offsets below are counted in these
// bytes.
constexpr uint32_t kLine = 40;

class PageEventsTest : public GenerationTest<Generation::New>
{
protected:
    // Opens the job with RESERVE 2 and then the page with RESERVE 0, after setting the window.
    void startPage(const WindowSpec &w = kGray)
    {
        ASSERT_EQ(setWindow(client_, w), 0);
        ASSERT_EQ(reserve(client_, 2), 0);
        ASSERT_EQ(reserve(client_, 0), 0);
    }
    uint8_t media()
    {
        auto r = client_.command(newCdb(opcode::kMediaCheckNew, 5), {}, 5);
        // Byte 4 of the five-byte reply is returned; a reply of any other length gives 0xFF. The
        // tests read bit 0 as paper present.
        return r.data.data.size() == 5 ? r.data.data[4] : 0xFF;
    }
    KeyAscAscq readiness() { return requestSenseNew(client_, 1); }
    uint32_t counter(size_t offset) const
    {
        auto nv = engine_.nvram();
        // Reads a big-endian 32-bit counter: bytes 00 00 01 02 give 258.
        return uint32_t(nv[offset]) << 24 | uint32_t(nv[offset + 1]) << 16
            | uint32_t(nv[offset + 2]) << 8 | nv[offset + 3];
    }
    Sheet sheetWith(const std::function<void(Sheet &)> &change)
    {
        Sheet s;
        change(s);
        return s;
    }
};

TEST_F(PageEventsTest, ABlankSideEndsAtOnce)
{
    engine_.loadSheets({sheetWith([](Sheet &s) { s.blankFront = true; })});
    engine_.editState([](ScannerState &s) { s.duplexMode = 5; });
    WindowSpec duplex = kGray;
    duplex.feederCode = 4;
    startPage(duplex);
    Piece blank = readImage(client_, 1000);
    EXPECT_EQ(blank.sent, 1u);
    ASSERT_TRUE(blank.sense);
    // The blank front ends at once with this sense, and its information and length are both zero.
    EXPECT_EQ((KeyAscAscq {blank.sense->key, blank.sense->asc, blank.sense->ascq}),
              (KeyAscAscq {3, 0x80, 0x21}));
    EXPECT_EQ(blank.sense->information, 0u);
    EXPECT_EQ(blank.sense->length, 0u);
    Piece back = readImage(client_, 1000);
    EXPECT_TRUE(back.ends());
    // The back side still comes in full after the blank front.
    EXPECT_EQ(back.data, patternSide(1, true, 10, duplex));
}

TEST_F(PageEventsTest, AMultifeedIsReportedOnceAndThePageGoesOnAcrossTheReleases)
{
    engine_.loadSheets({sheetWith([](Sheet &s) { s.multifeedAtLine = 3; }), Sheet {}});
    WindowSpec stopAndContinue = kGray;
    stopAndContinue.doubleFeed = 0x14;
    startPage(stopAndContinue);
    Piece first = readImage(client_, 1000);
    ASSERT_TRUE(first.sense);
    EXPECT_EQ(first.sense->ascq, 0x05);
    EXPECT_EQ(first.sense->information, 3 * kLine);
    /* the driver lets it pass: releases, then reads on */
    EXPECT_EQ(release(client_, 0), 0);
    // Releasing 0 and then 2 is how the driver lets the multifeed pass; the READ after it resumes
    // the same page.
    EXPECT_EQ(release(client_, 2), 0);
    Piece rest = readImage(client_, 1000);
    EXPECT_TRUE(rest.ends());
    first.data.insert(first.data.end(), rest.data.begin(), rest.data.end());
    EXPECT_EQ(first.data, patternSide(1, false, 10, kGray));
    EXPECT_EQ(counter(nvram::kAdfSimplexCount), 0u);
    EXPECT_EQ(release(client_, 0), 0);
    // The simplex counter rises only when the page is released, not when its last data are read.
    EXPECT_EQ(counter(nvram::kAdfSimplexCount), 1u);
    /* the next page is the next sheet */
    ASSERT_EQ(reserve(client_, 0), 0);
    EXPECT_EQ(readImage(client_, 1000).data, patternSide(2, false, 10, kGray));
}

/* Detection that only stops, or none: the job that hears of the multifeed ends, and the
 * sheet's rest must not become the next job's first page. */
TEST_F(PageEventsTest, AMultifeedTheWindowDoesNotLetGoOnDropsTheSheet)
{
    for (uint8_t doubleFeed : {uint8_t {0}, uint8_t {0x18}}) {
        SCOPED_TRACE(int {doubleFeed});
        engine_.loadSheets({sheetWith([](Sheet &s) { s.multifeedAtLine = 3; }), Sheet {}});
        // The ledger is cleared so that each pass sees exactly its own sheet.
        runControlCommand(engine_, "ledger clear");
        WindowSpec stop = kGray;
        stop.doubleFeed = doubleFeed;
        startPage(stop);
        Piece first = readImage(client_, 1000);
        ASSERT_TRUE(first.sense);
        EXPECT_EQ(first.sense->ascq, 0x05);
        // Only the three lines before the multifeed are sent.
        EXPECT_EQ(first.data, patternSide(engine_.state().pagesScanned, false, 3, kGray));
        Piece after = readImage(client_, 1000);
        ASSERT_TRUE(after.sense);
        EXPECT_EQ(after.sense->asc, 0x04) << "no scan: the page is over";
        EXPECT_EQ(release(client_, 0), 0);
        EXPECT_EQ(release(client_, 2), 0);
        ASSERT_EQ(engine_.state().ledger.size(), 1u);
        // The sheet is dropped, so its unread lines never reach a later page.
        EXPECT_EQ(engine_.state().ledger[0].fate, SheetFate::Dropped);
        /* the next job's page is the next sheet, from its first line */
        ASSERT_EQ(reserve(client_, 2), 0);
        ASSERT_EQ(reserve(client_, 0), 0);
        EXPECT_EQ(readImage(client_, 1000).data,
                  patternSide(engine_.state().pagesScanned, false, 10, kGray));
        EXPECT_EQ(release(client_, 0), 0);
        EXPECT_EQ(release(client_, 2), 0);
    }
}

TEST_F(PageEventsTest, AJamOnAPageStopsItAndStaysUntilCleared)
{
    engine_.loadSheets({sheetWith([](Sheet &s) { s.jamAtLine = 2; }), Sheet {}});
    startPage();
    Piece jammed = readImage(client_, 1000);
    ASSERT_TRUE(jammed.sense);
    EXPECT_EQ((KeyAscAscq {jammed.sense->key, jammed.sense->asc, jammed.sense->ascq}),
              (KeyAscAscq {3, 0x80, 0x01}));
    // The two lines before the jam are sent with the jam sense.
    EXPECT_EQ(jammed.data, patternSide(1, false, 2, kGray));
    // The jam keeps being reported until it is cleared.
    EXPECT_EQ(readiness(), (KeyAscAscq {3, 0x80, 0x01}));
    Piece after = readImage(client_, 1000);
    ASSERT_TRUE(after.sense);
    EXPECT_EQ(after.sense->asc, 0x04); /* no scan */
    EXPECT_EQ(release(client_, 0), 0);
    EXPECT_EQ(counter(nvram::kAdfSimplexCount), 0u);
    // The second sheet is still in the feeder, and the jammed page was not counted.
    EXPECT_EQ(engine_.sheetsInFeeder(), 1u);
    EXPECT_EQ(runControlCommand(engine_, "condition jam off"), "ok");
    EXPECT_EQ(readiness(), (KeyAscAscq {0, 0, 0}));
}

TEST_F(PageEventsTest, ASheetThatJamsBeforeItIsFedShowsInTheNextPreparation)
{
    Sheet jams = sheetWith([](Sheet &s) { s.jamBeforeFeed = true; });
    engine_.loadSheets({Sheet {}, jams, Sheet {}});
    startPage();
    EXPECT_TRUE(readImage(client_, 1000).ends());
    EXPECT_EQ(release(client_, 0), 0);
    /* the engine pulled the next sheet as the page left */
    EXPECT_EQ(readiness(), (KeyAscAscq {3, 0x80, 0x01}));
    EXPECT_EQ(engine_.sheetsInFeeder(), 1u);
    EXPECT_EQ(media() & 0x01, 0x01);
    engine_.setCondition(Condition::Jam, false);
    ASSERT_EQ(reserve(client_, 0), 0);
    // The sheet after the jammed one becomes page 2, since the jammed sheet yielded no page.
    EXPECT_EQ(readImage(client_, 1000).data, patternSide(2, false, 10, kGray));

    /* the first sheet of a job jams at the RESERVE that feeds it */
    EXPECT_EQ(release(client_, 0), 0);
    engine_.loadSheets({jams});
    EXPECT_EQ(readiness(), (KeyAscAscq {0, 0, 0}));
    // Status 2 here is CHECK CONDITION: the RESERVE that feeds the jamming sheet fails, and the
    // sheet leaves the feeder.
    EXPECT_EQ(reserve(client_, 0), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {3, 0x80, 0x01}));
    EXPECT_EQ(engine_.sheetsInFeeder(), 0u);
}

TEST_F(PageEventsTest, TheFeederRunsEmptyAfterTheSheetsLoaded)
{
    engine_.loadSheets({Sheet {}, Sheet {}});
    ASSERT_EQ(setWindow(client_, kGray), 0);
    for (int page = 1; page <= 2; ++page) {
        EXPECT_EQ(media() & 0x01, 0x01);
        ASSERT_EQ(reserve(client_, 0), 0);
        EXPECT_TRUE(readImage(client_, 1000).ends());
        ASSERT_EQ(release(client_, 0), 0);
    }
    // Once both loaded sheets are used, bit 0 clears and RESERVE fails with sense 2/0x80/0x03.
    EXPECT_EQ(media() & 0x01, 0);
    EXPECT_EQ(reserve(client_, 0), 2);
    EXPECT_EQ(requestSenseNew(client_), (KeyAscAscq {2, 0x80, 0x03}));
    /* paper on: the unlimited supply again; paper off empties the feeder */
    EXPECT_EQ(runControlCommand(engine_, "paper on"), "ok");
    EXPECT_EQ(reserve(client_, 0), 0);
    engine_.loadSheets({Sheet {}});
    // paper off empties the feeder, including the sheet just loaded.
    EXPECT_EQ(runControlCommand(engine_, "paper off"), "ok");
    EXPECT_EQ(engine_.sheetsInFeeder(), 0u);
    EXPECT_EQ(media() & 0x01, 0);
}

TEST_F(PageEventsTest, TheOneLineBackgroundScanTakesNoSheet)
{
    engine_.loadSheets({Sheet {}});
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        engine_.editState([&](ScannerState &s) { s.darkBackground = dark; });
        // Feeder code 4 gives two sides; one colour line of 40 pixels is 120 bytes, so each READ
        // returns one whole line.
        WindowSpec background {composition::kColour, 40, 1, 4};
        background.linesPerSide = 1; /* the window's line count is 1 */
        Bytes window = newWindow(background);
        put32(window, 31, 1);
        ASSERT_EQ(statusOf(client_, newCdb(opcode::kSetWindowNew, 96), window), 0);
        ASSERT_EQ(reserve(client_, 0), 0);
        for (int side = 0; side < 2; ++side) {
            Piece p = readImage(client_, 120);
            // Each side comes back as a uniform fill, darker with the dark background set, and no
            // sheet is consumed.
            EXPECT_EQ(p.data, Bytes(120, dark ? 0x10 : 0xE0));
        }
        ASSERT_EQ(release(client_, 0), 0);
    }
    EXPECT_EQ(engine_.sheetsInFeeder(), 1u);
    EXPECT_EQ(counter(nvram::kAdfDuplexCount), 0u);
    EXPECT_EQ(counter(nvram::kPadScanCount), 0u);
}

TEST_F(PageEventsTest, PagesAreCountedInNvramByTheirSource)
{
    struct Case {
        const char *name;
        uint16_t feederCode;
        std::vector<size_t> counted;
    };
    const Case cases[] = {
        {"feeder, one side",
         1,
         {nvram::kPadScanCount, nvram::kRollerCount, nvram::kAdfSimplexCount}},
        {"feeder, both sides",
         4,
         {nvram::kPadScanCount, nvram::kRollerCount, nvram::kAdfDuplexCount}},
        {"flatbed", 0, {nvram::kFlatbedCount}},
    };
    const size_t all[] = {nvram::kPadScanCount, nvram::kRollerCount, nvram::kAdfSimplexCount,
                          nvram::kAdfDuplexCount, nvram::kFlatbedCount};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        // A fresh engine per case makes every counter start at zero.
        Engine engine;
        Client client(engine);
        WindowSpec w = kGray;
        w.feederCode = tc.feederCode;
        ASSERT_EQ(setWindow(client, w), 0);
        for (int page = 0; page < 2; ++page) {
            ASSERT_EQ(reserve(client, 0), 0);
            ASSERT_EQ(release(client, 0), 0);
        }
        auto nv = engine.nvram();
        for (size_t offset : all) {
            // Only the low 16 bits of each counter are read, which is enough for a count of 2.
            uint32_t n = uint32_t(nv[offset + 2]) << 8 | nv[offset + 3];
            bool counted
                = std::find(tc.counted.begin(), tc.counted.end(), offset) != tc.counted.end();
            EXPECT_EQ(n, counted ? 2u : 0u) << "offset " << offset;
        }
    }
}

TEST_F(PageEventsTest, ACroppedPageReportsItsLineLengthInTheSense)
{
    Bytes ip(36, 0);
    ip[2] = 2;
    ip[3] = 36;
    // ip[16] turns cropping on here and off in the second part below.
    ip[16] = 1; /* crop */
    ASSERT_EQ(statusOf(client_, newSend(dtc::kImageProcessing, 36), ip), 0);
    startPage();
    EXPECT_FALSE(readImage(client_, kLine).sense);
    // With cropping on, a READ's sense reports the line length (40) in additional, both during the
    // page and at its end.
    EXPECT_EQ(takeSense(client_, 1).additional, kLine);
    Piece end = readImage(client_, 1000);
    ASSERT_TRUE(end.ends());
    EXPECT_EQ(end.sense->additional, kLine);
    ASSERT_EQ(release(client_, 0), 0);

    ip[16] = 0;
    ASSERT_EQ(statusOf(client_, newSend(dtc::kImageProcessing, 36), ip), 0);
    // The job opened by startPage is still open, so only a new page is reserved.
    ASSERT_EQ(reserve(client_, 0), 0);
    EXPECT_FALSE(readImage(client_, kLine).sense);
    // With cropping off, additional reports 0.
    EXPECT_EQ(takeSense(client_, 1).additional, 0u);
}

} // namespace
} // namespace sim::test
