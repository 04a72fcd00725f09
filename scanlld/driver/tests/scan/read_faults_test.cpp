/*
 * Read at the edges of a job: refusals, buffers too small, 77 and its retry, the end of the
 * paper, blank pages, multifeeds let pass or not, jams on a page and before the next one,
 * errors of the next page's preparation, failing releases, a cancel before the first READ,
 * a slow engine after a time-out, and exceptions.
 */
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/driver/JpegFraming.h"
#include "scanlld/driver/tests/framing/framing_support.h"
#include "scanlld/driver/tests/scan/read_fixture.h"
#include "scanlld/driver/tests/strings/StringsTestSupport.h"

namespace scanlld::test {
namespace {

// Opcode of the release commands: the fixture reads it from the engine's command log, and the
// release-delay and release-failure rules target it.
constexpr uint8_t kReleaseUnit = 0xE7;
// Opcode counted to tell whether a call prepared a job: each preparation in these tests is checked
// by how many of these the log holds.
constexpr uint8_t kSetWindow = 0xE4;
/* Desc.MFDenable: double-feed detection on, its action stop and continue. */
constexpr BYTE kStopAndContinue = 0x18;

// The fixture adds queries on the simulated engine's command log and state, and a setup for a
// multifeed that is let pass. The log keeps growing across calls until clearCommandLog, so every
// count covers all commands since the last clear.
class ReadFaultTest : public ReadTest
{
protected:
    // Counts the logged commands with this opcode since the log was last cleared. The count is 0
    // when there are none.
    size_t Count(uint8_t opcode) const
    {
        size_t n = 0;
        for (const sim::CommandRecord &record : bed_.engine().commandLog())
            n += record.opcode == opcode ? 1 : 0;
        return n;
    }

    /* Control bytes of the RELEASE UNIT commands, in order. */
    std::vector<uint8_t> Releases() const { return Controls(kReleaseUnit); }
    // Control bytes of the reserve-unit commands, in log order. They show which control the unit
    // is taken again with after a passed multifeed.
    std::vector<uint8_t> Reserves() const { return Controls(sim::opcode::kReserveUnitNew); }

    // Collects byte 11 of each matching command's CDB, in order. The release checks read 0 for the
    // page's release, 1 for a cancel's and 2 at the job's end.
    std::vector<uint8_t> Controls(uint8_t opcode) const
    {
        std::vector<uint8_t> controls;
        for (const sim::CommandRecord &record : bed_.engine().commandLog()) {
            if (record.opcode == opcode)
                controls.push_back(record.cdb[11]);
        }
        return controls;
    }

    // Reads the engine's own flag, not the driver's, so it shows whether the sheet was really
    // given back.
    bool PageOpen() const { return bed_.engine().state().pageOpen; }

    /* A sheet fed double at its line 15, the window's detection letting it pass (stop and
     * continue), and a second sheet. */
    void LoadPassedMultifeed()
    {
        // Only the first settings set's window gets the action, so the engine reports the double
        // feed but keeps feeding.
        Set(1).window.set(WD::MFDenable, kStopAndContinue);
        sim::Sheet doubled = Lines(40);
        // With 40 lines and pieces of 10 lines, the second piece is the one that meets the
        // multifeed.
        doubled.multifeedAtLine = 15;
        bed_.engine().loadSheets({doubled, Lines(20)});
    }

