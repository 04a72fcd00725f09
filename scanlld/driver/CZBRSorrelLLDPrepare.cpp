/*
 * The driver object's scan preparation: what brings the engine into a state where a READ of
 * image data returns the next page (unit ready, paper, lamp, reservation, background, window,
 * JPEG tables, duplex transfer mode, calibration format, colour matrix, gamma tables and
 * truncation lengths), the one-line scan of the feeder's background and the reference levels
 * taken from it.
 *
 * Decisions:
 * - A failing step logs its text and throws its code as an LLDError; PrepareScan catches it
 *   and answers the code. A command that failed without an engine code answers 0x8002, never
 *   success.
 * - The protocol flag of the command interface is the model's protocol switch: the steps it
 *   guards run on the 12-byte protocol, the SCAN command only on the classic one (so a failed
 *   SCAN has no job reservation to give back).
 * - A JPEG quality of 0 counts as 1 (scale 5000, JpegQualityScale): nothing divides by zero.
 * - A colour raster of fewer than 3 bytes per side leaves the levels at 0 (ComputeSideLevels).
 * - The background raster is allocated zeroed: a side the engine ends early leaves zeros, not
 *   stale memory, in the levels' sums.
 * - A duplex transfer record of mode 3 with 0 lines keeps 1 line per block: the read path
 *   divides by it.
 * - A null media-check pointer asks for no media check and receives nothing.
 * - The background scan's two image READs signal the wake-up event, as every image READ does.
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/trace/FuncTrace.h"

#include "scanlld/driver/ButtonTable.h"
#include "scanlld/driver/JpegFraming.h"
#include "scanlld/driver/TrailingBackground.h"
#include "scanlld/driver/WindowBits.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"

namespace {

using namespace window_bits;
using Desc = SorrelWindowData::Desc;

/* Inquiry abilities. */
constexpr BYTE kAbilityLampSwitch = 0x80; /* AbilityEx1 */
// With this bit, the window sent at a job's start serves its later pages, so it is resent only for
// a new job or a recovery.
constexpr BYTE kAbilityWindowPerJob = 0x02; /* AbilityEx1 */
constexpr BYTE kAbilityMatrix = 0x10; /* AbilityEx3 */
constexpr BYTE kAbilityTruncation = 0x04; /* AbilityEx5 */
constexpr BYTE kAbilityEngineBackground = 0x02; /* AbilityEx6 */
/* Inquiry bytes that ask for the image-processing block when any is set. */
constexpr size_t kImageProcessingInquiryFirst = 160;
// The range is half-open: inquiry bytes 160 through 163.
constexpr size_t kImageProcessingInquiryEnd = 164;

/* The window block. */
constexpr size_t kDescriptorOffset = 8;
// Offsets count from the start of the window block, header included, not from the descriptor.
constexpr size_t kPadFlagOffset = 44;
constexpr size_t kImageProcessingOffset = 79;
constexpr size_t kImageProcessingLength = 36;
// Header length written by BuildWindowBlock; the two window-length mode flags pick 71 or 66,
// otherwise 62 is used.
constexpr WORD kWindowLengthFirstMode = 71;
constexpr WORD kWindowLengthSecondMode = 66;
constexpr WORD kWindowLength = 62;
constexpr BYTE kJpegQualityInWindow = 0x80;
constexpr DWORD kRawScale = 100;

/* The capability bits the background raster depends on. */
constexpr BYTE kBackgroundKeyCaps = 0x98;
/* The one-line scan keeps these capability bits and scans both sides. */
constexpr BYTE kBackgroundScanKeptCaps = 0x67;
constexpr BYTE kBackgroundScanMultifeed = 0x40;

/* The media status. */
constexpr BYTE kMediaPaper = 0x01;
// A two-bit tray field: CheckFeederPaper sets flag A for 10b and flag B for 01b.
constexpr BYTE kMediaTrayMask = 0x30;
constexpr BYTE kMediaTrayA = 0x20; /* bits 4-5: 10b */
constexpr BYTE kMediaTrayB = 0x10; /* bits 4-5: 01b */

/* The lamp status. */
constexpr BYTE kLampOff = 0;
// Statuses 0 and 2 fail as warming up in CheckLamp; only 1 lets the scan go on.
constexpr BYTE kLampReady = 1;
constexpr BYTE kLampWarming = 2;

/* RESERVE and RELEASE UNIT controls. */
constexpr BYTE kControlPage = 0;
// Control 0 reserves or releases one page, control 2 the whole job on the new protocol.
constexpr BYTE kControlJob = 2;

/* The duplex transfer record. */
constexpr size_t kTransferModeByte = 4;
// Bytes 5 and 6 hold a big-endian line count, read only for mode 3.
constexpr size_t kInterleaveLinesByte = 5;

