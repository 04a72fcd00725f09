/*
 * The sheet ledger: each sheet taken is written once, with what its sides sent, and its fate
 * follows what the driver did with the page (ended whole, ended early, dropped, jammed).
 */
#include <gtest/gtest.h>

#include "sim/engine/control.h"
#include "sim/engine/tests/scan_harness.h"

namespace sim::test {
namespace {

constexpr WindowSpec kGray {composition::kGray, 40, 10, 1};
// 40 × 10 = 400 bytes, one side of kGray; the expected ledger lines show this size as the second
// number of front=…/400.
constexpr uint64_t kSide = 40 * 10;

class SheetLedgerTest : public GenerationTest<Generation::New>
{
protected:
    // Sets the window, then reserves with control 2, which these tests send once before they
    // reserve sheets one by one with control 0. Both must answer status 0, or the test stops.
    void startJob(const WindowSpec &w = kGray)
    {
        ASSERT_EQ(setWindow(client_, w), 0);
        ASSERT_EQ(reserve(client_, 2), 0);
    }
    std::vector<SheetRecord> ledger() const { return engine_.state().ledger; }
    /* The ledger's text without its first line. */
    std::string ledgerLines()
    {
        // If the text has no newline, find gives npos, and npos + 1 wraps to 0, so the whole text
        // comes back unchanged.
        std::string text = runControlCommand(engine_, "ledger");
        return text.substr(text.find('\n') + 1);
    }
};

TEST_F(SheetLedgerTest, EachSheetTakenEndsWithTheFateOfItsPage)
{
    /* Sheet 1 is read whole, 2 is released part read, 3 is aborted, 4 jams on its page and
     * 5 jams as the next RESERVE pulls it. */
    Sheet jamOnPage;
    jamOnPage.jamAtLine = 5;
    Sheet jamAtFeed;
    jamAtFeed.jamBeforeFeed = true;
    engine_.loadSheets({Sheet {}, Sheet {}, Sheet {}, jamOnPage, jamAtFeed});
    startJob();

    ASSERT_EQ(reserve(client_, 0), 0);
    // The first sheet reads whole in one 1000-byte READ, yet it stays Open until the RELEASE
    // settles it as scanned.
    EXPECT_TRUE(readImage(client_, 1000).ends());
    EXPECT_EQ(ledger().back().fate, SheetFate::Open);
    ASSERT_EQ(release(client_, 0), 0);

    ASSERT_EQ(reserve(client_, 0), 0);
    readImage(client_, 100);
    ASSERT_EQ(release(client_, 0), 0);

    ASSERT_EQ(reserve(client_, 0), 0);
    readImage(client_, 100);
    // A release with control 1 gives fate dropped for the page read so far. The test then reserves
    // with control 2 again before the next sheet.
    ASSERT_EQ(release(client_, 1), 0);

    ASSERT_EQ(reserve(client_, 2), 0);
    ASSERT_EQ(reserve(client_, 0), 0);
    readImage(client_, 1000);
    // Clears the jam left by sheet 4 so the next RESERVE reaches sheet 5. Sheet 5 jams before the
    // feed, so the RESERVE fails and leaves page=0.
    engine_.setCondition(Condition::Jam, false);
    EXPECT_NE(reserve(client_, 0), 0);

    EXPECT_EQ(ledgerLines(),
              "page=1 sheet=1 feeder fate=scanned front=400/400/end\n"
              "page=2 sheet=2 feeder fate=cut front=100/400/open\n"
              "page=3 sheet=3 feeder fate=dropped front=100/400/open\n"
              "page=4 sheet=4 feeder fate=jammed front=200/400/open\n"
              "page=0 sheet=5 feeder fate=jammed");
    // whole() holds for the sheet read to the end of its side, and not for the one cut at 100 of
    // 400.
    EXPECT_TRUE(ledger().front().whole());
    EXPECT_FALSE(ledger()[1].whole());
    EXPECT_EQ(runControlCommand(engine_, "ledger clear"), "ok");
    EXPECT_EQ(runControlCommand(engine_, "ledger"), "ok 0 sheets");
}

TEST_F(SheetLedgerTest, SidesAreCountedByTheTransferMode)
{
    struct Case {
        const char *name;
        uint8_t mode;
        Sheet sheet;
        std::string line;
    };
    Sheet blankBack;
    blankBack.blankBack = true;
    Sheet shortBack;
    // Four back lines give 4 × 40 = 160 bytes. Mode 3 sends front and back as one stream of 400 +
    // 160 = 560.
    shortBack.backLines = 4;
    const Case cases[] = {
        {"alternating, blank back", 0, blankBack,
         "feeder fate=scanned front=400/400/end back=0/0/blank"},
        {"front then back, unequal", 5, shortBack,
         "feeder fate=scanned front=400/400/end back=160/160/end"},
        {"one stream", 3, shortBack, "feeder fate=scanned stream=560/560/end"},
    };
    WindowSpec duplex = kGray;
    duplex.feederCode = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts in its own transfer mode with an empty ledger.
        engine_.editState([&](ScannerState &s) {
            s.duplexMode = c.mode;
            s.ledger.clear();
        });
        engine_.loadSheets({c.sheet});
        startJob(duplex);
        ASSERT_EQ(reserve(client_, 0), 0);
        // Reads 100 bytes at a time until the sheet is whole. The 560-byte stream needs six reads,
        // and the bound of 8 ends the loop if the sheet never becomes whole.
        for (int i = 0; i < 8 && !engine_.state().ledger.back().whole(); ++i)
            readImage(client_, 100);
        ASSERT_EQ(release(client_, 0), 0);
        // The release with control 2 pairs with the reserve in startJob, so the next case starts
        // its job afresh.
        ASSERT_EQ(release(client_, 2), 0);
        const std::string line = ledgerLines();
        // Compares from "feeder" on, which leaves out the page and sheet numbers before it.
        EXPECT_EQ(line.substr(line.find("feeder")), c.line);
    }
}

TEST_F(SheetLedgerTest, APageLostToAResetIsDroppedAndTheGlassAndTheBackgroundScanAreTold)
{
    startJob();
    ASSERT_EQ(reserve(client_, 0), 0); /* a default sheet of the supply */
    readImage(client_, 100);
    engine_.unplug();
    EXPECT_EQ(ledger().back().fate, SheetFate::Open); /* until the power comes back */
    engine_.plug();
    EXPECT_EQ(ledger().back().fate, SheetFate::Dropped);
    EXPECT_EQ(ledger().back().loaded, 0u);

    // A new client is needed: the old client's connection belongs to the epoch before the unplug,
    // and submitLocked answers its transfers with not connected.
    Client again(engine_);
    WindowSpec background = kGray;
    background.feederCode = 4;
    background.linesPerSide = 1;
    Bytes window = newWindow(background);
    put32(window, 31, 1); /* the window's line count is 1 */
    ASSERT_EQ(statusOf(again, newCdb(opcode::kSetWindowNew, 96), window), 0);
    ASSERT_EQ(reserve(again, 2), 0);
    ASSERT_EQ(reserve(again, 0), 0);
    // The RESERVE in this background window adds no record; the ledger still holds only the
    // dropped page.
    EXPECT_EQ(ledger().size(), 1u);

    WindowSpec glass = kGray;
    glass.feederCode = 0;
    ASSERT_EQ(setWindow(again, glass), 0);
    ASSERT_EQ(reserve(again, 0), 0);
    EXPECT_TRUE(readImage(again, 1000).ends());
    ASSERT_EQ(release(again, 0), 0);
    ASSERT_EQ(ledger().size(), 2u);
    // The glass scan is written with feeder false, and it ends as scanned once released.
    EXPECT_FALSE(ledger().back().feeder);
    EXPECT_EQ(ledger().back().fate, SheetFate::Scanned);
}

} // namespace
} // namespace sim::test