    /* No READ of image data asked for 0 bytes. */
    void ExpectNoEmptyRead() const
    {
        // Checks only image READs; a READ of another data type, such as calibration, may have any
        // length.
        for (const sim::CommandRecord &record : bed_.engine().commandLog()) {
            if (record.opcode == sim::opcode::kReadNew && record.dataType == sim::dtc::kImage) {
                // The whole log is printed on failure to show which call sent the empty READ.
                EXPECT_NE(record.length, 0u) << bed_.engine().commandLogText();
            }
        }
    }
};

// Each case's block cannot hold what one READ must return. The driver must fail, end the job, give
// back the sheet the preparation fed, and leave the other sheet for the next job.
TEST_F(ReadFaultTest, BuffersBelowOneLineEndTheJob)
{
    struct Case {
        const char *name;
        JobSettings job;
        DWORD block;
    };
    // A gray raw line is 850 bytes, so 100 is too small; duplex needs two lines, 1700 bytes, so
    // 1000 is too small; the JPEG case uses 63.
    const Case cases[] = {
        {"raw gray line of 850 bytes, block 100", {true, false, kGray, 100, 0}, 100},
        {"raw duplex needs two lines", {true, true, kGray, 100, 0}, 1000},
        {"JPEG, block 63", {true, false, kGray, 100, 80}, 63},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the duplex case switches to duplex settings, and it does so before its job is set.
        if (c.job.duplex)
            UseDuplexSettings();
        SetJob(c.job);
        // Two sheets: the preparation feeds the first, and the failure gives it back; the second
        // stays for the job checked at the loop's end.
        bed_.engine().loadSheets({Lines(10), Lines(10)});
        // Makes the previous call look as if it ended a job, so this READ starts a new job with
        // its preparation.
        lastBoundary_ = LLD_BOUNDARY_JOB;
        auto sink = CaptureScanErrors();
        const Piece piece = ReadOnce(c.block);
        EXPECT_NE(piece.result, 0u);
        EXPECT_EQ(piece.boundary, LLD_BOUNDARY_JOB);
        EXPECT_EQ(driver_->m_ulJobState, ULONG {LLD_BOUNDARY_JOB});
        EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});
        EXPECT_TRUE(piece.meta.empty()) << "no metadata goes with a failure";
        const std::vector<std::u16string> lines = ErrorLines(*sink);
        // Only the raw cases check the result code and message; the JPEG case only has to fail
        // with a nonzero result.
        if (!c.job.jpegQuality) {
            EXPECT_EQ(piece.result, DWORD {LLD_ERR_INVALID_PARAMETER});
            // The message carries the block in decimal, and only 100 and 1000 occur among the raw
            // cases.
            const std::u16string text = u"Read failed because buffer size("
                + std::u16string(c.block == 100 ? u"100" : u"1000") + u") is less then 1 line";
            EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end());
        }
        /* The sheet the preparation fed is given back now, and the job says so, instead of
         * the next job's preparation dropping it unseen. */
        EXPECT_FALSE(PageOpen());
        // front() needs at least one logged release; the first one carries control 0, the page's
        // release.
        EXPECT_EQ(Releases().front(), 0u);
        // The release message comes after the buffer message, as the last error line.
        EXPECT_EQ(lines.back(),
                  u"Read failed before the page was read: its sheet is released unscanned");
        // One of the two sheets was fed and given back, so one is still in the feeder.
        EXPECT_EQ(bed_.engine().sheetsInFeeder(), 1u);
        // Reads the remaining sheet to its job's end with the default block.
        const ReadRun next = ReadUntil(LLD_BOUNDARY_JOB);
        EXPECT_EQ(next.result, 0u) << "the next job scans the next sheet";
        EXPECT_EQ(bed_.engine().sheetsInFeeder(), 0u);
        // Cleared so that the next pass's Releases() and its log text show only its own commands.
        bed_.engine().clearCommandLog();
    }
}

// The first READ of a prepared job returns no image data: either a header piece or a request for a
// larger block. A cancel must still end that job, give back its fed sheet, and make the next call
// prepare a fresh one.
TEST_F(ReadFaultTest, CancelEndsAJobThatIsPreparedButNotYetRead)
{
    struct Case {
        const char *name;
        // When set, the engine supplies its own header, and a first READ of 1024 bytes gets
        // LLD_ERR_BUFFER_TOO_SMALL.
        bool engineHeader;
        DWORD firstBlock;
        DWORD firstResult;
    };
    const Case cases[] = {
        {"after the side's header piece", false, 4096, 0},
        {"after 77 at the job's start", true, 1024, LLD_ERR_BUFFER_TOO_SMALL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets a bit in inquiry field 164 on the driver's side and a bit in byte 96 of the
        // engine's inquiry data, the same pair the engine-header test sets.
        if (c.engineHeader) {
            SetInquiry(RecordField<BYTE> {164},
                       static_cast<BYTE>(g_InquiryCopy.get(RecordField<BYTE> {164}) | 0x02));
            bed_.engine().editState([](sim::ScannerState &state) { state.inquiry.at(96) |= 0x01; });
        }
        // A simplex gray job with JPEG quality 80.
        SetJob({true, false, kGray, 100, 80});
        Set(1).window.set(WD::CompressArg, BYTE {0});
        // 32 lines per page; the engine-header test decodes an image of that height.
        Set(1).window.set(WD::LineNum, WORD {32});
        // Two default sheets: one for the cancelled job and one for the job that follows.
        bed_.engine().loadSheets({sim::Sheet {}, sim::Sheet {}});
        // Cleared here so the SetWindow count covers this job's preparation and the next job's.
        bed_.engine().clearCommandLog();
        lastBoundary_ = LLD_BOUNDARY_JOB;

        const Piece first = ReadOnce(c.firstBlock);
        // Stops the pass if the first piece differs, since the cancel below needs a job that is
        // prepared and not yet read.
        ASSERT_EQ(first.result, c.firstResult);
        ASSERT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED}) << "nothing was read yet";
        // CancelOperation returns 0 when it succeeds.
        EXPECT_EQ(driver_->CancelOperation(), 0u);
        EXPECT_EQ(driver_->m_ulJobState, ULONG {LLD_BOUNDARY_JOB});
        EXPECT_FALSE(PageOpen()) << "the cancel gives the fed sheet back";

        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, 4096);
        ASSERT_EQ(run.result, 0u);
        // One SetWindow for the cancelled job and one for the new job, so 2.
        EXPECT_EQ(Count(kSetWindow), 2u) << "the next call starts a new job";
        ASSERT_EQ(run.sides.size(), 1u);
        // Decode succeeds only when the side begins with its header, not with data left over from
        // the cancelled job.
        EXPECT_TRUE(framing_test::Decode(run.sides[0].bytes)) << "the side starts with its header";
    }
}

/* A command that timed out (a poll while the engine stalled) shortens no wait of a later call:
 * on an engine that is slow but alive, the cancel's release waits its own time-out and gives
 * the sheet back. */