/* Feeder widths are in 1/300 inch; window widths in 1/1200. */
constexpr DWORD kInchPerFeederUnit = 300;
// One feeder unit of 1/300 inch is 4 window units of 1/1200 inch.
constexpr DWORD kWindowUnitsPerFeederUnit = 4;
// Background pixel counts are rounded down to a multiple of this.
constexpr DWORD kPixelGranule = 8;

// Copies the descriptor part, from byte 8 of the window block, for code that reads a bare
// descriptor.
WindowDescriptor DescriptorOf(const SorrelWindowData &window)
{
    WindowDescriptor desc;
    std::memcpy(desc.bytes, window.bytes + kDescriptorOffset, WindowDescriptor::kSize);
    return desc;
}

DWORD BytesPerLine(const SorrelWindowData &window)
{
    // Example: high byte 1 and PixelNum 0x2000 give 65536 + 8192 = 73728 bytes.
    return DWORD {window.get(Desc::HiBytePixelNum)} * 65536 + window.get(Desc::PixelNum);
}

/* Bytes of one side of the background raster: the feeder's width at the window's resolution,
 * a multiple of 8 pixels. */
DWORD BackgroundSideBytes(const SorrelWindowData &window)
{
    // Example: XRes 300 and a feeder width of 2550 give 300*2550/300 = 2550, rounded down to 2544
    // pixels. That is 7632 bytes in colour, 318 in line art, and 2544 otherwise.
    const DWORD pixels = DWORD {window.get(Desc::XRes)} * g_InquiryCopy.get(SorrelInq::ADFMaxWidth)
        / kInchPerFeederUnit / kPixelGranule * kPixelGranule;
    // Colour takes 3 bytes per pixel, line art 1 bit per pixel rounded up to whole bytes, and
    // every other composition 1 byte.
    switch (window.get(Desc::ImageComp)) {
    case kImageCompColour:
        return pixels * 3;
    case kImageCompLineArt:
        return (pixels + 7) / 8;
    default:
        return pixels;
    }
}

bool HasAbility(RecordField<BYTE> field, BYTE bit)
{
    return (g_InquiryCopy.get(field) & bit) != 0;
}

// Works on a copy of the global inquiry record; true when any of bytes 160-163 is nonzero.
bool AsksForImageProcessing()
{
    const SorrelInq inquiry = g_InquiryCopy;
    return std::any_of(inquiry.bytes + kImageProcessingInquiryFirst,
                       inquiry.bytes + kImageProcessingInquiryEnd,
                       [](BYTE value) { return value != 0; });
}

} // namespace

// Called by SendWindowAndTables just before SET WINDOW, after the JPEG quality was replaced; here
// it leaves the block as it is.
void CZBRSorrelLLD::AdjustWindowData(SorrelWindowData & /*window*/)
{
}

// Runs the steps and turns a thrown LLDError into the answer. The media status is written back on
// success and on failure alike. A null pointer starts byMedia at 0, so CheckFeederPaper makes no
// MEDIA CHECK.
DWORD CZBRSorrelLLD::PrepareScan(BYTE *pbyMediaCheck)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"PrepareScan");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    BYTE byMedia = pbyMediaCheck ? *pbyMediaCheck : 0;
    try {
        dwResult = PrepareScanSteps(byMedia);
    } catch (LLDError error) {
        dwResult = error;
    }
    if (pbyMediaCheck)
        *pbyMediaCheck = byMedia;
    return dwResult;
}

