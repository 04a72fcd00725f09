/*
 * Scan preparation against the simulated engine: the commands of a first and a further page,
 * the JPEG tables as sent, the background scan and its levels, the feeder and flatbed
 * choices, the lamp, the duplex transfer modes, pad mode and every failing command with its
 * text and code.
 */
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "scanlld/driver/tests/scan/scan_fixture.h"
#include "scanlld/result/LLDError.h"
#include "sim/engine/sense.h"

namespace scanlld::test {
namespace {

namespace op = sim::opcode;
namespace dtc = sim::dtc;

/* A command of the log: opcode, data type, and for RESERVE and RELEASE UNIT their control. */
using Step = std::tuple<uint8_t, uint16_t, int>;

// Each Step is compared with what Steps() rebuilds from the engine's log. The third member is -1
// for every command except RESERVE and RELEASE UNIT, whose control byte is taken from cdb[11].
// Control 2 marks the job-wide reservation and release, and control 0 marks the per-page ones.
const Step kReady {op::kRequestSenseNew, 0, -1};
const Step kMedia {op::kMediaCheckNew, 0, -1};
const Step kLamp {op::kReadNew, dtc::kLamp, -1};
const Step kReserveJob {op::kReserveUnitNew, 0, 2};
const Step kReservePage {op::kReserveUnitNew, 0, 0};
const Step kReleasePage {op::kReleaseUnitNew, 0, 0};
const Step kReleaseJob {op::kReleaseUnitNew, 0, 2};
const Step kReset {op::kResetNew, 0, -1};
const Step kWindow {op::kSetWindowNew, 0, -1};
const Step kQTables {op::kSendNew, dtc::kJpegQTables, -1};
const Step kTransferMode {op::kReadNew, dtc::kDuplexTransferMode, -1};
const Step kCalibrationFormat {op::kReadNew, dtc::kCalibration, -1};
const Step kMatrix {op::kSendNew, dtc::kMatrix, -1};
const Step kGamma {op::kSendNew, dtc::kGamma, -1};
const Step kTail {op::kSendNew, dtc::kTruncTail, -1};
const Step kHead {op::kSendNew, dtc::kTruncHead, -1};
const Step kImage {op::kReadNew, dtc::kImage, -1};
const Step kRaster {op::kReadNew, dtc::kBackgroundRaster, -1};
const Step kImageProcessing {op::kSendNew, dtc::kImageProcessing, -1};

/* The one-line background scan. */
const std::vector<Step> kBackgroundScan {
    kWindow, kCalibrationFormat, kMatrix, kGamma, kGamma,
    kGamma,  kReservePage,       kImage,  kImage, kReleasePage};

// Joins the parts in the order given, so an expected sequence can be written as prefix, shared
// block and suffix. An empty list gives an empty vector.
std::vector<Step> Concat(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Builds the text printed when a sequence comparison fails. Each step becomes opcode/type/control
// followed by a space, so a step (0x1B, 0x05, -1) prints as "1B/05/-1 ".
std::string Describe(const std::vector<Step> &steps)
{
    std::string text;
    for (const auto &[opcode, type, control] : steps) {
        char one[32];
        // The members are promoted to int. The 16-bit type prints with at least two hex digits,
        // and four when it needs them. The longest possible entry is about 20 characters, which
        // fits the 32-byte buffer.
        std::snprintf(one, sizeof one, "%02X/%02X/%d ", opcode, type, control);
        text += one;
    }
    return text;
}

class PrepareTest : public ScanTest
{
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        /* Known abilities: colour matrix and truncation lengths, nothing else. */
        SetInquiry(SorrelInq::AbilityEx1, 0);
        // The values 0x10 and 0x04 are the ability bits that the existing comment above counts as
        // known. Tests that need other abilities overwrite these bytes before calling Prepare.
        SetInquiry(SorrelInq::AbilityEx3, 0x10);
        SetInquiry(SorrelInq::AbilityEx5, 0x04);
        SetInquiry(SorrelInq::AbilityEx6, 0);
        // Clears inquiry bytes 160 to 163. ImageProcessingBlock later sets byte 162 to 1, which is
        // the only case here where an image-processing block is sent.
        for (size_t at = 160; at < 164; ++at)
            SetInquiry(RecordField<BYTE> {at}, 0);
        // Pairs the feeder with a flatbed and makes the first set the only valid one. The fallback
        // and tray tests below depend on these defaults and change them locally.
        Settings().m_bAdfWithFlatbed = true;
        Settings().m_bSecondSetValid = false;
        Settings().m_bThirdSetValid = false;
        // Both background levels default to 0xE0. EngineBackgroundLines expects these values when
        // the engine delivers the lines itself.
        ServeBackground(0xE0, 0xE0);
    }

    // Rebuilds the engine's command log as Steps. Only reservations and releases carry a control
    // value, so other commands compare equal whatever else their CDB holds.
    std::vector<Step> Steps() const
    {
        std::vector<Step> steps;
        for (const sim::CommandRecord &record : bed_.engine().commandLog()) {
            const bool unit
                = record.opcode == op::kReserveUnitNew || record.opcode == op::kReleaseUnitNew;
            steps.emplace_back(record.opcode, record.dataType, unit ? record.cdb[11] : -1);
        }
        return steps;
    }

    /* The driver in the middle of a job: the first page was fed and read. */
    void BetweenPages()
    {
        // Makes the next Prepare behave like the start of a second page: the job state is at the
        // page boundary and one page counts as fed. Clearing the log leaves only that Prepare's
        // commands for Steps().
        driver_->m_ulJobState = LLD_BOUNDARY_PAGE;
        driver_->m_Job.m_ulPagesFed = 1;
        bed_.engine().clearCommandLog();
    }
};

TEST_F(PrepareTest, FirstPageOfAJob)
{
    // The first page checks readiness, media and lamp, and reserves the unit for the job. It then
    // scans the background, because nothing is known of it yet. After that come the page's window,
    // transfer mode, calibration format, matrix, three gamma tables, both truncation lengths, the
    // matrix a second time and the page reservation.
    ASSERT_EQ(Prepare(), 0u);
    const std::vector<Step> expected
        = Concat({{kReady, kMedia, kLamp, kReserveJob},
                  kBackgroundScan,
                  {kWindow, kTransferMode, kCalibrationFormat, kMatrix, kGamma, kGamma, kGamma,
                   kTail, kHead, kMatrix, kReservePage}});
    EXPECT_EQ(Steps(), expected) << Describe(Steps());
    // After a media check that found paper, media_ holds 0x01. EmptyFeeder expects 0 in the same
    // place.
    EXPECT_EQ(media_, 0x01);
    EXPECT_TRUE(driver_->m_Job.m_bUnitReserved);
    EXPECT_EQ(driver_->m_ulJobState, LLD_JOB_STATE_ENDED);
}

TEST_F(PrepareTest, FurtherPages)
{
    struct Case {
        const char *name;
        // The abilityEx1 value 0x02 keeps the window from one page to the next. With 0, the window
        // and the transfer mode are sent again. A non-zero recovery value in m_errDFDErrWait skips
        // the unit-ready check and repeats the full page setup.
        BYTE abilityEx1;
        ULONG recovery;
        std::vector<Step> expected;
    } cases[] = {
        {"window per job", 0x02, 0, {kReady, kMedia, kCalibrationFormat, kMatrix, kReservePage}},
        {"window per page",
         0,
         0,
         {kReady, kMedia, kWindow, kTransferMode, kCalibrationFormat, kMatrix, kReservePage}},
        {"after a multifeed",
         0x02,
         70,
         {kMedia, kWindow, kTransferMode, kCalibrationFormat, kMatrix, kGamma, kGamma, kGamma,
          kTail, kHead, kMatrix, kReservePage}},
    };
    // This first Prepare sets up the job and its background, so the cases below log only what a
    // further page adds.
    ASSERT_EQ(Prepare(), 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetInquiry(SorrelInq::AbilityEx1, c.abilityEx1);
        BetweenPages();
        // The case sets the recovery value after BetweenPages, and Prepare must then clear it to
        // 0, as checked after the call.
        driver_->m_Job.m_errDFDErrWait = c.recovery;
        EXPECT_EQ(Prepare(), 0u);
        EXPECT_EQ(Steps(), c.expected) << Describe(Steps());
        EXPECT_EQ(driver_->m_Job.m_errDFDErrWait, 0u);
        // A further page leaves the state at the page boundary, whereas the first page ends at
        // LLD_JOB_STATE_ENDED.
        EXPECT_EQ(driver_->m_ulJobState, LLD_BOUNDARY_PAGE);
    }
}

TEST_F(PrepareTest, JpegTablesAsSent)
{
    struct Case {
        BYTE quality;
        BYTE luminance0, luminance53, chrominance0, chrominance63;
    } cases[] = {
        {80, 6, 48, 7, 40}, /* scale 40 */
        {24, 33, 252, 35, 206}, /* scale 208 */
        {100, 1, 1, 1, 1}, /* scale 0: never below 1 */
        {0, 255, 255, 255, 255}, /* taken as 1: scale 5000 */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quality);
        JobSettings jpeg;
        // The job asks for quality 80, but the set's window then overrides it with the case's
        // quality. The tables must therefore come from the window value.
        jpeg.jpegQuality = 80;
        SetJob(jpeg);
        Set(1).window.set(WD::JPEGQuality, c.quality);
        // Returning the state to ended makes each Prepare start a new job, so the tables are sent
        // exactly once per case.
        driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
        bed_.engine().clearCommandLog();
        ASSERT_EQ(Prepare(), 0u);
        EXPECT_EQ(CountOf({op::kSendNew, dtc::kJpegQTables}), 1u);
        const std::vector<uint8_t> sent = SentBlock(dtc::kJpegQTables);
        // The block is two 64-byte tables, luminance first and chrominance at offsets 64 to 127.
        ASSERT_EQ(sent.size(), 128u);
        EXPECT_EQ(sent[0], c.luminance0);
        EXPECT_EQ(sent[53], c.luminance53);
        EXPECT_EQ(sent[64], c.chrominance0);
        EXPECT_EQ(sent[127], c.chrominance63);

        const BYTE *luminance = nullptr;
        const BYTE *chrominance = nullptr;
        // Both getters report 64 entries and must hand out the same bytes that were sent.
        EXPECT_EQ(driver_->GetLuminanceQuantizationTable(&luminance), 64u);
        EXPECT_EQ(driver_->GetChrominanceQuantizationTable(&chrominance), 64u);
        EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 64, luminance));
        EXPECT_TRUE(std::equal(sent.begin() + 64, sent.end(), chrominance));
        /* the engine is told to use the tables it was sent; the settings keep the quality */
        EXPECT_EQ(bed_.engine().window().at(47), 0x80);
        // Even quality 0, which is computed as if it were 1, is left unchanged in the set's
        // window.
        EXPECT_EQ(Set(1).window.get(WD::JPEGQuality), c.quality);
    }
}