TEST_F(ReadFaultTest, ACancelAfterATimedOutCommandWaitsItsOwnTimeOut)
{
    // Two sheets; a first read of 10 lines, 8500 bytes, leaves the first page open.
    bed_.engine().loadSheets({Lines(40), Lines(20)});
    ASSERT_EQ(ReadOnce(850 * 10).result, 0u);
    ASSERT_TRUE(PageOpen());

    // The media check hangs in its status phase, so the poll below times out.
    sim::InjectionRule stall;
    stall.opcode = sim::opcode::kMediaCheckNew;
    stall.action.kind = sim::Action::Kind::Hang;
    stall.action.phase = sim::Phase::Status;
    bed_.engine().addRule(stall);
    BYTE media = 0;
    {
        // Limits the poll's wait to 300 inside these braces only.
        const CommandTimeoutScope poll(driver_->m_SorrelScanner, 300);
        // MediaCheckAuto returns false when its command fails, here by the time-out.
        ASSERT_FALSE(driver_->m_SorrelScanner.MediaCheckAuto(&media));
    }
    // The time-out is recorded, and the cancel below must not let it shorten its own wait.
    ASSERT_EQ(driver_->m_SorrelScanner.LastError(), LLD_ERR_TIMEOUT);

    /* Every release takes longer than the short wait after a time-out, well within its own. */
    sim::InjectionRule slow;
    // Occurrence 0 makes the rule apply to every release, as the comment above says.
    slow.opcode = kReleaseUnit;
    slow.occurrence = 0;
    slow.action.kind = sim::Action::Kind::Delay;
    // Twice the silent-engine wait: a release that waited only that long would time out.
    slow.action.value = 2 * CSorrelInterface::kSilentEngineTimeout;
    bed_.engine().addRule(slow);
    // The release time-out is set far above the delay, so a release that waits its own time-out
    // succeeds.
    driver_->m_ulReleaseTimeout = 60000;
    bed_.engine().clearCommandLog();
    // The cancel goes through the control-code entry point, the path a caller uses.
    EXPECT_EQ(driver_->DoControlCode(LLD_CC_CANCEL_OPERATION, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr),
              0u);
    ASSERT_FALSE(Releases().empty());
    // The cancel's release carries control 1.
    EXPECT_EQ(Releases().front(), 1u);
    EXPECT_FALSE(PageOpen()) << "the sheet is given back";
    // The release answered within its wait, so the engine is not marked silent.
    EXPECT_FALSE(driver_->m_SorrelScanner.EngineSilent());

    // Removes the hang and the delay so the next job runs without them.
    bed_.engine().clearRules();
    const ReadRun next = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(next.result, 0u);
    ASSERT_EQ(next.sides.size(), 1u);
    // The engine's page 2 is the second sheet of 20 lines.
    EXPECT_TRUE(next.sides[0].bytes == ExpectedSide(2, false, 20));
}

// After a JPEG side's header piece, blocks of 64 and 65 bytes get LLD_ERR_BUFFER_TOO_SMALL with
// the job still at DATA, instead of a READ of 0 bytes. A block of 66 then reads to the job's end.
TEST_F(ReadFaultTest, AJpegBlockWithoutRoomForDataAsksForALargerOneInsteadOfAnEmptyRead)
{
    SetJob({true, false, kGray, 100, 80});
    bed_.engine().loadSheets({Lines(16)});
    // A block of 4096 takes the side's header piece.
    const Piece header = ReadOnce(4096);
    ASSERT_EQ(header.result, 0u);
    ASSERT_EQ(header.boundary, LLD_BOUNDARY_DATA);
    for (DWORD block : {64u, 65u}) {
        SCOPED_TRACE(block);
        const Piece piece = ReadOnce(block);
        EXPECT_EQ(piece.result, DWORD {LLD_ERR_BUFFER_TOO_SMALL});
        EXPECT_EQ(piece.boundary, LLD_BOUNDARY_DATA);
    }
    // Neither refused block sent an empty image READ.
    ExpectNoEmptyRead();
    // Every piece of 66 bytes, up to the job's end, leaves room for data.
    const ReadRun rest = ReadUntil(LLD_BOUNDARY_JOB, 66);
    EXPECT_EQ(rest.result, 0u);
    EXPECT_EQ(rest.pieces.back().boundary, LLD_BOUNDARY_JOB);
    ExpectNoEmptyRead();
}

/* A cropped page's first read probes the line length; a value of 0 would divide by zero and
 * one above the transfer would run past the block, so the window's length stays. */
TEST_F(ReadFaultTest, AProbedLineLengthOfZeroOrAboveTheTransferIsIgnored)
{
    // The probes are zero, one past the largest transfer, and the largest 32-bit value; each one
    // must leave the window's line length in place.
    const uint32_t probes[] = {0u, kReadLargeBlock + 1, 0xFFFFFFFFu};
    Set(1).window.set(WindowDescriptor::Ext::CropStraighten, BYTE {1});
    // One page per job, so each pass is a job of its own sheet.
    Set(1).window.set(WD::PagesPerJob, BYTE {1});
    for (uint32_t job = 0; job < std::size(probes); ++job) {
        SCOPED_TRACE(probes[job]);
        bed_.engine().loadSheets({Lines(30)});
        // The engine answers the driver's line-length probe with this value.
        bed_.engine().editState(
            [&](sim::ScannerState &state) { state.probedBytesPerLine = probes[job]; });
        lastBoundary_ = LLD_BOUNDARY_JOB;
        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
        ASSERT_EQ(run.result, 0u);
        ASSERT_EQ(run.sides.size(), 1u);
        /* The engine numbers its pages across the jobs. */
        EXPECT_TRUE(run.sides[0].bytes == ExpectedSide(job + 1, false, 30));
        // The probed value was not taken as the front side's line length.
        EXPECT_NE(driver_->m_Job.m_Front.bytesPerLine, probes[job]);
    }
}