DWORD CZBRSorrelLLD::PrepareScanSteps(BYTE &byMedia)
{
    // A nonzero multifeed wait marks a recovery after a multifeed that was let pass. It is cleared
    // here, so only this preparation runs as one. A recovery skips the unit-ready wait and the
    // background scan, and forces the window and tone tables out again.
    const bool bRecovery = m_Job.m_errDFDErrWait != 0;
    m_Job.m_errDFDErrWait = 0;
    /* A tray change below restarts the job: what a new job does runs from there on. */
    const auto newJob = [this] { return m_ulJobState == LLD_JOB_STATE_ENDED; };

    // StartJob runs before BuildWindowBlock, so the set selections it clears are in place when the
    // descriptor is loaded.
    if (newJob())
        StartJob();
    SorrelWindowData window;
    BuildWindowBlock(window);
    if (newJob())
        ArmPadMode(window);

    /* The unit's multifeed report is the answer unless a later media check or background
     * scan talked to the unit again. */
    DWORD dwStored = 0;
    if (!bRecovery) {
        m_SorrelScanner.SetTimeout(m_ulShortTimeout);
        // A multifeed report from the unit-ready wait does not fail the preparation; it is kept as
        // the answer. Any other nonzero code fails it.
        const int ready = m_SorrelScanner.WaitForUnitReady();
        if (ready != 0 && ready != SR_ERR_MULTIFEED)
            FailPreparation(u"PrepareScan failed because WaitForUnitReady() failed",
                            static_cast<DWORD>(ready));
        dwStored = static_cast<DWORD>(ready);
    }
    // Only a feeder page is checked. When a MEDIA CHECK was made, the unit was spoken to again, so
    // the kept multifeed report is dropped.
    if ((window.get(Desc::ADF) & kFeederPage) && CheckFeederPaper(byMedia))
        dwStored = 0;
    if (newJob()) {
        // The lamp check and the job reservation happen once per job, not per page.
        CheckLamp();
        ReserveJob(window);
    }
    // ChooseParameterSet may load another descriptor into the window, so the tray-change check,
    // the background key and the window sent below all see the set actually used.
    ChooseParameterSet(window);
    // This may set the job state back to ended, so every later newJob() test (background scan,
    // window, tone tables) runs the new-job branch with this window.
    RestartAfterTrayChange(byMedia, window);

    const bool bEngineBackground = HasAbility(SorrelInq::AbilityEx6, kAbilityEngineBackground);
    // The driver scans the feeder background itself only when the engine cannot supply it, not in
    // recovery, and only when the key changed. For example, going from 300 to 600 dpi rescans,
    // while an identical next job reuses the old levels.
    if (newJob() && !bEngineBackground && !bRecovery && !BackgroundKeyMatches(window)) {
        ScanBackground(window);
        dwStored = 0;
    }
    // The key is stored after every preparation, so the next job compares against this window's
    // values.
    m_Job.m_wBgXRes = window.get(Desc::XRes);
    m_Job.m_byBgImageComp = window.get(Desc::ImageComp);
    m_Job.m_byBgCapFlags = window.get(Desc::SetCapEx1) & kBackgroundKeyCaps;

    // An engine that keeps one window for the whole job gets it only at the job's start; any other
    // engine gets it on every page.
    if (newJob() || !HasAbility(SorrelInq::AbilityEx1, kAbilityWindowPerJob) || bRecovery) {
        SendWindowAndTables(window, (window.get(Desc::ADF) & kFeederPage) != 0);
        if (m_SorrelScanner.IsNewProtocol())
            ReadTransferMode();
    }

    SorrelCalibrationFormat format;
    // The calibration format is read on every page, and any failure of the read ends the
    // preparation.
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    RequireCommand(m_SorrelScanner.ReadCalibrationFormatAuto(format),
                   u"PrepareScan failed because ReadCalibrationFormat() failed");
    SendMatrixIfTaken(u"PrepareScan failed because SendMatrix() failed");
    // Gamma and truncation go out only for a new job or a recovery; the matrix above goes out on
    // every page.
    if (newJob() || bRecovery)
        SendToneAndTruncation();
    // This runs after the window has been sent, because that window asked the engine for
    // background lines.
    if (newJob() && bEngineBackground)
        ReadEngineBackground(window);
    // The page reservation comes last. On the classic protocol it is followed by SCAN, after which
    // a READ returns image data.
    ReservePage();
    return dwStored;
}

// Resets what belongs to one job: queued button presses, a deferred error and pad arming. Both set
// selections are cleared, so neither the second nor the third set is selected.
void CZBRSorrelLLD::StartJob()
{
    /* Presses made before the job are not the job's. */
    ProcessButtonTable().Clear();
    m_Job.m_bDeferredError = false;
    m_Job.m_bPadArmed = false;
    m_pSettings->m_bSecondSetSelected = false;
    m_pSettings->m_bThirdSetSelected = false;
}

// Pad mode is armed only when it is enabled, the data is uncompressed, and the selected set has no
// leading or trailing overscan. Otherwise it stays off for the job, since StartJob cleared it.
void CZBRSorrelLLD::ArmPadMode(const SorrelWindowData &window)
{
    const ScanParameterSet &set = m_pSettings->SelectedSet();
    if (m_bPadEnabled && window.get(Desc::CompressType) == 0 && set.overscanTrailing == 0
        && set.overscanLeading == 0)
        m_Job.m_bPadArmed = true;
}

// Returns whether a MEDIA CHECK was made. A nonzero byMedia on entry requests the check and is
// replaced by its result.
bool CZBRSorrelLLD::CheckFeederPaper(BYTE &byMedia)
{
    const CScannerSettings_SR &settings = *m_pSettings;
    const bool bChecked = byMedia != 0;
    if (bChecked) {
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        DWORD dwCheck = MediaCheck(&byMedia);
        /* The engine gave no status: no paper. */
        if (dwCheck == SR_ERR_ADF_CABLE) {
            dwCheck = 0;
            byMedia = 0;
        }
        if (dwCheck != 0)
            FailPreparation(u"PrepareScan failed because MediaCheck() failed", dwCheck);
    }
    // With the feeder paired with the flatbed and a valid second set, a new job may start without
    // paper, since the other source takes over.
    const bool bOtherSource = m_ulJobState == LLD_JOB_STATE_ENDED && settings.m_bAdfWithFlatbed
        && settings.m_bSecondSetValid;
    // An empty feeder also resets the count of fed pages to 0 before NO_DOCUMENT is thrown.
    if (!(byMedia & kMediaPaper) && !bOtherSource) {
        LOG_ERROR(u"PrepareScan failed because ADF is empty");
        m_Job.m_ulPagesFed = 0;
        throw static_cast<LLDError>(SR_ERR_NO_DOCUMENT);
    }
    // When paired with the flatbed, flag A only mirrors paper presence. Otherwise the tray bits
    // set flag A (10b) or flag B (01b), and only while no page of the job has been fed. For
    // example, 01b on the second page clears both flags.
    if (settings.m_bAdfWithFlatbed) {
        m_Job.m_bPaperFlagA = (byMedia & kMediaPaper) != 0;
        m_Job.m_bPaperFlagB = false;
    } else {
        const BYTE tray = byMedia & kMediaTrayMask;
        const bool bFirstPage = m_Job.m_ulPagesFed == 0;
        m_Job.m_bPaperFlagA = tray == kMediaTrayA && bFirstPage;
        m_Job.m_bPaperFlagB = tray == kMediaTrayB && bFirstPage;
    }
    return bChecked;
}

