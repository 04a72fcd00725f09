/*
 * ScanJob: the read state of the driver object's scan path, in one place: what the scan
 * preparation leaves for the read path (transfer mode, paper flags, background reference
 * levels, JPEG tables), the position in the job, one SideState per side of the page, and the
 * pad state.
 *
 * Decisions:
 * - The stream totals, last transfer lengths and ended marks belong to the job of one driver
 *   object, not to the process, so two scanners of one process never share them; the JPEG
 *   tables too.
 * - Each side keeps its own line length: the engine crops each side of a page apart, and the
 *   line-length probe or the end of one side must not change the other side's.
 *
 * Ownership: a member of the driver object, used under its thread rule (one call at a time).
 */
#pragma once

#include "platform/base/wintypes.h"

/* Session boundaries of a piece; also the read path's job state. */
constexpr ULONG LLD_BOUNDARY_DATA = 1;
constexpr ULONG LLD_BOUNDARY_SIDE = 2;
constexpr ULONG LLD_BOUNDARY_PAGE = 3;
constexpr ULONG LLD_BOUNDARY_JOB = 6;

/* What the read path counts for one side of the current page. */
struct SideState {
    ULONG bytesPerLine = 0; /* the window's line length, or the one the side's probe found */
    ULONG lines = 0; /* lines delivered on this page */
    ULONG pieces = 0; /* pieces delivered on this page */
    ULONG bytes = 0; /* raw: image bytes; JPEG: the stream total once the side ended */
    BYTE restartCount = 0; /* restart markers written */
    ULONG markerSum = 0; /* sense lengths summed over the restart pauses (JPEG) */
    ULONG contentLines = 0; /* 1-based last line that is not background; 0 until found */
    ULONG streamBytes = 0; /* JPEG stream bytes, header and markers included */
    ULONG lastTransfer = 0; /* length of the last engine transfer requested; 0 at job start */
    ULONG headerLines = 0; /* JPEG: the line count of the side's header */
    bool ended = false; /* the side has ended on the current page */
};

struct ScanJob {
    /* Page number of the next page's metadata; counts on across jobs, 1 after an open. */
    ULONG m_ulPageNumber = 0;
    /* The read path's recovery code: 70 after a multifeed that was let pass, else 0. */
    ULONG m_errDFDErrWait = 0;
    /* The engine holds the multifed page let pass until it has been read to its end. */
    bool m_bMultifedPageHeld = false;
    /* The engine unit is reserved for a job. */
    BYTE m_bUnitReserved = 0;
    /* The time-out of the image READ, the driver's time-out as the open found it. */
    ULONG m_ulReadTimeout = 0;

    /* ---- Left by the scan preparation ---- */
    ULONG m_ulPagesFed = 0;
    bool m_bPaperFlagA = false;
    bool m_bPaperFlagB = false;
    bool m_bPadArmed = false;
    /* The window values the background raster was taken for. */
    WORD m_wBgXRes = 0;
    BYTE m_byBgImageComp = 0xFF;
    BYTE m_byBgCapFlags = 0xFF;
    /* Background reference levels per side: gray in the first byte; colour R, G, B. */
    BYTE m_abyFrontLevel[3] {};
    BYTE m_abyBackLevel[3] {};
    /* The duplex transfer mode. */
    bool m_bInterleaved = false;
    ULONG m_ulInterleaveLines = 1;
    bool m_bAlternateSides = false;
    bool m_bSwitchOnMarker = false;
    /* The JPEG quantization tables sent to the engine, natural order. */
    BYTE m_abyLuminanceTable[64] {};
    BYTE m_abyChrominanceTable[64] {};

    /* ---- Position in the job ---- */
    bool m_bBackSide = false;
    SideState m_Front;
    SideState m_Back;
    ULONG m_ulImageNumber = 0;
    ULONG m_ulJobPage = 0;
    ULONG m_ulFeederPages = 0;
    bool m_bDeferredError = false;
    ULONG m_ulDeferredError = 0;

    /* ---- Pad mode ---- */
    bool m_bPadActive = false;
    ULONG m_ulPadBoundary = 0;

    /* ---- Read path ---- */
    /* A side's first piece carries the engine's header and waits for a larger buffer. */
    bool m_bHeaderPending = false;
    /* The bytes the data phase of the last image READ moved before its check condition. */
    DWORD m_dwCommandInfo = 0;

    SideState &side(bool back) { return back ? m_Back : m_Front; }
    const SideState &side(bool back) const { return back ? m_Back : m_Front; }
    SideState &current() { return side(m_bBackSide); }
    const SideState &current() const { return side(m_bBackSide); }
    SideState &other() { return side(!m_bBackSide); }
    const SideState &other() const { return side(!m_bBackSide); }
    /* The line length of both sides, as a page starts. */
    void setBytesPerLine(ULONG ulBytesPerLine)
    {
        m_Front.bytesPerLine = m_Back.bytesPerLine = ulBytesPerLine;
    }
    const BYTE *levels(bool back) const { return back ? m_abyBackLevel : m_abyFrontLevel; }
};
