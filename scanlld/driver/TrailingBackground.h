/*
 * Background arithmetic of the scan path: the reference levels taken from a background
 * raster, the search for the last line of a piece that is not background, and the byte a
 * line of background is padded with.
 *
 * Thread rule: pure functions; no state.
 */
#pragma once

#include "platform/base/wintypes.h"

/* Background tolerance of this model, in levels. */
constexpr BYTE kBackgroundTolerance = 5;

/* The reference levels of one side (gray in the first byte; colour R, G, B) from the
 * background bytes of that side: dwCount bytes at pData, dwBytesPerLine bytes per line. The
 * answer is the number of bytes the levels were taken from; the other side's follow them.
 * Too few bytes for a divisor (fewer than 3 in colour, none in gray) give levels 0 and 0. */
DWORD ComputeSideLevels(const BYTE *pData, DWORD dwCount, DWORD dwBytesPerLine, BYTE byImageComp,
                        BYTE (&levels)[3]);

/* Whether one line of dwBytesPerLine bytes is content against the side's reference levels;
 * line art (composition 0 or 1) by its set bits, gray by its mean, colour by its channels'. */
bool IsContentLine(const BYTE *pLine, DWORD dwBytesPerLine, BYTE byImageComp,
                   const BYTE (&levels)[3], BYTE byTolerance);

/* The content line after a piece: base + the 1-based position of the last content line among
 * the piece's whole lines, or dwDefault when the piece holds no whole line or no content. */
DWORD DetectTrailingBackground(const BYTE *pData, DWORD dwLength, DWORD dwBytesPerLine,
                               BYTE byImageComp, const BYTE (&levels)[3], BYTE byTolerance,
                               DWORD dwBase, DWORD dwDefault);

/* The fill byte of a background line: line art 0xFF when more than half its bits are set,
 * else 0x00; otherwise the mean of its bytes. */
BYTE BackgroundFillByte(const BYTE *pLine, DWORD dwBytesPerLine, BYTE byImageComp);