// With no second set to fall back to, an empty feeder fails the first READ and ends the job.
TEST_F(ReadFaultTest, AnEmptyFeederAtTheStartFailsWithNoDocument)
{
    Settings().m_bSecondSetValid = false; /* no flatbed to fall back to */
    bed_.engine().loadSheets({});
    const Piece piece = ReadOnce(kReadLargeBlock);
    // The job ends at once, and the scanner stays locked for the caller.
    EXPECT_EQ(piece.result, DWORD {SR_ERR_NO_DOCUMENT});
    EXPECT_EQ(piece.boundary, LLD_BOUNDARY_JOB);
    EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});
}

// With three sheets, the first two pages end with PAGE and the last with JOB, when the feeder is
// empty.
TEST_F(ReadFaultTest, TheJobEndsWithTheLastPageOfTheFeeder)
{
    bed_.engine().loadSheets({Lines(20), Lines(20), Lines(20)});
    std::vector<DWORD> ends;
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(run.result, 0u);
    // Keeps only the page and job ends, dropping the data pieces.
    for (const Piece &piece : run.pieces)
        if (piece.boundary != LLD_BOUNDARY_DATA)
            ends.push_back(piece.boundary);
    EXPECT_EQ(ends, (std::vector<DWORD> {LLD_BOUNDARY_PAGE, LLD_BOUNDARY_PAGE, LLD_BOUNDARY_JOB}));
    EXPECT_EQ(bed_.engine().sheetsInFeeder(), 0u);
    // The last release carries control 2.
    EXPECT_EQ(Releases().back(), 2u) << "the job's end gives the unit back";
}

// With one page per job, the read stops with JOB after the first sheet even though a second sheet
// is loaded.
TEST_F(ReadFaultTest, OnePagePerJobEndsTheJobWithPaperLeft)
{
    Set(1).window.set(WD::PagesPerJob, BYTE {1});
    bed_.engine().loadSheets({Lines(20), Lines(20)});
    const ReadRun run = ReadUntil(LLD_BOUNDARY_PAGE);
    ASSERT_EQ(run.result, 0u);
    EXPECT_EQ(run.pieces.back().boundary, LLD_BOUNDARY_JOB);
    // The second sheet was not fed.
    EXPECT_EQ(bed_.engine().sheetsInFeeder(), 1u);
}

// A blank front side: only its last metadata says PageWasBlank, and the second sheet's side
// arrives whole.
TEST_F(ReadFaultTest, ABlankSideEndsAtOnceAndSaysSo)
{
    sim::Sheet blank = Lines(20);
    blank.blankFront = true;
    bed_.engine().loadSheets({blank, Lines(20)});
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(run.result, 0u);
    ASSERT_EQ(run.sides.size(), 2u);
    // Metadata comes with a side's last piece.
    EXPECT_TRUE(MetaHas(run.sides[0].lastMeta, u"PageWasBlank"));
    EXPECT_FALSE(MetaHas(run.sides[1].lastMeta, u"PageWasBlank"));
    EXPECT_TRUE(run.sides[1].bytes == ExpectedSide(2, false, 20));
}

TEST_F(ReadFaultTest, AMultifeedLetPassDeliversThePageInWholeLinesAndTheJobGoesOn)
{
    struct Case {
        const char *name;
        bool probe;
        DWORD block;
    };
    // 850 times 10 plus 7 bytes holds 10 whole lines; the 7 spare bytes must not carry part of a
    // line.
    const Case cases[] = {
        {"pieces of 10 lines", false, 850 * 10 + 7},
        /* The probe's first READ gives the side's first line, the second meets the multifeed. */
        {"in the line-length probe's second READ", true, kReadLargeBlock},
    };
    // The engine numbers its pages across jobs, so the first case's sheets are pages 1 and 2 and
    // the second case's are pages 3 and 4.
    uint32_t enginePage = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cropping turns the line-length probe on or off for this case.
        Set(1).window.set(WindowDescriptor::Ext::CropStraighten,
                          BYTE {c.probe ? BYTE {1} : BYTE {0}});
        LoadPassedMultifeed();
        lastBoundary_ = LLD_BOUNDARY_JOB;
        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, c.block);
        ASSERT_EQ(run.result, 0u) << bed_.engine().commandLogText();
        ASSERT_EQ(run.sides.size(), 2u);
        for (const Piece &piece : run.pieces)
            EXPECT_EQ(piece.data.size() % 850, 0u) << "pieces are whole lines";
        // The doubled page arrives in full, all 40 lines.
        EXPECT_TRUE(run.sides[0].bytes == ExpectedSide(enginePage, false, 40))
            << run.sides[0].bytes.size();
        EXPECT_TRUE(run.sides[1].bytes == ExpectedSide(enginePage + 1, false, 20));
        // The first side's last metadata has ErrorCode 70, and the second side has none.
        EXPECT_EQ(MetaValue(run.sides[0].lastMeta, u"ErrorCode"), u"70");
        EXPECT_FALSE(MetaHas(run.sides[1].lastMeta, u"ErrorCode"));
        enginePage += 2;
    }
}