TEST_F(PrepareTest, BackgroundIsScannedOnlyWhenItsKeyChanges)
{
    JobSettings duplex;
    duplex.duplex = true;
    SetJob(duplex);
    // Front and back are given different levels, so the checks below can tell which read filled
    // which side.
    ServeBackground(0x40, 0x90);
    ASSERT_EQ(Prepare(), 0u);
    // A duplex background scan reads image data twice, front then back.
    EXPECT_EQ(CountOf({op::kReadNew, dtc::kImage}), 2u);
    /* 8.5 inches of feeder at 100 dpi: 850 pixels, 848 in whole granules, both sides */
    EXPECT_EQ(driver_->m_dwBackgroundSize, 2 * 848u);
    EXPECT_EQ(driver_->m_Job.m_abyFrontLevel[0], 0x40);
    EXPECT_EQ(driver_->m_Job.m_abyBackLevel[0], 0x90);

    struct Case {
        const char *change;
        WORD resolution;
        BYTE extraCaps;
        bool scans;
    } cases[] = {
        {"nothing (next job)", 100, 0, false}, {"a capability outside the key", 100, 0x01, false},
        {"the resolution", 150, 0, true},      {"the resolution back", 100, 0, true},
        {"capability bit 7", 100, 0x80, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        duplex.resolution = c.resolution;
        SetJob(duplex);
        // Bit 0x10 stays set in every case. Only the extra bit changes, and bit 0x01 lies outside
        // the key while bit 0x80 is inside it.
        Set(1).window.set(WD::SetCapEx1, static_cast<BYTE>(0x10 | c.extraCaps));
        driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
        bed_.engine().clearCommandLog();
        ASSERT_EQ(Prepare(), 0u);
        EXPECT_EQ(CountOf({op::kReadNew, dtc::kImage}), c.scans ? 2u : 0u);
    }
}

TEST_F(PrepareTest, EngineBackgroundLines)
{
    /* The engine delivers its background itself: one line per side, read as a raster. */
    SetInquiry(SorrelInq::AbilityEx6, 0x02);
    JobSettings duplex;
    duplex.duplex = true;
    SetJob(duplex);
    ASSERT_EQ(Prepare(), 0u);
    EXPECT_EQ(CountOf({op::kReadNew, dtc::kImage}), 0u);
    EXPECT_EQ(CountOf({op::kReadNew, dtc::kBackgroundRaster}), 1u);
    // Lines from the engine keep all 850 pixels per side, without the rounding to 848 seen when
    // the driver scans the background itself.
    EXPECT_EQ(driver_->m_dwBackgroundSize, 2 * 850u);
    EXPECT_EQ(driver_->m_Job.m_abyFrontLevel[0], 0xE0);
    EXPECT_EQ(driver_->m_Job.m_abyBackLevel[0], 0xE0);
    /* the window asks for the background line */
    EXPECT_EQ(bed_.engine().window().at(59), 1);
}

TEST_F(PrepareTest, EmptyFeeder)
{
    auto sink = CaptureScanErrors();
    // With no paper, Prepare must stop before any window is sent. It must also reset the fed-page
    // count from 3 to 0 and clear media_.
    bed_.engine().editState([](sim::ScannerState &state) { state.paper = false; });
    driver_->m_Job.m_ulPagesFed = 3;
    EXPECT_EQ(Prepare(), DWORD {SR_ERR_NO_DOCUMENT});
    EXPECT_EQ(driver_->m_Job.m_ulPagesFed, 0u);
    EXPECT_EQ(media_, 0);
    EXPECT_EQ(ErrorLines(*sink),
              std::vector<std::u16string> {u"PrepareScan failed because ADF is empty"});
    EXPECT_EQ(CountOf({op::kSetWindowNew, 0}), 0u);
}

TEST_F(PrepareTest, MediaCheckWithoutStatusIsAnEmptyFeeder)
{
    // A media check that ends with SR_ERR_ADF_CABLE is reported as an empty feeder. Other errors
    // such as a jam pass through unchanged.
    driver_->scriptMediaCheck(SR_ERR_ADF_CABLE);
    EXPECT_EQ(Prepare(), DWORD {SR_ERR_NO_DOCUMENT});
    EXPECT_EQ(media_, 0);

    driver_->scriptMediaCheck(SR_ERR_ITEM_JAMMED);
    EXPECT_EQ(Prepare(), DWORD {SR_ERR_ITEM_JAMMED});
}

TEST_F(PrepareTest, EmptyFeederFallsBackToTheFlatbed)
{
    JobSettings flatbed;
    flatbed.feeder = false;
    flatbed.resolution = 200;
    // The flatbed settings go into set 2 at 200 dpi, and marking that set valid enables the
    // fallback.
    SetJob(flatbed, 2);
    Settings().m_bSecondSetValid = true;
    bed_.engine().editState([](sim::ScannerState &state) { state.paper = false; });

    ASSERT_EQ(Prepare(), 0u);
    EXPECT_TRUE(Settings().m_bSecondSetSelected);
    EXPECT_FALSE(Settings().m_bThirdSetSelected);
    /* the flatbed's window was sent: no feeder code, its resolution */
    const std::vector<uint8_t> window = bed_.engine().window();
    // Window bytes 43-44 and 23-24 are read as big-endian 16-bit values: the feeder code is zero
    // and the resolution is 200.
    EXPECT_EQ(window.at(43) << 8 | window.at(44), 0);
    EXPECT_EQ(window.at(23) << 8 | window.at(24), 200);

    /* with a third set, the third is the flatbed */
    SetJob(flatbed, 3);
    // With the second and third sets both valid, the fallback takes the third.
    Settings().m_bThirdSetValid = true;
    driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
    ASSERT_EQ(Prepare(), 0u);
    EXPECT_TRUE(Settings().m_bThirdSetSelected);
    EXPECT_FALSE(Settings().m_bSecondSetSelected);

    /* without a second set there is nothing to fall back to */
    Settings().m_bSecondSetValid = false;
    driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
    EXPECT_EQ(Prepare(), DWORD {SR_ERR_NO_DOCUMENT});
    /* nor between pages */
    Settings().m_bSecondSetValid = true;
    // At the page boundary there is no fallback even with the second set valid.
    driver_->m_ulJobState = LLD_BOUNDARY_PAGE;
    EXPECT_EQ(Prepare(), DWORD {SR_ERR_NO_DOCUMENT});
}

TEST_F(PrepareTest, PaperFlagsFromTheTrayBits)
{
    /* Without a feeder paired with a flatbed the tray bits name the paper source, on the first
     * page only; a flagged page is scanned as one page of one side. */
    struct Case {
        const char *name;
        // Tray bit 0x20 raises flag A and tray bit 0x10 raises flag B. Tray B also selects the
        // second set, but only when that set is valid, so the case's secondSelected value doubles
        // as the validity of set 2.
        uint8_t trayBits;
        ULONG pagesFed;
        bool flagA, flagB;
        bool secondSelected;
    } cases[] = {
        {"tray A", 0x20, 0, true, false, false},
        {"tray B, third set valid", 0x10, 0, false, true, true},
        {"no tray", 0x00, 0, false, false, false},
        {"tray A after a page", 0x20, 1, false, false, false},
    };
    Settings().m_bAdfWithFlatbed = false;
    Settings().m_bThirdSetValid = true;
    SetJob(JobSettings {}, 2);
    // The background is marked known so no background scan adds commands or alters the sets.
    BackgroundKnown();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings().m_bSecondSetValid = c.secondSelected;
        bed_.engine().editState([&](sim::ScannerState &state) { state.trayBits = c.trayBits; });
        // A non-zero fed count makes this count as a later page, where the tray bits are ignored.
        driver_->m_Job.m_ulPagesFed = c.pagesFed;
        driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
        ASSERT_EQ(Prepare(), 0u);
        EXPECT_EQ(driver_->m_Job.m_bPaperFlagA, c.flagA);
        EXPECT_EQ(driver_->m_Job.m_bPaperFlagB, c.flagB);
        EXPECT_EQ(Settings().m_bSecondSetSelected, c.secondSelected);
        const std::vector<uint8_t> window = bed_.engine().window();
        // Window bytes 57-58, read big-endian, hold 1 for a flagged page, which is scanned as one
        // page of one side.
        EXPECT_EQ(window.at(57) << 8 | window.at(58), c.flagA || c.flagB ? 1 : 0);
    }
}