void CZBRSorrelLLD::CheckLamp()
{
    // The lamp switch command is sent only on the classic protocol; the status read that follows
    // runs on both protocols.
    if (HasAbility(SorrelInq::AbilityEx1, kAbilityLampSwitch) && !m_SorrelScanner.IsNewProtocol()) {
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        RequireCommand(m_SorrelScanner.LampControl(TRUE),
                       u"PrepareScan failed because LampControl() failed");
    }
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    BYTE byLamp = 0;
    RequireCommand(m_SorrelScanner.ReadLampStatusAuto(&byLamp),
                   u"PrepareScan failed because ReadLampStatus() failed");
    // Statuses 0 and 2 answer the warming-up code. Status 1 passes. Any other value is a lamp
    // failure.
    if (byLamp == kLampOff || byLamp == kLampWarming)
        FailPreparation(u"PrepareScan failed because lamp is warming up", LLD_ERR_LAMP_WARMING);
    if (byLamp != kLampReady) {
        LOG_ERROR(u"PrepareScan failed because ReadLampStatus returned byStatus = %d", byLamp);
        throw static_cast<LLDError>(SR_ERR_LAMP_FAILURE_2);
    }
}

// The classic protocol has no job reservation. m_bUnitReserved keeps a reservation from being made
// twice while the unit stays reserved across jobs.
void CZBRSorrelLLD::ReserveJob(const SorrelWindowData &window)
{
    if (!m_SorrelScanner.IsNewProtocol())
        return;
    if (!m_Job.m_bUnitReserved) {
        m_SorrelScanner.SetTimeout(m_ulReserveTimeout);
        RequireCommand(m_SorrelScanner.ReserveUnitNew(kControlJob),
                       u"PrepareScan failed because ReserveUnit() failed");
        m_Job.m_bUnitReserved = 1;
    }
    // The image-processing block is sent only when one of inquiry bytes 160-163 asks for it. It is
    // copied out of the window block, bytes 79 to 114.
    if (AsksForImageProcessing()) {
        BYTE block[kImageProcessingLength];
        std::memcpy(block, window.bytes + kImageProcessingOffset, sizeof block);
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        RequireCommand(m_SorrelScanner.SendIPNew(block),
                       u"PrepareScan failed because SendIP() failed");
    }
}

// With a valid third set and flag B, the second set is selected (if it is valid) and its
// descriptor is reloaded.
void CZBRSorrelLLD::ChooseParameterSet(SorrelWindowData &window)
{
    CScannerSettings_SR &settings = *m_pSettings;
    const bool bNewJob = m_ulJobState == LLD_JOB_STATE_ENDED;
    if (settings.m_bThirdSetValid && m_Job.m_bPaperFlagB) {
        settings.m_bSecondSetSelected = settings.m_bSecondSetValid;
        LoadSelectedDescriptor(window);
    }

    /* A page from a paper source of its own is scanned as one page of one side. */
    const bool bPaperFlag = m_Job.m_bPaperFlagA || m_Job.m_bPaperFlagB;
    // The side bits flip. If back-only or both-sides was set, back-only is cleared; otherwise
    // back-only is set. So a front-only window becomes back-only, a back-only one becomes
    // front-only, and a duplex one stays duplex.
    if (bNewJob && bPaperFlag && !settings.m_bAdfWithFlatbed) {
        BYTE caps = window.get(Desc::SetCapEx1);
        if (caps & (kCapBackOnly | kCapBothSides))
            caps &= static_cast<BYTE>(~kCapBackOnly);
        else
            caps |= kCapBackOnly;
        caps &= static_cast<BYTE>(~kCapHighBit);
        window.set(Desc::SetCapEx1, caps);
        window.set(Desc::PagesPerJob, BYTE {1});
    }

    /* The other document source: at the start without paper, or once the feeder's pages are
     * done. */
    const bool bOtherAtStart = bNewJob && settings.m_bSecondSetValid && !bPaperFlag;
    // Switches source at a page boundary once feeder pages were fed, unless the feeder is paired
    // with the flatbed.
    const bool bOtherAfterFeeder = m_ulJobState == LLD_BOUNDARY_PAGE && settings.m_bSecondSetValid
        && m_Job.m_ulPagesFed > 0 && !settings.m_bAdfWithFlatbed;
    if (bOtherAtStart || bOtherAfterFeeder) {
        // A valid third set wins over the second.
        if (settings.m_bThirdSetValid) {
            settings.m_bThirdSetSelected = true;
            settings.m_bSecondSetSelected = false;
        } else {
            settings.m_bSecondSetSelected = settings.m_bSecondSetValid;
        }
        LoadSelectedDescriptor(window);
    }
}