/* After a multifeed let pass, the unit was given back; a caller that reads to the job's end
 * gets it taken again before the next page. */
TEST_F(ReadFaultTest, TheJobAfterAPassedMultifeedTakesTheUnitAgainForACallerReadingToItsEnd)
{
    LoadPassedMultifeed();
    // Reads the doubled page to its page end.
    const ReadRun first = ReadUntil(LLD_BOUNDARY_PAGE);
    ASSERT_EQ(first.result, 0u);
    ASSERT_EQ(first.pieces.back().boundary, LLD_BOUNDARY_PAGE);
    // Cleared so Reserves() sees only the commands of the rest of the job.
    bed_.engine().clearCommandLog();
    const ReadRun rest = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(rest.result, 0u);
    ASSERT_FALSE(Reserves().empty());
    // The unit is taken again with control 2.
    EXPECT_EQ(Reserves().front(), 2u) << bed_.engine().commandLogText();
    ASSERT_EQ(rest.sides.size(), 1u);
    EXPECT_TRUE(rest.sides[0].bytes == ExpectedSide(2, false, 20));
}

/* The engine keeps a multifed page let pass until it is read to its end: a job that ends
 * before aborts it, and the next job starts with the next sheet. */
TEST_F(ReadFaultTest, AJobEndedBeforeAPassedMultifeedIsReadToItsEndAbortsThePage)
{
    // Each case ends the job in its own way while the doubled page is still open past its
    // multifeed.
    struct Case {
        const char *name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"unlock while scanning",
         [this] {
             // Unlocks, then locks again with a wait of 0.
             EXPECT_EQ(driver_->UnlockScanner(), 0u);
             EXPECT_EQ(LockWithWait(*driver_, 0), 0u);
         }},
        {"cancel while scanning", [this] { EXPECT_EQ(driver_->CancelOperation(), 0u); }},
        {"a failed READ",
         [this] {
             sim::InjectionRule rule;
             rule.opcode = sim::opcode::kReadNew;
             // With the log cleared just before, the rule fails an image READ of the open page
             // with a no-scan check condition.
             rule.occurrence = 1;
             rule.action.kind = sim::Action::Kind::Check;
             rule.action.sense = sim::senses::noScan();
             bed_.engine().addRule(rule);
             EXPECT_NE(ReadOnce(850 * 10).result, 0u);
         }},
        {"a new job",
         [this] {
             // Sets the driver's state as after a job's end, so the next read starts a new job
             // without reading the page to its end.
             driver_->m_ulStatus = LLD_STATUS_LOCKED;
             driver_->m_ulJobState = LLD_BOUNDARY_JOB;
         }},
    };
    uint32_t enginePage = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadPassedMultifeed();
        // Cleared so the ledger holds only this pass's two sheets.
        bed_.engine().editState([](sim::ScannerState &state) { state.ledger.clear(); });
        lastBoundary_ = LLD_BOUNDARY_JOB;
        ASSERT_EQ(ReadOnce(850 * 10).result, 0u);
        ASSERT_EQ(ReadOnce(850 * 10).result, 0u) << "the piece up to the multifeed";
        // The driver holds the multifeed as a waiting error for the page.
        ASSERT_EQ(driver_->m_Job.m_errDFDErrWait, ULONG {SR_ERR_DFD_MULTIFEED});
        bed_.engine().clearCommandLog();
        c.end();
        lastBoundary_ = LLD_BOUNDARY_JOB;
        const ReadRun next = ReadUntil(LLD_BOUNDARY_JOB);
        const std::vector<uint8_t> releases = Releases();
        // A release with control 1 must be somewhere in the log.
        EXPECT_NE(std::find(releases.begin(), releases.end(), 1u), releases.end())
            << bed_.engine().commandLogText();
        const std::vector<sim::SheetRecord> ledger = bed_.engine().state().ledger;
        ASSERT_EQ(ledger.size(), 2u);
        // The doubled sheet was dropped, and the second was scanned by the next job.
        EXPECT_EQ(ledger[0].fate, sim::SheetFate::Dropped);
        EXPECT_EQ(ledger[1].fate, sim::SheetFate::Scanned);
        ASSERT_EQ(next.result, 0u);
        ASSERT_EQ(next.sides.size(), 1u);
        // enginePage + 1 is the second sheet of this pass.
        EXPECT_TRUE(next.sides[0].bytes == ExpectedSide(enginePage + 1, false, 20))
            << "the next job's first page is the next sheet";
        enginePage += 2;
    }
}