TEST_F(PrepareTest, LampStatus)
{
    struct Case {
        uint8_t status;
        DWORD result;
        const char16_t *text;
    } cases[] = {
        {1, 0, nullptr},
        {0, LLD_ERR_LAMP_WARMING, u"PrepareScan failed because lamp is warming up"},
        {2, LLD_ERR_LAMP_WARMING, u"PrepareScan failed because lamp is warming up"},
        {3, SR_ERR_LAMP_FAILURE_2,
         u"PrepareScan failed because ReadLampStatus returned byStatus = 3"},
    };
    auto sink = CaptureScanErrors();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        sink->clear();
        // The status is copied into the handler by value, because the handler outlives this loop
        // iteration.
        const uint8_t status = c.status;
        bed_.engine().setHandler(op::kReadNew, dtc::kLamp,
                                 [status](const sim::Command &, std::span<const uint8_t>) {
                                     sim::Reply reply;
                                     // The lamp status is the fifth byte of the reply. 1 means
                                     // ready, 0 and 2 mean warming, and any other value fails and
                                     // is printed in the message.
                                     reply.data = {0, 0, 0, 0, status};
                                     return reply;
                                 });
        driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
        EXPECT_EQ(Prepare(), c.result);
        std::vector<std::u16string> expected;
        if (c.text)
            expected.push_back(c.text);
        EXPECT_EQ(ErrorLines(*sink), expected);
    }
}