// Acts only at a page boundary after exactly one fed page, with tray A reported and a window whose
// background key differs. It resets the unit, releases the page (and, on the new protocol, the job
// reservation) and marks the job ended.
void CZBRSorrelLLD::RestartAfterTrayChange(BYTE byMedia, const SorrelWindowData &window)
{
    if (m_ulJobState != LLD_BOUNDARY_PAGE || (byMedia & kMediaTrayMask) != kMediaTrayA
        || m_Job.m_ulPagesFed != 1 || BackgroundKeyMatches(window))
        return;
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    RequireCommand(m_SorrelScanner.ResetUnitAuto(),
                   u"PrepareScan failed because ResetUnit() failed");
    m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
    RequireCommand(m_SorrelScanner.ReleaseUnitAuto(kControlPage),
                   u"PrepareScan failed because ReleaseUnit() failed");
    if (m_SorrelScanner.IsNewProtocol()) {
        // The flag is cleared before the release, so it is cleared even when that release fails.
        m_Job.m_bUnitReserved = 0;
        RequireCommand(m_SorrelScanner.ReleaseUnitNew(kControlJob),
                       u"PrepareScan failed because ReleaseUnit() failed");
    }
    m_ulJobState = LLD_JOB_STATE_ENDED;
}

// Gamma tables are always sent. Truncation lengths go out only when the engine has that ability:
// FALSE carries the trailing overscan and TRUE the leading one.
void CZBRSorrelLLD::SendToneAndTruncation()
{
    SendGammaTablesOfSet(u"PrepareScan failed because SendGammaTables() failed");
    if (HasAbility(SorrelInq::AbilityEx5, kAbilityTruncation)) {
        const ScanParameterSet &set = m_pSettings->SelectedSet();
        m_SorrelScanner.SetTimeout(m_ulShortTimeout);
        RequireCommand(m_SorrelScanner.SendTruncLenAuto(FALSE, set.overscanTrailing & 0xFFFF),
                       u"PrepareScan failed because SendTruncLen(false) failed");
        m_SorrelScanner.SetTimeout(m_ulShortTimeout);
        RequireCommand(m_SorrelScanner.SendTruncLenAuto(TRUE, set.overscanLeading),
                       u"PrepareScan failed because SendTruncLen(true) failed");
    }
    SendMatrixIfTaken(u"PrepareScan failed because SendMatrix() failed");
}

// Reads one background line, doubled for duplex. For example, 7632 bytes per line in duplex reads
// 15264 bytes before the levels are computed.
void CZBRSorrelLLD::ReadEngineBackground(const SorrelWindowData &window)
{
    DWORD dwSize = BytesPerLine(window);
    if (window.get(Desc::SetCapEx1) & kCapBothSides)
        dwSize *= 2;
    AllocateBackground(dwSize);
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    RequireCommand(ReadBackgroundRaster(m_pBackground.get(), dwSize),
                   u"ReadBackground failed because ReadImageData() failed");
    ComputeLevelsOfWindow(window);
}

// On a SCAN failure, the engine's code is read before the release runs. The release's own outcome
// is ignored and the SCAN code is thrown.
void CZBRSorrelLLD::ReservePage()
{
    m_SorrelScanner.SetTimeout(m_ulReserveTimeout);
    RequireCommand(m_SorrelScanner.ReserveUnitAuto(kControlPage),
                   u"PrepareScan failed because ReserveUnit() failed");
    if (m_SorrelScanner.IsNewProtocol())
        return;
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    if (!m_SorrelScanner.Scan()) {
        const DWORD dwCode = EngineError();
        m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
        m_SorrelScanner.ReleaseUnit(kControlPage);
        FailPreparation(u"PrepareScan failed because Scan() failed", dwCode);
    }
}

// Builds the block from zero: the header length, then the selected descriptor. The first length
// mode wins when both modes are set.
void CZBRSorrelLLD::BuildWindowBlock(SorrelWindowData &window)
{
    window.clear();
    WORD wLength = kWindowLength;
    if (m_byWindowLengthMode[0])
        wLength = kWindowLengthFirstMode;
    else if (m_byWindowLengthMode[1])
        wLength = kWindowLengthSecondMode;
    window.set(SorrelWindowData::Data::Length, wLength);
    LoadSelectedDescriptor(window);
}