TEST_F(ReadFaultTest, AMultifeedLetPassBeforeAnEmptyFeederEndsWith69)
{
    // The multifeed is let pass on a single sheet with nothing behind it.
    Set(1).window.set(WD::MFDenable, kStopAndContinue);
    Set(1).window.set(WD::PagesPerJob, BYTE {0});
    sim::Sheet doubled = Lines(40);
    doubled.multifeedAtLine = 39;
    bed_.engine().loadSheets({doubled});
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    // The run ends with LLD_ERR_END_OF_JOB at a JOB end and leaves the scanner locked.
    EXPECT_EQ(run.result, DWORD {LLD_ERR_END_OF_JOB});
    EXPECT_EQ(run.pieces.back().boundary, LLD_BOUNDARY_JOB);
    EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});
}

TEST_F(ReadFaultTest, FailuresOnAPageEndTheJob)
{
    struct Case {
        const char *name;
        bool multifeed;
        DWORD result;
    };
    const Case cases[] = {
        {"jam", false, SR_ERR_ITEM_JAMMED},
        {"multifeed not let pass", true, SR_ERR_MULTIFEED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // MFDenable 0: the multifeed case is not let pass.
        Set(1).window.set(WD::MFDenable, BYTE {0});
        sim::Sheet sheet = Lines(40);
        (c.multifeed ? sheet.multifeedAtLine : sheet.jamAtLine) = 12;
        bed_.engine().loadSheets({sheet, Lines(20)});
        bed_.engine().clearCommandLog();
        lastBoundary_ = LLD_BOUNDARY_JOB;
        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, 850 * 4);
        // Either the case's code or SR_ERR_PAPER_JAM is accepted.
        EXPECT_TRUE(run.result == c.result || run.result == SR_ERR_PAPER_JAM) << run.result;
        EXPECT_EQ(run.pieces.back().boundary, LLD_BOUNDARY_JOB);
        EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});
        EXPECT_FALSE(Releases().empty());
        EXPECT_EQ(Releases().front(), 0u) << "the page is released first";
        // Puts the engine back to ready and empties the feeder for the next pass.
        bed_.engine().setCondition(sim::Condition::Ready, true);
        bed_.engine().loadSheets({});
    }
}

/* The jam is the next sheet's own: the read that delivers the page does not fail by it. */
TEST_F(ReadFaultTest, AJamBeforeTheNextPageComesWithTheNextCall)
{
    auto sink = CaptureScanErrors();
    sim::Sheet stuck = Lines(20);
    stuck.jamBeforeFeed = true;
    bed_.engine().loadSheets({Lines(20), stuck});
    const ReadRun first = ReadUntil(LLD_BOUNDARY_PAGE);
    ASSERT_EQ(first.result, 0u);
    EXPECT_EQ(first.pieces.back().boundary, LLD_BOUNDARY_PAGE);
    EXPECT_TRUE(first.sides[0].bytes == ExpectedSide(1, false, 20)) << "page 1 arrives whole";
    const std::vector<std::u16string> lines = ErrorLines(*sink);
    // Before the next call, the jam is not logged as a failed preparation.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), u"Read failed because PrepareScan() failed"),
              lines.end());
    const Piece next = ReadOnce(kReadLargeBlock);
    // The next call brings the jam and ends the job.
    EXPECT_NE(next.result, 0u);
    EXPECT_EQ(next.boundary, LLD_BOUNDARY_JOB);
}

/* A preparation of the next page that the engine refuses waits for the next call, and is
 * logged as the read's failure: the sheet did not cause it. */
TEST_F(ReadFaultTest, ARefusedPreparationOfTheNextPageIsLoggedAndComesWithTheNextCall)
{
    auto sink = CaptureScanErrors();
    bed_.engine().loadSheets({Lines(20), Lines(20)});
    // Fails the second calibration READ, the one for the next page, with an invalid-CDB-field
    // check condition.
    bed_.failCommand(sim::opcode::kReadNew, sim::dtc::kCalibration, sim::senses::invalidCdbField(),
                     2 /* the next page's calibration format */);
    const ReadRun first = ReadUntil(LLD_BOUNDARY_PAGE);
    ASSERT_EQ(first.result, 0u);
    EXPECT_EQ(first.pieces.back().boundary, LLD_BOUNDARY_PAGE);
    EXPECT_TRUE(first.sides[0].bytes == ExpectedSide(1, false, 20)) << "page 1 arrives whole";
    const std::vector<std::u16string> lines = ErrorLines(*sink);
    // This time the refusal is logged as a failed preparation, though page 1 still arrived whole.
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Read failed because PrepareScan() failed"),
              lines.end());
    const Piece next = ReadOnce(kReadLargeBlock);
    EXPECT_NE(next.result, 0u);
    EXPECT_EQ(next.boundary, LLD_BOUNDARY_JOB);
}

