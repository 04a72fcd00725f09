/*
 * The read path's pad mode and trimming of raw sides: a side whose content ends before the
 * engine's end loses its trailing background lines; a side the engine ends short of the
 * length the settings ask for is continued with pieces of background.
 *
 * Decisions:
 * - A trim never cuts more than the piece holds, and a side's content is searched with the
 *   line length the piece was counted in, so no byte before the piece is read.
 * - The background line of the fill is taken only from the bytes the raster holds; without
 *   a raster the fill byte comes from the side's reference level.
 * - A side the engine ended before its pad pieces is marked ended whether or not its last
 *   piece held bytes, so the other side's end still ends the page.
 * - A pad piece that adds no line ends the side, so pad mode always ends.
 *
 * Thread rule: as the read path.
 */
#include <algorithm>

#include "scanlld/driver/CZBRSorrelLLD.h"
#include "scanlld/driver/ReadCall.h"
#include "scanlld/driver/TrailingBackground.h"
#include "scanlld/driver/WindowBits.h"
#include "scanlld/settings/SettingsDeviceData.h"

namespace {

using namespace window_bits;
using Desc = WindowDescriptor::Desc;
using Ext = WindowDescriptor::Ext;

/* AbilityEx6: the engine delivers background lines itself. */
constexpr BYTE kEngineBackgroundLines = 0x02;
constexpr RecordField<BYTE> kInquiryAbilityEx6 {95};
constexpr BYTE kHalfLevel = 0x7F;

/* The fill byte of a side without a background line: from its reference levels. */
BYTE FillFromLevels(const BYTE (&levels)[3], BYTE byImageComp)
{
    if (byImageComp <= kImageCompLastLineArt)
        return levels[0] > kHalfLevel ? 0xFF : 0x00;
    if (byImageComp == kImageCompGray)
        return levels[0];
    return static_cast<BYTE>((unsigned {levels[0]} + levels[1] + levels[2]) / 3);
}

/* Cuts up to dwCut bytes from the end of the piece. */
void CutPiece(DWORD &dwBytes, ULONGLONG ullCut)
{
    dwBytes -= static_cast<DWORD>(std::min<ULONGLONG>(dwBytes, ullCut));
}

} // namespace

ULONG CZBRSorrelLLD::PaddedSideLength(const ReadCall &call) const
{
    const DWORD dwPadLength = call.desc.get(Ext::ScanLines);
    return m_Job.m_bPadArmed && dwPadLength != 0 ? dwPadLength : call.totalLines;
}

void CZBRSorrelLLD::FindContentLine(ReadCall &call)
{
    SideState &side = m_Job.current();
    side.contentLines = DetectTrailingBackground(
        call.buffer, call.bytes, m_Job.current().bytesPerLine, call.desc.get(Desc::ImageComp),
        m_Job.m_bBackSide ? m_Job.m_abyBackLevel : m_Job.m_abyFrontLevel, kBackgroundTolerance,
        side.lines, side.contentLines);
    if (call.endOfSide && side.contentLines == 0)
        side.contentLines = side.lines;
}

void CZBRSorrelLLD::TrimPiece(ReadCall &call)
{
    SideState &side = m_Job.current();
    const DWORD dwLine = m_Job.current().bytesPerLine;
    const ULONG ulPadded = PaddedSideLength(call);
    if (!call.padFlag && call.endOfSide && side.lines > side.contentLines) {
        CutPiece(call.bytes, ULONGLONG {side.lines - side.contentLines} * dwLine);
    } else if (side.lines >= ulPadded) {
        side.contentLines = ulPadded;
        CutPiece(call.bytes, ULONGLONG {side.lines - ulPadded} * dwLine);
    }
}

bool CZBRSorrelLLD::SwitchToPad(ReadCall &call)
{
    if (!call.endOfSide || call.jpeg || !call.padFlag
        || m_Job.current().lines >= PaddedSideLength(call))
        return false;
    m_Job.m_ulPadBoundary = m_ulJobState;
    m_ulJobState = LLD_BOUNDARY_DATA;
    m_Job.m_bPadActive = true;
    call.endOfSide = 0;
    if (call.splitSides && call.engineEnded)
        m_Job.current().ended = true;
    return call.bytes == 0;
}

DWORD CZBRSorrelLLD::PadPiece(ReadCall &call)
{
    SideState &side = m_Job.current();
    const DWORD dwLine = m_Job.current().bytesPerLine;
    DWORD n = call.transfer;
    ULONG ulLength = call.totalLines;
    const DWORD dwPadLength = call.desc.get(Ext::ScanLines);
    if (m_Job.m_bPadArmed && dwPadLength != 0) {
        ulLength = dwPadLength;
        n = static_cast<DWORD>(std::min<ULONGLONG>(
            n, dwPadLength > side.lines ? ULONGLONG {dwPadLength - side.lines} * dwLine : 0));
    }
    if (call.bothSides && m_Job.m_bInterleaved) {
        const ULONGLONG ullBlock = ULONGLONG {m_Job.m_ulInterleaveLines} * dwLine * 2;
        if (ullBlock != 0 && n > ullBlock)
            n -= static_cast<DWORD>(n % ullBlock);
    }
    FillWithBackground(call.buffer, n);

    side.bytes += n;
    side.lines += LinesIn(n);
    side.pieces += 1;
    const bool bEnded = side.lines >= ulLength || LinesIn(n) == 0;
    if (bEnded) {
        side.contentLines = side.lines;
        m_Job.m_bPadActive = false;
        m_ulJobState = m_Job.m_ulPadBoundary;
    } else {
        m_ulJobState = LLD_BOUNDARY_DATA;
    }
    *call.pBoundary = m_ulJobState;
    *call.pSize = n;
    call.bytes = n;
    call.endOfSide = bEnded ? 1 : 0;
    DescribePiece(call, LinesIn(n), 0);

    if (bEnded) {
        if (call.splitSides)
            m_Job.m_bBackSide = !m_Job.m_bBackSide;
        if (m_ulJobState == LLD_BOUNDARY_PAGE || m_ulJobState == LLD_BOUNDARY_JOB) {
            m_Job.m_Front.ended = m_Job.m_Back.ended = false;
            m_Job.m_bBackSide = call.backOnly;
            ++m_Job.m_ulPageNumber;
            ++m_Job.m_ulJobPage;
        }
    }
    return 0;
}

DWORD CZBRSorrelLLD::FillWithBackground(BYTE *pBuffer, DWORD dwLength)
{
    const WindowDescriptor desc = CurrentWindow();
    const BYTE byImageComp = desc.get(Desc::ImageComp);
    const DWORD dwLine = m_Job.current().bytesPerLine;
    const bool bEngineLines = (g_InquiryCopy.get(kInquiryAbilityEx6) & kEngineBackgroundLines)
        && !(desc.get(Desc::SetCapEx1) & kCapBothSides);
    const DWORD dwOffset = m_Job.m_bBackSide && !bEngineLines ? dwLine : 0;
    const DWORD dwAvailable = m_pBackground && m_dwBackgroundSize > dwOffset
        ? std::min(dwLine, m_dwBackgroundSize - dwOffset)
        : 0;
    const BYTE byFill = dwAvailable != 0
        ? BackgroundFillByte(m_pBackground.get() + dwOffset, dwAvailable, byImageComp)
        : FillFromLevels(m_Job.m_bBackSide ? m_Job.m_abyBackLevel : m_Job.m_abyFrontLevel,
                         byImageComp);
    std::fill(pBuffer, pBuffer + dwLength, byFill);
    return 0;
}