// Copies the selected descriptor behind the 8-byte header, then zeroes the pad flag byte in the
// block.
void CZBRSorrelLLD::LoadSelectedDescriptor(SorrelWindowData &window)
{
    std::memcpy(window.bytes + kDescriptorOffset, m_pSettings->GetWindowDescription(),
                WindowDescriptor::kSize);
    window.bytes[kPadFlagOffset] = 0;
}

// The key is resolution, image composition and the capability bits under kBackgroundKeyCaps,
// compared against the values the last preparation stored.
bool CZBRSorrelLLD::BackgroundKeyMatches(const SorrelWindowData &window) const
{
    return window.get(Desc::XRes) == m_Job.m_wBgXRes
        && window.get(Desc::ImageComp) == m_Job.m_byBgImageComp
        && (window.get(Desc::SetCapEx1) & kBackgroundKeyCaps) == m_Job.m_byBgCapFlags;
}

// The old buffer is freed before the new allocation, so the two never coexist. The new buffer is
// value-initialised to zeros. On failure the size drops to 0, so no stale length describes a
// missing buffer.
void CZBRSorrelLLD::AllocateBackground(DWORD dwSize)
{
    m_pBackground.reset();
    m_pBackground.reset(new (std::nothrow) BYTE[dwSize]());
    if (!m_pBackground) {
        m_dwBackgroundSize = 0;
        LOG_ERROR(u"ReadBackground failed because malloc(%d) failed", dwSize);
        throw LLD_ERR_OUT_OF_MEMORY;
    }
    m_dwBackgroundSize = dwSize;
}

// Line art gets no levels. A buffer under 2 bytes is skipped, since halving it for two sides
// leaves nothing.
void CZBRSorrelLLD::ComputeLevelsOfWindow(const SorrelWindowData &window)
{
    if (window.get(Desc::ImageComp) != kImageCompLineArt && m_dwBackgroundSize >= 2)
        ComputeBackgroundLevels(DescriptorOf(window), m_pBackground.get(),
                                (window.get(Desc::SetCapEx1) & kCapBothSides) != 0);
}

// Two sides of one line each; this matches ReadBackground's check that the buffer holds twice the
// side's bytes.
void CZBRSorrelLLD::ScanBackground(const SorrelWindowData &window)
{
    AllocateBackground(2 * BackgroundSideBytes(window));
    DWORD dwSize = m_dwBackgroundSize;
    const DWORD dwResult = ReadBackground(m_pBackground.get(), &dwSize);
    if (dwResult != 0)
        FailPreparation(u"PrepareScan failed because ReadBackground() failed", dwResult);
    ComputeLevelsOfWindow(window);
}

// For JPEG, the window's quality is first turned into a table scale, and the window then carries
// kJpegQualityInWindow in its place. The quantization tables are built and sent only after SET
// WINDOW has succeeded.
void CZBRSorrelLLD::SendWindowAndTables(SorrelWindowData &window, bool bFeederPage)
{
    const bool bEngineBackground
        = HasAbility(SorrelInq::AbilityEx6, kAbilityEngineBackground) && bFeederPage;
    // The value is 1 only for a feeder page on an engine that supplies its own background;
    // otherwise it is 0.
    window.set(Desc::BackgroundLines, static_cast<BYTE>(bEngineBackground));
    const bool bJpeg = window.get(Desc::CompressType) != 0;
    DWORD dwScale = kRawScale;
    if (bJpeg) {
        dwScale = JpegQualityScale(window.get(Desc::JPEGQuality));
        window.set(Desc::JPEGQuality, kJpegQualityInWindow);
    }
    AdjustWindowData(window);
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    RequireCommand(m_SorrelScanner.SetWindowAuto(window),
                   u"PrepareScan failed because SetWindow() failed");
    if (!bJpeg)
        return;
    // 128 bytes: the luminance table followed by the chrominance table, split into the job record
    // by the sizes of its two arrays.
    BYTE tables[128];
    RequireCommand(ChrominanceQuantizationTable(dwScale, tables),
                   u"PrepareScan failed because ChrominanceQuantizationTable() failed");
    std::memcpy(m_Job.m_abyLuminanceTable, tables, sizeof m_Job.m_abyLuminanceTable);
    std::memcpy(m_Job.m_abyChrominanceTable, tables + sizeof m_Job.m_abyLuminanceTable,
                sizeof m_Job.m_abyChrominanceTable);
}