TEST_F(PrepareTest, DuplexTransferModes)
{
    struct Case {
        uint8_t mode;
        uint16_t lines;
        bool interleaved;
        ULONG interleaveLines;
        bool alternate;
        bool switchOnMarker;
    } cases[] = {
        {0, 16, false, 1, true, false},  {7, 16, false, 1, true, false},
        {3, 16, true, 16, true, false},  {3, 0, true, 1, true, false},
        {5, 16, false, 1, false, false}, {6, 16, false, 1, true, true},
        {9, 16, false, 1, true, true}, /* unknown: only the line count is reset */
    };
    BackgroundKnown();
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Both the mode and the line count are set in the simulated state that the transfer-mode
        // read reports.
        bed_.engine().editState([&](sim::ScannerState &state) {
            state.duplexMode = c.mode;
            state.duplexLines = c.lines;
        });
        driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
        ASSERT_EQ(Prepare(), 0u);
        const ScanJob &job = driver_->m_Job;
        EXPECT_EQ(job.m_bInterleaved, c.interleaved);
        EXPECT_EQ(job.m_ulInterleaveLines, c.interleaveLines);
        EXPECT_EQ(job.m_bAlternateSides, c.alternate);
        EXPECT_EQ(job.m_bSwitchOnMarker, c.switchOnMarker);
    }
}

