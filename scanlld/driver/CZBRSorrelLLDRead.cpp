/*
 * The driver object's image read path: Read hands out a job piece by piece, each with its
 * metadata and the session boundary it ends at. It starts the job, sizes each engine
 * transfer, keeps the two sides of a duplex page apart, frames JPEG sides, lets a multifeed
 * pass when the window asks for it, prepares the next page inside the call that ends a page,
 * and ends the job and releases the unit on every failure.
 *
 * Decisions:
 * - A JPEG transfer whose length, rounded for the two marker bytes, comes to 0 (a buffer of
 *   64 or 65 bytes) answers 77 like a too small header buffer: a zero-length READ would fail
 *   the transport, and a caller repeating such a call would never progress.
 * - 77 always reports boundary 1. When it comes at the start of a job or a page (after the
 *   preparation ran), the job continues at the header piece with the next call instead of
 *   being prepared again, and the status turns to scanning only once the engine is read.
 * - A failed control-2 release at the end of a job whose last piece was delivered is logged
 *   and the call still answers 0, so the caller keeps that piece.
 * - After the page's last piece, a no-document or no-status answer of the feeder check counts
 *   as an empty feeder (the job ends), and every other error of the check, of the next page's
 *   preparation or of the page's release is kept for the next call, so the page already read
 *   is delivered.
 * - A multifeed that is let pass delivers the bytes its data phase moved, in whole lines,
 *   behind those of the line-length probe's first READ. A job that ends before that page
 *   was read to its end (a failure, a new job) aborts it, or the engine would hand its rest
 *   to the next job as its first page.
 * - While the engine sends the sides in turn, one READ each, the line-length probe's piece is
 *   its one-line READ alone: a second READ would bring the other side's lines.
 * - Alternating duplex: a side that ends first does not end the other, which the engine then
 *   sends alone under its own label; a page starts with its first side and counts from 0.
 * - A failure after the preparation releases the page even before its first READ, so its
 *   sheet is not dropped unseen by the next job; so does a failure after the page's end
 *   prepared the next page. Any exception ends the job as an error does.
 * - The line count ends a side only for raw data; compressed bytes say nothing about lines.
 * - The JFIF height is the lines of one side, clamped to 16 bits.
 * - A JPEG side whose engine reports no line count at its end (a classic engine's short sense
 *   record) has the length its header gives: the header the driver built, or the engine's.
 * - Engine values are checked before use: a probed line length is taken only when it is not
 *   0 and not above the transfer, a zero line length fails the call instead of dividing, and
 *   no marker is written past the caller's buffer.
 *
 * Thread rule: one call at a time per driver object (the export's device entry).
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include <algorithm>
#include <cstring>

#include "foundation/trace/FuncTrace.h"

#include "scanlld/driver/ReadCall.h"
#include "scanlld/driver/WindowBits.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"

namespace {

using namespace window_bits;
using Desc = WindowDescriptor::Desc;
using Ext = WindowDescriptor::Ext;

constexpr BYTE kControlPage = 0;
constexpr BYTE kControlRelease = 1;
constexpr BYTE kControlUnit = 2;

constexpr BYTE kMediaPaper = 0x01;

/* Inquiry byte 164 bit 0x02: the engine sends its own JPEG header. */
constexpr RecordField<BYTE> kInquiryJpegOptions {164};
constexpr BYTE kEngineJpegHeader = 0x02;

constexpr DWORD kMinJpegTransfer = 64;
constexpr DWORD kJpegAlignment = 64;
constexpr DWORD kMarkerBytes = 2;
constexpr DWORD kEngineHeaderBuffer = 1536;
constexpr DWORD kEngineHeaderRoom = 1512;
constexpr DWORD kMaxJfifDimension = 0xFFFF;

[[noreturn]] void fail(DWORD dwCode)
{
    throw static_cast<LLDError>(dwCode);
}

bool EngineSendsJpegHeader()
{
    return (g_InquiryCopy.get(kInquiryJpegOptions) & kEngineJpegHeader) != 0;
}

WORD ClampToJfif(DWORD dwValue)
{
    return static_cast<WORD>(std::min(dwValue, kMaxJfifDimension));
}

/* Bytes for the rest of a side: (total - done) lines; 0 when none are left. */
ULONGLONG RemainingBytes(ULONG ulTotal, ULONG ulDone, DWORD dwLine)
{
    return ulTotal > ulDone ? ULONGLONG {ulTotal - ulDone} * dwLine : 0;
}

} // namespace