// Modes 0 and 7 alternate sides, 3 interleaves blocks of lines, 5 clears both alternation and
// interleaving, and 6 alternates switching on markers. Any other mode leaves the flags as they
// were and only resets the block to 1 line.
void CZBRSorrelLLD::ReadTransferMode()
{
    BYTE record[7] {};
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    RequireCommand(m_SorrelScanner.ReadDuplexTransferMode(record),
                   u"PrepareScan failed because ReadDuplexTransferMode() failed");
    m_Job.m_ulInterleaveLines = 1;
    switch (record[kTransferModeByte]) {
    case 0:
    case 7:
        m_Job.m_bInterleaved = false;
        m_Job.m_bAlternateSides = true;
        m_Job.m_bSwitchOnMarker = false;
        break;
    case 3: {
        // Big-endian: bytes 0x01 0x00 give 256 lines per block, and 0 is raised to 1.
        const ULONG ulLines
            = ULONG {record[kInterleaveLinesByte]} << 8 | record[kInterleaveLinesByte + 1];
        m_Job.m_bInterleaved = true;
        m_Job.m_ulInterleaveLines = std::max(ulLines, ULONG {1});
        m_Job.m_bSwitchOnMarker = false;
        break;
    }
    case 5:
        m_Job.m_bInterleaved = false;
        m_Job.m_bAlternateSides = false;
        m_Job.m_bSwitchOnMarker = false;
        break;
    case 6:
        m_Job.m_bInterleaved = false;
        m_Job.m_bAlternateSides = true;
        m_Job.m_bSwitchOnMarker = true;
        break;
    default:
        break;
    }
}

// Uses the third set's own matrix when that set is selected, else the settings' matrix. It is
// copied into a local array before sending.
void CZBRSorrelLLD::SendMatrixIfTaken(const WCHAR *szFailure)
{
    if (!HasAbility(SorrelInq::AbilityEx3, kAbilityMatrix))
        return;
    const WORD *pSource
        = m_pSettings->m_bThirdSetSelected ? m_pSettings->m_Set3.matrix : m_pSettings->GetMartix();
    WORD matrix[kMatrixWords];
    std::copy_n(pSource, kMatrixWords, matrix);
    m_SorrelScanner.SetTimeout(m_ulShortTimeout);
    RequireCommand(m_SorrelScanner.SendMatrixAuto(matrix), szFailure);
}

void CZBRSorrelLLD::SendGammaTablesOfSet(const WCHAR *szFailure)
{
    BYTE *pRed = nullptr;
    BYTE *pGreen = nullptr;
    BYTE *pBlue = nullptr;
    WORD wSize = 0;
    GetGammaTable(&pRed, &pGreen, &pBlue, &wSize);
    m_SorrelScanner.SetTimeout(m_ulShortTimeout);
    RequireCommand(m_SorrelScanner.SendGammaTablesAuto(pRed, pGreen, pBlue, wSize), szFailure);
}

void CZBRSorrelLLD::FailPreparation(const WCHAR *szText, DWORD dwCode)
{
    LOG_ERROR(u"%s", szText);
    throw static_cast<LLDError>(dwCode);
}

// The engine's error is fetched only when the command failed, and becomes the thrown code.
void CZBRSorrelLLD::RequireCommand(BOOL bSucceeded, const WCHAR *szFailure)
{
    if (!bSucceeded)
        FailPreparation(szFailure, EngineError());
}