TEST_F(PrepareTest, PadModeIsArmedForRawJobsWithoutOverscan)
{
    struct Case {
        const char *name;
        BYTE jpegQuality;
        DWORD leading, trailing;
        bool padEnabled;
        bool armed;
    } cases[] = {
        {"raw, no overscan", 0, 0, 0, true, true},
        {"JPEG", 80, 0, 0, true, false},
        {"leading overscan", 0, 200, 0, true, false},
        {"trailing overscan", 0, 0, 200, true, false},
        {"a model without pad mode", 0, 0, 0, false, false},
    };
    // Pad mode is enabled by default, and each case then sets its own value.
    EXPECT_TRUE(driver_->m_bPadEnabled);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JobSettings job;
        job.jpegQuality = c.jpegQuality;
        SetJob(job);
        Set(1).overscanLeading = c.leading;
        Set(1).overscanTrailing = c.trailing;
        driver_->m_bPadEnabled = c.padEnabled;
        driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
        ASSERT_EQ(Prepare(), 0u);
        EXPECT_EQ(driver_->m_Job.m_bPadArmed, c.armed);
    }
}

TEST_F(PrepareTest, TruncationLengthsOfTheSelectedSet)
{
    // 0x12345 needs more than 16 bits, so only 0x2345 fits into the two length bytes.
    Set(1).overscanTrailing = 0x12345;
    Set(1).overscanLeading = 300;
    BackgroundKnown();
    ASSERT_EQ(Prepare(), 0u);
    const std::vector<uint8_t> tail = SentBlock(dtc::kTruncTail);
    const std::vector<uint8_t> head = SentBlock(dtc::kTruncHead);
    // Each truncation block is 6 bytes, with the length big-endian in bytes 2 and 3.
    ASSERT_EQ(tail.size(), 6u);
    ASSERT_EQ(head.size(), 6u);
    /* the tail length keeps its low 16 bits */
    EXPECT_EQ(tail[2] << 8 | tail[3], 0x2345);
    EXPECT_EQ(head[2] << 8 | head[3], 300);
}