DWORD CZBRSorrelLLD::Read(BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut, BSTR *pstrMetaOut,
                          DWORD *pdwBoundary)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"Read");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult,
                      u"pbyBufferOut = 0x%X, pstActualSizeOut = 0x%X, pstrMetaOut = 0x%X, "
                      u"pdwBoundary = 0x%X",
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>(pbyBufferOut)),
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>(pstActualSizeOut)),
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>(pstrMetaOut)),
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>(pdwBoundary)));
    FUNC_TRACE_OUTPUT_PARAMS(u"*pdwBoundary = %d", pdwBoundary, FUNC_TRACE_PARAM_DWORD,
                             u"*pstrMetaOut = \r\n%s\r\n", pstrMetaOut, FUNC_TRACE_PARAM_PTR,
                             u"*pstActualSizeOut = %d", pstActualSizeOut, FUNC_TRACE_PARAM_INT,
                             u"*pbyBufferOut = %d", pbyBufferOut, FUNC_TRACE_PARAM_BYTE);

    const DriverCallScope scope(m_SorrelScanner);
    *pstrMetaOut = nullptr;
    /* Not while calibrating either: a job's commands would interleave the run's. */
    if (!StatePermits(m_ulStatus >= LLD_STATUS_LOCKED && m_ulStatus != LLD_STATUS_CALIBRATING,
                      u"Read"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;

    ReadCall call;
    call.buffer = pbyBufferOut;
    call.pSize = pstActualSizeOut;
    call.pMeta = pstrMetaOut;
    call.pBoundary = pdwBoundary;
    call.boundaryIn = *pdwBoundary;
    call.argumentSize = *pstActualSizeOut;
    call.capacity = static_cast<DWORD>(std::min<SIZE_T>(*pstActualSizeOut, 0xFFFFFFFFu));
    call.prepared = m_ulJobState != LLD_BOUNDARY_JOB;
    try {
        dwResult = ReadPiece(call);
    } catch (LLDError error) {
        dwResult = FailRead(call, error);
    } catch (...) {
        LOG_ERROR(u"Read failed because of an unexpected exception");
        dwResult = FailRead(call, LLD_ERR_UNEXPECTED);
    }
    if (call.jobEndRelease)
        dwResult = ReleaseAtJobEnd(call, dwResult);
    return dwResult;
}

BOOL CZBRSorrelLLD::ReadImageData(BYTE *pBuffer, DWORD dwLength, DWORD *pdwValid,
                                  BYTE *pbyEndOfPage, DWORD *pdwPixels, DWORD *pdwLines,
                                  DWORD *pdwBytes, BYTE *pbyMarker)
{
    m_Job.m_dwCommandInfo = 0;
    const BOOL bResult
        = m_SorrelScanner.ReadImageData(pBuffer, dwLength, pdwValid, pbyEndOfPage, pdwPixels,
                                        pdwLines, pdwBytes, &m_Job.m_dwCommandInfo, pbyMarker);
    SignalNamedEvent();
    return bResult;
}

DWORD CZBRSorrelLLD::LinesIn(DWORD dwBytes) const
{
    const DWORD dwLine = m_Job.current().bytesPerLine;
    return dwLine != 0 ? dwBytes / dwLine : 0;
}

WindowDescriptor CZBRSorrelLLD::CurrentWindow() const
{
    WindowDescriptor desc;
    if (const BYTE *pDescription = m_pSettings->GetWindowDescription())
        std::memcpy(desc.bytes, pDescription, WindowDescriptor::kSize);
    return desc;
}

void CZBRSorrelLLD::TakeWindowValues(ReadCall &call)
{
    call.desc = CurrentWindow();
    const BYTE byCaps = call.desc.get(Desc::SetCapEx1);
    call.jpeg = call.desc.get(Desc::CompressType) != 0;
    call.bothSides = (byCaps & kCapBothSides) != 0;
    call.backOnly = (byCaps & kCapBackOnly) != 0;
    call.splitSides = call.bothSides;
    call.padFlag = (call.desc.get(Desc::Reserved2Byte0) & kPadFlag) != 0;
    call.totalLines = call.desc.lineCount();
}

DWORD CZBRSorrelLLD::ReadPiece(ReadCall &call)
{
    if (m_ulJobState == LLD_BOUNDARY_JOB) {
        BeginJob();
        call.prepared = true;
    }
    TakeWindowValues(call);

    if (m_ulJobState == LLD_BOUNDARY_PAGE || m_ulJobState == LLD_BOUNDARY_JOB) {
        if (m_Job.m_bDeferredError) {
            m_Job.m_bDeferredError = false;
            fail(m_Job.m_ulDeferredError);
        }
        m_Job.setBytesPerLine(call.desc.bytesPerLine());
        if (m_Job.m_errDFDErrWait != 0 && !ContinueAfterMultifeed(call))
            return LLD_ERR_END_OF_JOB;
    }
    if (m_Job.m_bHeaderPending)
        return HeaderPiece(call);

    const bool bAlternate = m_Job.m_bAlternateSides;
    if (m_ulJobState == LLD_BOUNDARY_DATA || m_ulJobState == LLD_BOUNDARY_SIDE) {
        const bool bBackAfterSide = call.bothSides && m_Job.m_bBackSide
            && m_ulJobState == LLD_BOUNDARY_SIDE && !bAlternate;
        const bool bBackHeader = call.jpeg && call.bothSides && bAlternate && m_Job.m_bBackSide
            && m_Job.m_Front.bytes == 0 && m_Job.m_Back.bytes == 0;
        if (bBackHeader)
            return HeaderPiece(call);
        if (!bBackAfterSide)
            return DataPiece(call);
    }
    if (m_ulJobState == LLD_BOUNDARY_PAGE) {
        /* The content lines too: the last page's would describe and trim this page's sides. */
        for (SideState *pSide : {&m_Job.m_Front, &m_Job.m_Back}) {
            pSide->lines = pSide->pieces = pSide->bytes = pSide->markerSum = 0;
            pSide->contentLines = 0;
            pSide->restartCount = 0;
        }
    }
    if (call.jpeg)
        return HeaderPiece(call);
    /* A new page: the last page's counts would cut its sides short. */
    m_Job.m_Front.lines = m_Job.m_Front.pieces = 0;
    m_Job.m_Back.lines = m_Job.m_Back.pieces = 0;
    return DataPiece(call);
}

void CZBRSorrelLLD::BeginJob()
{
    AbortMultifedPage();
    m_Job.m_bPadActive = false;
    m_Job.m_bHeaderPending = false;
    m_Job.m_ulImageNumber = 1;
    m_Job.m_ulFeederPages = 0;
    m_Job.m_ulJobPage = 1;
    m_Job.m_Front = SideState {};
    m_Job.m_Back = SideState {};
    m_Job.m_errDFDErrWait = 0;
    BYTE byMediaCheck = 1;
    const DWORD dwResult = PrepareScan(&byMediaCheck);
    if (dwResult != 0) {
        LOG_ERROR(u"Read failed because PrepareScan() failed");
        fail(dwResult);
    }
}

bool CZBRSorrelLLD::ContinueAfterMultifeed(ReadCall &call)
{
    BYTE byMedia = 0;
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    m_SorrelScanner.MediaCheckAuto(&byMedia);
    if (!(byMedia & kMediaPaper)) {
        m_ulStatus = LLD_STATUS_LOCKED;
        m_ulJobState = LLD_BOUNDARY_JOB;
        *call.pBoundary = LLD_BOUNDARY_JOB;
        call.jobEndRelease = false;
        return false;
    }
    if (call.boundaryIn == LLD_BOUNDARY_JOB && m_SorrelScanner.IsNewProtocol()) {
        m_SorrelScanner.SetTimeout(m_ulReserveTimeout);
        if (!m_SorrelScanner.ReserveUnitNew(kControlUnit)) {
            LOG_ERROR(u"PrepareScan failed because ReserveUnit() failed");
            fail(EngineError());
        }
    }
    if (call.desc.get(Ext::Options) & kKeepReserved)
        m_Job.m_bUnitReserved = 1;
    BYTE byMediaCheck = 1;
    const DWORD dwResult = PrepareScan(&byMediaCheck);
    if (dwResult != 0) {
        LOG_ERROR(u"Read failed because PrepareScan() failed");
        fail(dwResult == SR_ERR_NO_DOCUMENT ? LLD_ERR_END_OF_JOB : dwResult);
    }
    return true;
}

DWORD CZBRSorrelLLD::HeaderPiece(ReadCall &call)
{
    m_Job.m_bHeaderPending = false;
    m_Job.m_Front.lines = m_Job.m_Front.pieces = 0;
    m_Job.m_Back.lines = m_Job.m_Back.pieces = 0;
    if (EngineSendsJpegHeader()) {
        m_Job.current().streamBytes = 0;
        call.engineHeader = true;
        return DataPiece(call);
    }

    const ExifNames names = ExifNamesFromFriendlyName(m_strFriendlyName);
    const bool bColour = call.desc.get(Desc::ImageComp) == kImageCompColour;
    const BYTE byBitsPerPixel = bColour ? 24 : 8;
    const BYTE byCode = call.desc.get(Desc::CompressArg);
    DWORD dwHeader = 0;
    if (!SRGetJFIFHeaderSize(byCode, byBitsPerPixel, &dwHeader, m_Job.m_bSwitchOnMarker, names)) {
        LOG_ERROR(u"Read failed because SRGetJFIFHeaderSize() failed");
        fail(LLD_ERR_UNEXPECTED);
    }
    if (dwHeader > call.capacity) {
        LOG_ERROR(u"Read failed because Actual size is less then header size.");
        fail(LLD_ERR_UNEXPECTED);
    }
    const DWORD dwWidth = call.desc.bytesPerLine() / (bColour ? 3 : 1);
    const DWORD dwSideLines = call.bothSides ? call.totalLines / 2 : call.totalLines;
    const BYTE *pLuminance = nullptr;
    const BYTE *pChrominance = nullptr;
    GetLuminanceQuantizationTable(&pLuminance);
    GetChrominanceQuantizationTable(&pChrominance);
    BuildJFIFHeader(call.buffer, byCode, byBitsPerPixel, ClampToJfif(dwWidth),
                    ClampToJfif(dwSideLines), call.desc.get(Desc::XRes), call.desc.get(Desc::YRes),
                    pLuminance, pChrominance, m_Job.m_bSwitchOnMarker, names);
    *call.pSize = dwHeader;

    if (m_ulJobState == LLD_BOUNDARY_PAGE || m_ulJobState == LLD_BOUNDARY_JOB)
        m_Job.m_bBackSide = call.backOnly;
    m_Job.current().streamBytes = dwHeader;
    m_Job.current().headerLines = ClampToJfif(dwSideLines);
    call.bytes = dwHeader;
    DescribePiece(call, 0, 0);
    if (call.bothSides && m_Job.m_bAlternateSides)
        m_Job.m_bBackSide = !m_Job.m_bBackSide;
    m_ulJobState = LLD_BOUNDARY_DATA;
    *call.pBoundary = LLD_BOUNDARY_DATA;
    return 0;
}

DWORD CZBRSorrelLLD::DataPiece(ReadCall &call)
{
    SizeTransfer(call);
    if (m_Job.m_bPadActive && call.padFlag && !call.jpeg)
        return PadPiece(call);
    if (!ReadFromEngine(call))
        return AskForLargerBuffer(call);
    TakeReadOutcome(call);
    EndSideOrPage(call);
    if (SwitchToPad(call)) {
        /* The side ended with this call's bytes: the first pad piece is this call's. */
        *call.pSize = call.argumentSize;
        call.jobEndRelease = false;
        return Read(call.buffer, call.pSize, call.pMeta, call.pBoundary);
    }
    DeliverPiece(call);
    return 0;
}

void CZBRSorrelLLD::SizeTransfer(ReadCall &call)
{
    if (m_Job.m_bInterleaved && !call.jpeg)
        call.splitSides = false;
    if (m_ulJobState == LLD_BOUNDARY_JOB || m_ulJobState == LLD_BOUNDARY_PAGE)
        m_Job.m_bBackSide = call.backOnly;
    /* Line art and gray take the small transfer. */
    const DWORD dwMaximum
        = call.desc.get(Desc::ImageComp) <= kImageCompGray ? m_ulSmallTransfer : m_ulLargeTransfer;
    DWORD n = std::min(call.capacity, dwMaximum);
    if (call.splitSides)
        call.totalLines /= 2;

    if (call.jpeg) {
        if (n < kMinJpegTransfer) {
            LOG_ERROR(u"Read failed because buffer size(%d) is less then 1 line", n);
            fail(LLD_ERR_INVALID_PARAMETER);
        }
        call.transfer = n;
        return;
    }

    const DWORD dwLine = m_Job.current().bytesPerLine;
    const ULONGLONG ullUnit = ULONGLONG {dwLine} * (call.bothSides ? 2 : 1);
    if (ullUnit == 0 || n < ullUnit) {
        LOG_ERROR(u"Read failed because buffer size(%d) is less then 1 line", n);
        fail(LLD_ERR_INVALID_PARAMETER);
    }
    n -= static_cast<DWORD>(n % ullUnit);
    const SideState &side = m_Job.current();
    const ULONG ulLength = m_Job.m_bPadActive ? PaddedSideLength(call) : call.totalLines;
    if (const ULONGLONG ullRest = RemainingBytes(ulLength, side.lines, dwLine); ullRest != 0)
        n = static_cast<DWORD>(std::min<ULONGLONG>(n, ullRest));
    /* Reads of equal length keep alternating sides in step; a side alone needs no step. */
    const DWORD dwOther = m_Job.other().lastTransfer;
    if (SidesTakeTurns(call) && dwOther != side.lastTransfer && dwOther != 0)
        n = std::min(n, dwOther);
    call.transfer = n;
}

bool CZBRSorrelLLD::SidesTakeTurns(const ReadCall &call) const
{
    return m_Job.m_bAlternateSides && !m_Job.m_bInterleaved && !m_Job.m_bSwitchOnMarker
        && call.splitSides && !m_Job.m_bPadActive && !m_Job.other().ended;
}

bool CZBRSorrelLLD::ReadFromEngine(ReadCall &call)
{
    ExifNames names;
    DWORD dwLength = call.transfer;
    if (call.engineHeader) {
        if (call.transfer < kEngineHeaderBuffer)
            return false;
        names = ExifNamesFromFriendlyName(m_strFriendlyName);
        const DWORD dwNames = ExifPaddedLength(names.make) + ExifPaddedLength(names.model);
        dwLength = dwNames < kEngineHeaderRoom ? kEngineHeaderRoom - dwNames : 0;
        dwLength -= dwLength % kJpegAlignment;
        /* Names too long to leave room: read one block, the patch then leaves it as it is. */
        dwLength = std::max(dwLength, kJpegAlignment);
    } else if (call.jpeg) {
        dwLength = call.transfer - kMarkerBytes;
        dwLength -= dwLength % kJpegAlignment;
        if (dwLength == 0)
            return false;
    }

    m_ulStatus = LLD_STATUS_SCANNING;
    m_SorrelScanner.SetTimeout(m_Job.m_ulReadTimeout);
    SideState &side = m_Job.current();
    const bool bProbe = !call.jpeg && m_SorrelScanner.IsNewProtocol()
        && call.desc.get(Ext::CropStraighten) != 0 && side.bytes == 0;
    if (bProbe) {
        ReadWithLineProbe(call);
    } else {
        call.requested = dwLength;
        if (!ReadImageData(call.buffer, dwLength, &call.bytes, &call.endOfSide, &call.senseWidth,
                           &call.senseLength, &call.senseSize, &call.marker))
            call.readError = EngineError();
    }
    if (call.engineHeader && call.readError == 0) {
        call.bytes = PatchEngineExif(call.buffer, call.bytes, call.capacity, names);
        m_Job.current().headerLines = JpegFrameHeight(call.buffer, call.bytes);
    }

    side.lastTransfer = call.requested;
    if (m_Job.other().lastTransfer == 0)
        m_Job.other().lastTransfer = call.requested;
    if (call.jpeg && call.marker && !call.endOfSide)
        side.markerSum += call.senseLength;
    return true;
}

void CZBRSorrelLLD::ReadWithLineProbe(ReadCall &call)
{
    SideState &side = m_Job.current();
    const DWORD dwFirst = side.bytesPerLine;
    DWORD dwTotal = call.transfer;
    call.requested = dwFirst;
    if (!ReadImageData(call.buffer, dwFirst, &call.bytes, &call.endOfSide, &call.senseWidth,
                       &call.senseLength, &call.senseSize, &call.marker)) {
        call.readError = EngineError();
        return;
    }
    if (call.endOfSide)
        return;
    call.earlierBytes = call.bytes;
    SorrelSenseData sense;
    if (m_SorrelScanner.RequestSenseNew(sense, FALSE)) {
        const DWORD dwProbed = sense.get(SorrelSenseData::ASByte);
        if (dwProbed != 0 && dwProbed <= call.transfer)
            side.bytesPerLine = dwProbed;
    }
    /* The next READ would bring the other side's lines. */
    if (SidesTakeTurns(call))
        return;
    dwTotal -= dwTotal % side.bytesPerLine;
    call.requested = dwTotal;
    if (dwTotal <= call.bytes)
        return;
    DWORD dwMore = 0;
    if (!ReadImageData(call.buffer + call.bytes, dwTotal - call.bytes, &dwMore, &call.endOfSide,
                       &call.senseWidth, &call.senseLength, &call.senseSize, &call.marker))
        call.readError = EngineError();
    call.bytes += dwMore;
}

void CZBRSorrelLLD::TakeReadOutcome(ReadCall &call)
{
    if (call.readError == SR_ERR_BLANK_PAGE) {
        call.blank = true;
        call.endOfSide = 1;
    } else if (call.readError == SR_ERR_MULTIFEED
               && (call.desc.get(Desc::MFDenable) & kMultifeedPass)) {
        m_Job.m_errDFDErrWait = SR_ERR_DFD_MULTIFEED;
        m_Job.m_bMultifedPageHeld = true;
        m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
        m_SorrelScanner.ReleaseUnitAuto(kControlPage);
        m_SorrelScanner.ReleaseUnitAuto(kControlUnit);
        m_Job.m_bUnitReserved = 0;
        call.released = true;
        /* What the data phase moved before the multifeed, behind what an earlier READ of
         * the piece gave, in whole lines. */
        DWORD dwMoved = call.earlierBytes
            + std::min(m_Job.m_dwCommandInfo, call.requested - call.earlierBytes);
        if (!call.jpeg)
            dwMoved -= dwMoved % m_Job.current().bytesPerLine;
        call.bytes = dwMoved;
    } else if (call.readError != 0) {
        LOG_ERROR(u"Read failed because ReadImageData() failed");
        fail(call.readError);
    }
    call.engineEnded = call.endOfSide != 0;

    if (m_Job.m_bPadArmed && !call.jpeg)
        FindContentLine(call);

    SideState &side = m_Job.current();
    side.streamBytes += call.bytes;
    side.lines += LinesIn(call.bytes);
    side.pieces += 1;
    if (!call.jpeg && side.lines >= call.totalLines) {
        call.endOfSide = 1;
        side.contentLines = call.totalLines;
    }
    if (m_Job.m_bPadArmed && !call.jpeg)
        TrimPiece(call);
    side.bytes += call.bytes;
    *call.pSize = call.bytes;
}

void CZBRSorrelLLD::EndSideOrPage(ReadCall &call)
{
    SideState &side = m_Job.current();
    BYTE *pEnd = call.buffer + call.bytes;
    const bool bMarkerFits = ULONGLONG {call.bytes} + kMarkerBytes <= call.capacity;
    if (!call.endOfSide) {
        if (call.jpeg && call.marker && bMarkerFits) {
            WriteRestartMarker(side.restartCount++, pEnd);
            call.bytes += kMarkerBytes;
            side.streamBytes += kMarkerBytes;
            *call.pSize = call.bytes;
        }
        m_ulJobState = LLD_BOUNDARY_DATA;
        return;
    }
    if (call.jpeg && !EngineSendsJpegHeader()) {
        if (bMarkerFits) {
            WriteEOIMarker(pEnd);
            call.bytes += kMarkerBytes;
            side.streamBytes += kMarkerBytes;
            *call.pSize = call.bytes;
        }
        side.bytes = side.streamBytes;
    }

    bool bPageEnds = true;
    if (call.splitSides) {
        if (!m_SorrelScanner.IsNewProtocol() && !call.jpeg)
            bPageEnds = m_Job.m_bBackSide;
        else
            bPageEnds = m_Job.other().ended;
    }
    if (!bPageEnds) {
        m_ulJobState = LLD_BOUNDARY_SIDE;
        return;
    }
    EndPage(call);
}

void CZBRSorrelLLD::EndPage(ReadCall &call)
{
    m_Job.m_Front.ended = m_Job.m_Back.ended = false;
    if (m_Job.m_bPaperFlagA || m_Job.m_bPaperFlagB)
        ++m_Job.m_ulFeederPages;
    m_ulJobState = LLD_BOUNDARY_PAGE;
    m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
    if (m_SorrelScanner.ReleaseUnitAuto(kControlPage)) {
        m_Job.m_bMultifedPageHeld = false;
    } else {
        const DWORD dwError = EngineError();
        if (dwError != SR_ERR_MULTIFEED || !(call.desc.get(Desc::MFDenable) & kMultifeedPass)) {
            /* The page is read: it goes out whole, and the next call ends the job with the
             * error. The engine still holds the page, so no next page is fed. */
            LOG_ERROR(u"Read failed because ReleaseUnit() failed");
            m_Job.m_bDeferredError = true;
            m_Job.m_ulDeferredError = dwError;
            return;
        }
        m_Job.m_errDFDErrWait = SR_ERR_DFD_MULTIFEED;
        m_Job.m_bMultifedPageHeld = true;
        m_SorrelScanner.ReleaseUnitAuto(kControlUnit);
        m_Job.m_bUnitReserved = 0;
    }
    call.released = true;
    ++m_Job.m_ulPagesFed;

    call.recovering = m_Job.m_errDFDErrWait != 0;
    BYTE byMedia = kMediaPaper;
    bool bChecked = true;
    if (!call.recovering && (call.desc.get(Desc::ADF) & kFeederPage)) {
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        const DWORD dwResult = MediaCheck(&byMedia);
        /* As in the preparation, no status from the engine means no paper. */
        if (dwResult == SR_ERR_NO_DOCUMENT || dwResult == SR_ERR_ADF_CABLE) {
            byMedia = 0;
        } else if (dwResult != 0) {
            LOG_ERROR(u"PrepareScan failed because MediaCheck() failed");
            m_Job.m_bDeferredError = true;
            m_Job.m_ulDeferredError = dwResult;
            bChecked = false;
        }
    }
    if (bChecked && !(byMedia & kMediaPaper))
        m_Job.m_ulPagesFed = 0;

    CScannerSettings_SR &settings = *m_pSettings;
    if (m_Job.m_ulJobPage == 1 && settings.m_bSecondSetValid && !settings.m_bAdfWithFlatbed) {
        if (settings.m_bThirdSetValid) {
            settings.m_bThirdSetSelected = true;
            settings.m_bSecondSetSelected = false;
        } else {
            settings.m_bSecondSetSelected = settings.m_bSecondSetValid;
        }
    }

    if (call.desc.get(Desc::PagesPerJob) != 0) {
        m_ulStatus = LLD_STATUS_LOCKED;
        m_ulJobState = LLD_BOUNDARY_JOB;
    } else if (!call.recovering && bChecked) {
        PrepareNextPage(call, byMedia);
    }
}

void CZBRSorrelLLD::PrepareNextPage(ReadCall &call, BYTE byMediaStatus)
{
    const bool bPaper = (byMediaStatus & kMediaPaper) != 0;
    /* Fed, unless the feeder turned out empty: what failed on the way may have taken it. */
    call.nextFed = true;
    const DWORD dwResult = PrepareScan(&byMediaStatus);
    if (dwResult == 0)
        return;
    if (dwResult == SR_ERR_NO_DOCUMENT) {
        call.nextFed = false;
        m_ulStatus = LLD_STATUS_LOCKED;
        m_ulJobState = LLD_BOUNDARY_JOB;
        return;
    }
    /* A multifeed, or a jam or misfeed of a sheet that is there, is the next sheet's own;
     * any other error fails the preparation, though the next call reports it too. */
    const bool bNextSheets = dwResult == SR_ERR_MULTIFEED
        || (m_SorrelScanner.IsNewProtocol() && bPaper
            && (dwResult == SR_ERR_PAPER_JAM || dwResult == SR_ERR_ITEM_JAMMED
                || dwResult == SR_ERR_MISFEED));
    if (!bNextSheets)
        LOG_ERROR(u"Read failed because PrepareScan() failed");
    m_Job.m_bDeferredError = true;
    m_Job.m_ulDeferredError = dwResult;
}

void CZBRSorrelLLD::DeliverPiece(ReadCall &call)
{
    SideState &side = m_Job.current();
    DWORD dwSenseLength = call.senseLength + side.markerSum;
    /* An engine whose sense record has no line counter (the classic one's) leaves a JPEG
     * side's length to its header. */
    if (call.jpeg && call.endOfSide && !call.blank && dwSenseLength == 0)
        dwSenseLength = side.headerLines;
    DescribePiece(call, LinesIn(call.bytes), dwSenseLength);

    const bool bPageEnd = m_ulJobState == LLD_BOUNDARY_PAGE || m_ulJobState == LLD_BOUNDARY_JOB;
    if (call.endOfSide && bPageEnd) {
        ++m_Job.m_ulPageNumber;
        ++m_Job.m_ulJobPage;
    }
    if (call.endOfSide && !bPageEnd && call.splitSides)
        side.ended = true;

    if (call.splitSides) {
        const bool bAlternate = m_Job.m_bAlternateSides;
        const bool bOnMarker = m_Job.m_bSwitchOnMarker;
        const bool bPad = m_Job.m_bPadActive;
        /* Once one side ended, the engine sends the other alone. */
        const bool bOtherOpen = !m_Job.other().ended;
        const bool bSwitch = (bAlternate && !bOnMarker && !bPad && bOtherOpen)
            || (bOnMarker && call.marker && bOtherOpen && !bPad)
            || (call.endOfSide && (!bAlternate || bOnMarker));
        if (bSwitch)
            m_Job.m_bBackSide = !m_Job.m_bBackSide;
    }
    *call.pBoundary = m_ulJobState;
}

void CZBRSorrelLLD::DescribePiece(ReadCall &call, DWORD dwLines, DWORD dwSenseLength)
{
    const std::u16string strSource = m_pSettings->GetDocumentSourceID();
    if (!GenerateMetaData(call.desc, dwLines, call.bytes, call.endOfSide != 0, call.pMeta,
                          strSource.c_str(), call.senseWidth, dwSenseLength, call.senseSize,
                          call.blank)) {
        LOG_ERROR(u"Read failed because GenerateMetaData() failed");
        fail(LLD_ERR_UNEXPECTED);
    }
    m_bstrBackgroundXml.reset(SysAllocStringLen(*call.pMeta, SysStringLen(*call.pMeta)));
}

DWORD CZBRSorrelLLD::AskForLargerBuffer(ReadCall &call)
{
    if (m_ulJobState == LLD_BOUNDARY_PAGE || m_ulJobState == LLD_BOUNDARY_JOB)
        m_ulJobState = LLD_BOUNDARY_DATA;
    m_Job.m_bHeaderPending = call.engineHeader;
    *call.pBoundary = LLD_BOUNDARY_DATA;
    call.jobEndRelease = false;
    return LLD_ERR_BUFFER_TOO_SMALL;
}

DWORD CZBRSorrelLLD::FailRead(ReadCall &call, DWORD dwError)
{
    m_ulJobState = LLD_BOUNDARY_JOB;
    m_Job.m_ulPagesFed = 0;
    m_Job.m_bHeaderPending = false;
    *call.pSize = 0;
    if (*call.pMeta) {
        SysFreeString(*call.pMeta);
        *call.pMeta = nullptr;
    }
    const ULONG ulEndStatus
        = dwError == LLD_ERR_LAMP_WARMING ? LLD_STATUS_WARMING_UP : LLD_STATUS_LOCKED;
    /* A prepared page holds a fed sheet even before its first READ: released here, it is not
     * dropped unseen by the next job's preparation. */
    if ((m_ulStatus > LLD_STATUS_LOCKED || call.prepared) && (!call.released || call.nextFed)) {
        if (call.nextFed)
            LOG_ERROR(u"Read failed after the next page was fed: its sheet is released unscanned");
        else if (m_ulStatus <= LLD_STATUS_LOCKED)
            LOG_ERROR(u"Read failed before the page was read: its sheet is released unscanned");
        m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
        if (dwError == SR_ERR_CANCELED) {
            m_SorrelScanner.ReleaseUnitAuto(kControlRelease);
            m_ulStatus = LLD_STATUS_LOCKED;
        } else {
            m_SorrelScanner.ReleaseUnitAuto(kControlPage);
            m_ulStatus = ulEndStatus;
        }
    } else {
        m_ulStatus = ulEndStatus;
    }
    AbortMultifedPage();
    *call.pBoundary = LLD_BOUNDARY_JOB;
    return dwError;
}

DWORD CZBRSorrelLLD::ReleaseAtJobEnd(const ReadCall &call, DWORD dwResult)
{
    if (*call.pBoundary != LLD_BOUNDARY_JOB || !m_SorrelScanner.IsNewProtocol())
        return dwResult;
    if (dwResult == LLD_ERR_CANNOT_CONNECT) {
        m_Job.m_bUnitReserved = 0;
        return dwResult;
    }
    if (CurrentWindow().get(Ext::Options) & kKeepReserved)
        return dwResult;
    m_Job.m_bUnitReserved = 0;
    m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
    if (m_SorrelScanner.ReleaseUnitAuto(kControlUnit))
        return dwResult;
    LOG_ERROR(u"Read failed because ReleaseUnit() failed");
    /* A delivered piece stays delivered. */
    return dwResult == 0 ? 0 : EngineError();
}