// Scripted media checks: a time-out or lamp error after a page's last piece is held and returned
// by the next call. No document and an ADF cable error count as an empty feeder and end the job
// with the page.
TEST_F(ReadFaultTest, NextPageCheckErrorsWaitForTheNextCall)
{
    struct Case {
        const char *name;
        DWORD check;
        DWORD next; /* 0: the job ended with the page */
    };
    const Case cases[] = {
        {"time-out", LLD_ERR_TIMEOUT, LLD_ERR_TIMEOUT},
        {"lamp", LLD_ERR_LAMP_WARMING, LLD_ERR_LAMP_WARMING},
        {"no document is an empty feeder", SR_ERR_NO_DOCUMENT, 0},
        {"no status is an empty feeder", SR_ERR_ADF_CABLE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bed_.engine().loadSheets({Lines(20), Lines(20)});
        lastBoundary_ = LLD_BOUNDARY_JOB;
        // A result of 0 makes the check after the first piece succeed.
        driver_->scriptMediaCheck(0);
        const Piece first = ReadOnce(850 * 10);
        ASSERT_EQ(first.result, 0u);
        // The check after the page's last piece returns this case's result.
        driver_->scriptMediaCheck(c.check);
        const Piece last = ReadOnce(850 * 10);
        ASSERT_EQ(last.result, 0u) << "the page's last piece is delivered";
        EXPECT_EQ(last.data.size(), 850u * 10);
        // Reset so the next call's check succeeds and only the held error shows.
        driver_->scriptMediaCheck(0);
        if (c.next == 0) {
            EXPECT_EQ(last.boundary, LLD_BOUNDARY_JOB);
        } else {
            EXPECT_EQ(last.boundary, LLD_BOUNDARY_PAGE);
            const Piece next = ReadOnce(kReadLargeBlock);
            EXPECT_EQ(next.result, c.next);
            EXPECT_EQ(next.boundary, LLD_BOUNDARY_JOB);
        }
        bed_.engine().loadSheets({});
        // Empties the feeder and resets the status for the next pass.
        driver_->m_ulStatus = LLD_STATUS_LOCKED;
    }
}

TEST_F(ReadFaultTest, AFailedReleaseAtTheJobsEndKeepsTheLastPiece)
{
    bed_.engine().loadSheets({Lines(20)});
    sim::InjectionRule rule;
    rule.opcode = kReleaseUnit;
    // The second release is the one at the job's end.
    rule.occurrence = 2; /* after the page's RELEASE 0 */
    rule.action.kind = sim::Action::Kind::Check;
    rule.action.sense = sim::senses::noScan();
    bed_.engine().addRule(rule);
    auto sink = CaptureScanErrors();
    // One large block reads the whole 20-line page in a single piece.
    const Piece piece = ReadOnce(kReadLargeBlock);
    EXPECT_EQ(piece.result, 0u);
    EXPECT_EQ(piece.boundary, LLD_BOUNDARY_JOB);
    EXPECT_TRUE(piece.data == ExpectedSide(1, false, 20));
    // The last piece still carries data and metadata, although its release failed.
    EXPECT_FALSE(piece.meta.empty());
    const auto lines = ErrorLines(*sink);
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Read failed because ReleaseUnit() failed"),
              lines.end());
}

TEST_F(ReadFaultTest, AFailedReleaseAtAPagesEndDeliversThePageAndTheNextCallEndsTheJob)
{
    bed_.engine().loadSheets({Lines(20), Lines(20)});
    sim::InjectionRule rule;
    rule.opcode = kReleaseUnit;
    // The first release is the page's, with control 0.
    rule.occurrence = 1; /* the page's RELEASE 0 */
    rule.action.kind = sim::Action::Kind::Check;
    rule.action.sense = sim::senses::noScan();
    bed_.engine().addRule(rule);
    const Piece last = ReadOnce(kReadLargeBlock);
    EXPECT_EQ(last.result, 0u);
    EXPECT_EQ(last.boundary, LLD_BOUNDARY_PAGE);
    EXPECT_TRUE(last.data == ExpectedSide(1, false, 20)) << "the page read is delivered";
    // With the page's release failed, the next sheet stays in the feeder.
    EXPECT_EQ(bed_.engine().sheetsInFeeder(), 1u) << "no next sheet is fed";

    const Piece next = ReadOnce(kReadLargeBlock);
    // The next call fails, ends the job and leaves the scanner locked.
    EXPECT_NE(next.result, 0u);
    EXPECT_EQ(next.boundary, LLD_BOUNDARY_JOB);
    EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});
    // A new job scans the remaining sheet, page 2.
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(run.result, 0u);
    ASSERT_EQ(run.sides.size(), 1u);
    EXPECT_TRUE(run.sides[0].bytes == ExpectedSide(2, false, 20));
}

// An exception from the media check must not leave ReadOnce; it becomes LLD_ERR_UNEXPECTED at a
// JOB end, and the next job still scans.
TEST_F(ReadFaultTest, AnExceptionEndsTheJobAsAnErrorDoes)
{
    bed_.engine().loadSheets({Lines(20), Lines(20)});
    ASSERT_EQ(ReadOnce(850 * 10).result, 0u);
    driver_->throwOnMediaCheck(true); /* the check after the page's last piece */
    Piece last;
    EXPECT_NO_THROW(last = ReadOnce(850 * 10));
    // Turned off before the checks, so the next job's media checks do not throw.
    driver_->throwOnMediaCheck(false);
    EXPECT_EQ(last.result, DWORD {LLD_ERR_UNEXPECTED});
    EXPECT_EQ(last.boundary, LLD_BOUNDARY_JOB);
    EXPECT_EQ(driver_->m_ulJobState, ULONG {LLD_BOUNDARY_JOB});
    EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});
    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    EXPECT_EQ(run.result, 0u) << "the next job scans";
}