// Shapes the selected window into a one-line, both-sides scan at full feeder width. It sends the
// window, calibration read, matrix and gamma, reserves the page (and on the classic protocol
// issues SCAN), then reads front and back into consecutive halves of the buffer.
DWORD CZBRSorrelLLD::ReadBackground(BYTE *pBuffer, DWORD *pdwSize)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"ReadBackground");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!pBuffer || !pdwSize) {
        LOG_ERROR(u"ReadBackground failed because of invalid parameter.");
        return dwResult = SR_ERR_WRONG_PARAMETER;
    }
    SorrelWindowData window;
    BuildWindowBlock(window);
    const DWORD dwSide = BackgroundSideBytes(window);
    // Computed in 64 bits, so a very large side cannot wrap and pass the check.
    if (2 * static_cast<unsigned long long>(dwSide) > *pdwSize) {
        LOG_ERROR(u"ReadBackground failed because buffer size is not enough");
        return dwResult = SR_ERR_WRONG_PARAMETER;
    }

    // The side's bytes are split into their low 16 bits and the next 8. For example, 7632 goes as
    // 7632 and 0, and 73728 as 8192 and 1.
    window.set(Desc::PixelNum, static_cast<WORD>(dwSide & 0xFFFF));
    window.set(Desc::HiBytePixelNum, static_cast<BYTE>((dwSide >> 16) & 0xFF));
    window.set(Desc::LineNum, WORD {1});
    window.set(Desc::HiByteLineNum, BYTE {0});
    window.set(Desc::BackgroundLines, BYTE {0});
    window.set(Desc::PagesPerJob, BYTE {1});
    window.set(Desc::MFDenable, kBackgroundScanMultifeed);
    window.set(
        Desc::SetCapEx1,
        static_cast<BYTE>((window.get(Desc::SetCapEx1) & kBackgroundScanKeptCaps) | kCapBothSides));
    // The full feeder width in window units: a width of 2550 feeder units becomes 10200.
    window.set(Desc::Width,
               DWORD {kWindowUnitsPerFeederUnit} * g_InquiryCopy.get(SorrelInq::ADFMaxWidth));
    window.set(Desc::XStart, DWORD {0});
    window.set(Desc::YStart, DWORD {0});

    try {
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        RequireCommand(m_SorrelScanner.SetWindowAuto(window),
                       u"ReadBackground failed because SetWindow() failed");
        SorrelCalibrationFormat format;
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        RequireCommand(m_SorrelScanner.ReadCalibrationFormatAuto(format),
                       u"ReadBackground failed because ReadCalibrationFormat() failed");
        SendMatrixIfTaken(u"ReadBackground failed because SendMatrix() failed");
        SendGammaTablesOfSet(u"ReadBackground failed because SendGammaTables() failed");
        m_SorrelScanner.SetTimeout(m_ulReserveTimeout);
        RequireCommand(m_SorrelScanner.ReserveUnitAuto(kControlPage),
                       u"ReadBackground failed because ReserveUnit() failed");
        if (!m_SorrelScanner.IsNewProtocol()) {
            m_SorrelScanner.SetTimeout(m_ulShortTimeout);
            RequireCommand(m_SorrelScanner.Scan(), u"ReadBackground failed because Scan() failed");
        }
        const WCHAR *failures[2] = {u"ReadBackground failed because ReadImageData() failed",
                                    u"ReadBackground failed because back side ReadImageData() "
                                    u"failed"};
        // The front side goes to the first half and the back to the second. A READ shorter than
        // dwSide leaves the zeros from the allocation behind it.
        for (int side = 0; side < 2; ++side) {
            DWORD dwValid = 0;
            BYTE byEndOfPage = 0;
            m_SorrelScanner.SetTimeout(m_ulTimeout);
            const BOOL bRead = m_SorrelScanner.ReadImageData(pBuffer + side * dwSide, dwSide,
                                                             &dwValid, &byEndOfPage, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
            // The event is signalled before the outcome is checked, so a failing READ signals too.
            SignalNamedEvent();
            RequireCommand(bRead, failures[side]);
        }
    } catch (LLDError error) {
        dwResult = error;
    }

    // The release runs whatever happened above. If it fails, its error replaces the result, even a
    // success.
    m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
    if (!m_SorrelScanner.ReleaseUnitAuto(kControlPage)) {
        LOG_ERROR(u"ReadBackground failed because ReleaseUnit() failed");
        return dwResult = EngineError();
    }
    return dwResult;
}

// The back side's levels start where the front side's computation stopped (dwUsed), which need not
// be the buffer's half.
void CZBRSorrelLLD::ComputeBackgroundLevels(const WindowDescriptor &desc, const BYTE *pData,
                                            bool bBothSides)
{
    using Field = WindowDescriptor::Desc;
    const DWORD dwSide = bBothSides ? m_dwBackgroundSize / 2 : m_dwBackgroundSize;
    const DWORD dwBytesPerLine = desc.bytesPerLine();
    const BYTE byImageComp = desc.get(Field::ImageComp);
    const DWORD dwUsed
        = ComputeSideLevels(pData, dwSide, dwBytesPerLine, byImageComp, m_Job.m_abyFrontLevel);
    if (bBothSides)
        ComputeSideLevels(pData + dwUsed, dwSide, dwBytesPerLine, byImageComp,
                          m_Job.m_abyBackLevel);
}

// Scales both tables into the caller's array and sends them; the answer is the send's outcome.
bool CZBRSorrelLLD::ChrominanceQuantizationTable(DWORD dwScale, BYTE (&tables)[128])
{
    ScaledQuantizationTables(dwScale, tables);
    // Only the send's outcome decides success; building the scaled tables above returns no status.
    return m_SorrelScanner.SendJPEGQuantizationTablesAuto(tables) != FALSE;
}

// Answers the table's size; the pointer is optional and is set only when given.
DWORD CZBRSorrelLLD::GetLuminanceQuantizationTable(const BYTE **ppTable) const
{
    if (ppTable)
        *ppTable = m_Job.m_abyLuminanceTable;
    return sizeof m_Job.m_abyLuminanceTable;
}

DWORD CZBRSorrelLLD::GetChrominanceQuantizationTable(const BYTE **ppTable) const
{
    if (ppTable)
        *ppTable = m_Job.m_abyChrominanceTable;
    return sizeof m_Job.m_abyChrominanceTable;
}

bool CZBRSorrelLLD::ReadBackgroundRaster(BYTE *pBuffer, DWORD dwLength)
{
    // The READ's BOOL becomes a bool for RequireCommand.
    return m_SorrelScanner.ReadBackgroundRasterAuto(pBuffer, dwLength) != FALSE;
}

void CZBRSorrelLLD::GetGammaTable(BYTE **ppRed, BYTE **ppGreen, BYTE **ppBlue, WORD *pwSize)
{
    // Forwards to the settings, which fill in the three table pointers and their size.
    m_pSettings->GetGammaTable(ppRed, ppGreen, ppBlue, pwSize);
}