TEST_F(PrepareTest, UnitReportsAMultifeed)
{
    /* The unit's multifeed passes and is the answer unless the unit was asked again. */
    struct Case {
        const char *name;
        bool feeder;
        // A feeder job sends a media check after the multifeed, which clears it. Setting m_wBgXRes
        // to 0 forces a background scan, which clears it as well. A flatbed job with a known
        // background asks nothing more and so returns SR_ERR_MULTIFEED.
        bool backgroundKnown;
        DWORD result;
    } cases[] = {
        {"nothing asked after it", false, true, SR_ERR_MULTIFEED},
        {"a media check after it", true, true, 0},
        {"a background scan after it", false, false, 0},
    };
    // The multifeed condition stays set in every case.
    bed_.engine().setCondition(sim::Condition::Multifeed, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JobSettings job;
        job.feeder = c.feeder;
        SetJob(job);
        if (c.backgroundKnown)
            BackgroundKnown();
        else
            driver_->m_Job.m_wBgXRes = 0;
        driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
        EXPECT_EQ(Prepare(), c.result);
    }
}

TEST_F(PrepareTest, TrayChangeRestartsTheJob)
{
    // The first job reserves the unit and scans the background at the default resolution.
    ASSERT_EQ(Prepare(), 0u);
    // New tray bits at the page boundary make Prepare reset the unit and release both the page and
    // the job reservation before starting again.
    bed_.engine().editState([](sim::ScannerState &state) { state.trayBits = 0x20; });
    JobSettings other;
    other.resolution = 150;
    SetJob(other);
    BetweenPages();
    ASSERT_EQ(Prepare(), 0u);
    const std::vector<Step> steps = Steps();
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(std::vector<Step>(steps.begin(), steps.begin() + 5),
              (std::vector<Step> {kReady, kMedia, kReset, kReleasePage, kReleaseJob}))
        << Describe(steps);
    /* then the job starts over: background, window and tables again */
    EXPECT_EQ(driver_->m_ulJobState, LLD_JOB_STATE_ENDED);
    // The resolution changed, so the background is scanned again: two image reads and three gamma
    // tables. The page's own three gamma tables bring the count to six.
    EXPECT_EQ(CountOf({op::kReadNew, dtc::kImage}), 2u);
    EXPECT_EQ(CountOf({op::kSendNew, dtc::kGamma}), 6u);
    EXPECT_FALSE(driver_->m_Job.m_bUnitReserved);
}