/* The page's last piece releases the page and feeds the next sheet; a failure after that
 * gives the fed sheet back and says so, instead of the next job dropping it unseen. */
TEST_F(ReadFaultTest, AFailureAfterTheNextPageWasFedReleasesItsSheet)
{
    bed_.engine().loadSheets({Lines(20), Lines(20), Lines(20)});
    ASSERT_EQ(ReadOnce(850 * 10).result, 0u);
    // Making the last piece's metadata fail causes the failure after the next sheet was fed.
    driver_->failMetaData(true);
    auto sink = CaptureScanErrors();
    const Piece last = ReadOnce(850 * 10);
    driver_->failMetaData(false);
    EXPECT_EQ(last.result, DWORD {LLD_ERR_UNEXPECTED});
    EXPECT_EQ(last.boundary, LLD_BOUNDARY_JOB);
    EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED});
    EXPECT_FALSE(PageOpen()) << bed_.engine().commandLogText();
    const std::vector<sim::SheetRecord> ledger = bed_.engine().state().ledger;
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger[0].fate, sim::SheetFate::Scanned);
    // The second sheet is Cut; the third sheet remains for the next job.
    EXPECT_EQ(ledger[1].fate, sim::SheetFate::Cut) << "given back by the failure";
    const auto lines = ErrorLines(*sink);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  u"Read failed after the next page was fed: its sheet is released unscanned"),
        lines.end());

    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB);
    ASSERT_EQ(run.result, 0u);
    ASSERT_EQ(run.sides.size(), 1u);
    // The next job scans the third sheet, engine page 3.
    EXPECT_TRUE(run.sides[0].bytes == ExpectedSide(3, false, 20));
}

// With an engine-supplied header, the first READ of 1024 bytes gets LLD_ERR_BUFFER_TOO_SMALL with
// the job still at DATA. The read to the job's end needs one retry, and only one SetWindow is
// sent.
TEST_F(ReadFaultTest, AnEngineHeaderAsksForALargerBlockOnceAndTheJobGoesOn)
{
    SetInquiry(RecordField<BYTE> {164},
               static_cast<BYTE>(g_InquiryCopy.get(RecordField<BYTE> {164}) | 0x02));
    bed_.engine().editState([](sim::ScannerState &state) { state.inquiry.at(96) |= 0x01; });
    SetJob({true, false, kGray, 100, 80});
    Set(1).window.set(WD::CompressArg, BYTE {0});
    Set(1).window.set(WD::LineNum, WORD {32});
    bed_.engine().loadSheets({sim::Sheet {}});

    // The job is prepared, but no image data is returned and no metadata goes with the refusal.
    const Piece first = ReadOnce(1024);
    EXPECT_EQ(first.result, DWORD {LLD_ERR_BUFFER_TOO_SMALL});
    EXPECT_EQ(first.boundary, LLD_BOUNDARY_DATA) << "the job is prepared: the caller goes on";
    EXPECT_EQ(driver_->m_ulStatus, ULONG {LLD_STATUS_LOCKED}) << "nothing was read yet";
    EXPECT_TRUE(first.meta.empty());

    const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, 1024);
    ASSERT_EQ(run.result, 0u);
    EXPECT_EQ(run.retries, 1) << "the side's first piece still needs the larger block";
    EXPECT_EQ(Count(kSetWindow), 1u) << "the retry does not prepare the job again";
    ASSERT_EQ(run.sides.size(), 1u);
    const std::vector<uint8_t> &file = run.sides[0].bytes;
    ASSERT_GE(file.size(), 4u);
    // The file ends with one JPEG end-of-image marker, FF D9.
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9) << "the engine's own end, no second one";
    const auto image = framing_test::Decode(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height, 32u);
    // The APP1 segment holds the Exif data whose make and model are checked.
    const auto app1 = framing_test::SegmentPayload(file, 0xE1);
    ASSERT_TRUE(app1);
    // The expected make and model come from the device key's friendly name.
    const ExifNames names
        = ExifNamesFromFriendlyName(CZBRBaseLLD::FindDeviceKey(u"FriendlyName", bed_.path()));
    const framing_test::ExifRead read = framing_test::ReadExifNames(*app1);
    EXPECT_EQ(read.make, names.make);
    EXPECT_EQ(read.model, names.model);
}

// Each image read must signal the service's wakeup event.
TEST_F(ReadFaultTest, EveryImageReadWakesTheService)
{
    bed_.engine().loadSheets({Lines(20)});
    platform::UniqueKernelHandle wakeup = openWakeupEvent(bed_);
    ASSERT_TRUE(wakeup);
    for (int piece = 0; piece < 3; ++piece) {
        SCOPED_TRACE(piece);
        // Takes any signal already pending, so the check after the read sees only this read's
        // signal.
        takeEvent(wakeup.get());
        ASSERT_EQ(ReadOnce(850 * 5).result, 0u);
        EXPECT_TRUE(takeEvent(wakeup.get()));
    }
}

} // namespace
} // namespace scanlld::test