TEST_F(PrepareTest, FailingCommands)
{
    // This sense is the one that Prepare reports as SR_ERR_ITEM_JAMMED in every case below.
    const sim::Sense jam = sim::makeSense(3, 0x80, 0x01);
    struct Case {
        const char *name;
        uint8_t opcode;
        std::optional<uint16_t> dataType;
        // Occurrence counts the matching commands from the cleared log. Matrix 2 is the second
        // matrix of the page setup, and gamma 2 is the second of three tables. Reservation 2
        // follows the job reservation, and image reads 1 and 2 are the front and back of the
        // background.
        uint32_t occurrence;
        bool background; /* the background is scanned first */
        std::vector<std::u16string> texts;
    } cases[] = {
        {"media check",
         op::kMediaCheckNew,
         {},
         1,
         false,
         {u"PrepareScan failed because MediaCheck() failed"}},
        {"lamp status",
         op::kReadNew,
         dtc::kLamp,
         1,
         false,
         {u"PrepareScan failed because ReadLampStatus() failed"}},
        {"job reservation",
         op::kReserveUnitNew,
         {},
         1,
         false,
         {u"PrepareScan failed because ReserveUnit() failed"}},
        {"window",
         op::kSetWindowNew,
         {},
         1,
         false,
         {u"PrepareScan failed because SetWindow() failed"}},
        {"transfer mode",
         op::kReadNew,
         dtc::kDuplexTransferMode,
         1,
         false,
         {u"PrepareScan failed because ReadDuplexTransferMode() failed"}},
        {"calibration format",
         op::kReadNew,
         dtc::kCalibration,
         1,
         false,
         {u"PrepareScan failed because ReadCalibrationFormat() failed"}},
        {"matrix",
         op::kSendNew,
         dtc::kMatrix,
         1,
         false,
         {u"PrepareScan failed because SendMatrix() failed"}},
        {"matrix again",
         op::kSendNew,
         dtc::kMatrix,
         2,
         false,
         {u"PrepareScan failed because SendMatrix() failed"}},
        {"gamma",
         op::kSendNew,
         dtc::kGamma,
         2,
         false,
         {u"PrepareScan failed because SendGammaTables() failed"}},
        {"tail length",
         op::kSendNew,
         dtc::kTruncTail,
         1,
         false,
         {u"PrepareScan failed because SendTruncLen(false) failed"}},
        {"head length",
         op::kSendNew,
         dtc::kTruncHead,
         1,
         false,
         {u"PrepareScan failed because SendTruncLen(true) failed"}},
        {"page reservation",
         op::kReserveUnitNew,
         {},
         2,
         false,
         {u"PrepareScan failed because ReserveUnit() failed"}},
        {"background window",
         op::kSetWindowNew,
         {},
         1,
         true,
         {u"ReadBackground failed because SetWindow() failed",
          u"PrepareScan failed because ReadBackground() failed"}},
        {"background calibration format",
         op::kReadNew,
         dtc::kCalibration,
         1,
         true,
         {u"ReadBackground failed because ReadCalibrationFormat() failed",
          u"PrepareScan failed because ReadBackground() failed"}},
        {"background matrix",
         op::kSendNew,
         dtc::kMatrix,
         1,
         true,
         {u"ReadBackground failed because SendMatrix() failed",
          u"PrepareScan failed because ReadBackground() failed"}},
        {"background gamma",
         op::kSendNew,
         dtc::kGamma,
         3,
         true,
         {u"ReadBackground failed because SendGammaTables() failed",
          u"PrepareScan failed because ReadBackground() failed"}},
        {"background reservation",
         op::kReserveUnitNew,
         {},
         2,
         true,
         {u"ReadBackground failed because ReserveUnit() failed",
          u"PrepareScan failed because ReadBackground() failed"}},
        {"background front",
         op::kReadNew,
         dtc::kImage,
         1,
         true,
         {u"ReadBackground failed because ReadImageData() failed",
          u"PrepareScan failed because ReadBackground() failed"}},
        {"background back",
         op::kReadNew,
         dtc::kImage,
         2,
         true,
         {u"ReadBackground failed because back side ReadImageData() failed",
          u"PrepareScan failed because ReadBackground() failed"}},
        {"background release",
         op::kReleaseUnitNew,
         {},
         1,
         true,
         {u"ReadBackground failed because ReleaseUnit() failed",
          u"PrepareScan failed because ReadBackground() failed"}},
    };
    auto sink = CaptureScanErrors();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        bed_.engine().clearRules();
        driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
        // Clearing the reservation flag makes every case send the job reservation again, so the
        // occurrence counts stay the same.
        driver_->m_Job.m_bUnitReserved = 0;
        // A zero background resolution forces a background scan. BackgroundKnown skips it, so
        // failures are placed either in the background scan or in the page setup.
        if (c.background)
            driver_->m_Job.m_wBgXRes = 0;
        else
            BackgroundKnown();
        bed_.engine().clearCommandLog();
        bed_.failCommand(c.opcode, c.dataType, jam, c.occurrence);
        EXPECT_EQ(Prepare(), DWORD {SR_ERR_ITEM_JAMMED});
        EXPECT_EQ(ErrorLines(*sink), c.texts);
        if (c.background) {
            /* the background scan gives its page reservation back */
            const std::vector<Step> steps = Steps();
            // Every background failure, including a failed release, logs exactly one page release,
            // so the page reservation is not left held.
            EXPECT_EQ(std::count(steps.begin(), steps.end(), kReleasePage), 1) << Describe(steps);
        }
    }
}

TEST_F(PrepareTest, UnitNeverReady)
{
    auto sink = CaptureScanErrors();
    // An open cover keeps the unit from becoming ready. Prepare must return the cover error and
    // send no media check.
    bed_.engine().coverOpen(true);
    EXPECT_EQ(Prepare(), DWORD {SR_ERR_ADF_COVER_OPEN});
    EXPECT_EQ(
        ErrorLines(*sink),
        std::vector<std::u16string> {u"PrepareScan failed because WaitForUnitReady() failed"});
    EXPECT_EQ(CountOf({op::kMediaCheckNew, 0}), 0u);
}

TEST_F(PrepareTest, ImageProcessingBlock)
{
    // Inquiry byte 162 set to 1 makes Prepare send the image-processing block, once.
    SetInquiry(RecordField<BYTE> {162}, 1);
    // Byte 106 ends the 32-byte block, so the block sent must end with 0xA5.
    Set(1).window.bytes[106] = 0xA5; /* the last byte of the image-processing block */
    BackgroundKnown();
    ASSERT_EQ(Prepare(), 0u);
    const std::vector<uint8_t> block = SentBlock(dtc::kImageProcessing);
    ASSERT_EQ(block.size(), 32u);
    EXPECT_EQ(block[31], 0xA5);
    EXPECT_EQ(CountOf({op::kSendNew, dtc::kImageProcessing}), 1u);

    auto sink = CaptureScanErrors();
    // The failure leaves a single error line naming SendIP.
    bed_.failCommand(op::kSendNew, dtc::kImageProcessing, sim::makeSense(3, 0x80, 0x01));
    driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
    EXPECT_EQ(Prepare(), DWORD {SR_ERR_ITEM_JAMMED});
    EXPECT_EQ(ErrorLines(*sink),
              std::vector<std::u16string> {u"PrepareScan failed because SendIP() failed"});
}

TEST_F(PrepareTest, ReadBackgroundRefusesBadArguments)
{
    auto sink = CaptureScanErrors();
    DWORD dwSize = 100;
    BYTE buffer[100];
    // A null buffer or a null size pointer returns 15 and sends no command.
    EXPECT_EQ(driver_->ReadBackground(nullptr, &dwSize), 15u);
    EXPECT_EQ(driver_->ReadBackground(buffer, nullptr), 15u);
    /* 848 bytes per side do not fit */
    EXPECT_EQ(driver_->ReadBackground(buffer, &dwSize), 15u);
    EXPECT_EQ(ErrorLines(*sink),
              (std::vector<std::u16string> {u"ReadBackground failed because of invalid parameter.",
                                            u"ReadBackground failed because of invalid parameter.",
                                            u"ReadBackground failed because buffer size is not "
                                            u"enough"}));
    EXPECT_TRUE(Commands().empty());
}

class ClassicPrepareTest : public ScanTest
{
protected:
    // The Classic generation uses the older opcodes checked below.
    ClassicPrepareTest() : ScanTest(sim::Generation::Classic) { }
};

TEST_F(ClassicPrepareTest, LampSwitchAndScan)
{
    // AbilityEx1 bit 0x80 makes the lamp switch on with a SEND before its status is read.
    // AbilityEx6 0 keeps the background on the driver's side.
    SetInquiry(SorrelInq::AbilityEx1, 0x80);
    SetInquiry(SorrelInq::AbilityEx6, 0);
    BackgroundKnown();
    ASSERT_EQ(Prepare(), 0u);
    std::vector<uint8_t> opcodes = bed_.opcodes();
    ASSERT_FALSE(opcodes.empty());
    /* the lamp is switched on before its status is read; SCAN follows the reservation */
    EXPECT_EQ(CountOf({op::kSend, dtc::kLamp}), 1u);
    // Classic preparation reads no duplex transfer mode.
    EXPECT_EQ(CountOf({op::kRead, dtc::kDuplexTransferMode}), 0u);
    // SCAN is the last command, right after the reservation, so Prepare ends by starting the scan.
    EXPECT_EQ(opcodes.back(), op::kScan);
    EXPECT_EQ(opcodes[opcodes.size() - 2], op::kReserveUnit);

    auto sink = CaptureScanErrors();
    bed_.failCommand(op::kScan, {}, sim::makeSense(3, 0x80, 0x01));
    driver_->m_ulJobState = LLD_JOB_STATE_ENDED;
    bed_.engine().clearCommandLog();
    EXPECT_EQ(Prepare(), DWORD {SR_ERR_ITEM_JAMMED});
    // When SCAN fails, the reservation is given back with a RELEASE UNIT as the last command.
    EXPECT_EQ(bed_.opcodes().back(), op::kReleaseUnit);
    EXPECT_EQ(ErrorLines(*sink),
              std::vector<std::u16string> {u"PrepareScan failed because Scan() failed"});
}

} // namespace
} // namespace scanlld::test
