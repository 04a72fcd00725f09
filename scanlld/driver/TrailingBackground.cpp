/*
 * Background arithmetic: reference levels, content lines, the trailing-background search and
 * the fill byte.
 *
 * Decisions:
 * - A side's background bytes too few for a divisor (fewer than 3 in colour, none in gray)
 *   give levels 0 and consume nothing. A colour channel block never reaches past the side's
 *   bytes: it holds at most a third of them.
 * - Halftone line art (composition 1) is packed bits like threshold line art and is judged by
 *   its set bits, not as colour triplets.
 * - The search for content takes one line length for counting and stepping, so every line it
 *   reads lies inside the piece.
 */
#include "scanlld/driver/TrailingBackground.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

namespace {

constexpr BYTE kGray = 2;

bool IsLineArt(BYTE byImageComp)
{
    return byImageComp <= 1;
}

size_t SetBits(const BYTE *pLine, DWORD dwBytesPerLine)
{
    size_t bits = 0;
    for (DWORD i = 0; i < dwBytesPerLine; ++i)
        bits += static_cast<size_t>(std::popcount(pLine[i]));
    return bits;
}

/* A mean brighter than the background by more than the tolerance is content; a darker one
 * only when the background is bright enough to tell dark paper from shadow. */
bool DiffersFromBackground(uint64_t mean, BYTE reference, BYTE byTolerance)
{
    const int64_t m = static_cast<int64_t>(mean);
    const int64_t r = reference;
    const int64_t t = byTolerance;
    return m > r + t || (m < r - t && r > std::max<int64_t>(t, 30));
}

} // namespace

DWORD ComputeSideLevels(const BYTE *pData, DWORD dwCount, DWORD dwBytesPerLine, BYTE byImageComp,
                        BYTE (&levels)[3])
{
    std::fill(std::begin(levels), std::end(levels), BYTE {0});
    if (!pData)
        return 0;
    if (byImageComp == 5) {
        const DWORD divisor = dwCount / 3;
        if (divisor == 0)
            return 0;
        const DWORD block = std::min(dwBytesPerLine / 3, divisor);
        for (DWORD channel = 0; channel < 3; ++channel) {
            uint64_t sum = 0;
            for (DWORD i = 0; i < block; ++i)
                sum += pData[channel * block + i];
            levels[channel] = static_cast<BYTE>(sum / divisor);
        }
        return 3 * block;
    }
    if (dwCount == 0)
        return 0;
    uint64_t sum = 0;
    for (DWORD i = 0; i < dwCount; ++i)
        sum += pData[i];
    levels[0] = static_cast<BYTE>(sum / dwCount);
    return dwCount;
}

bool IsContentLine(const BYTE *pLine, DWORD dwBytesPerLine, BYTE byImageComp,
                   const BYTE (&levels)[3], BYTE byTolerance)
{
    if (!pLine)
        return false;
    if (IsLineArt(byImageComp)) {
        const uint64_t limit = uint64_t {byTolerance} * dwBytesPerLine * 8 / 255;
        return SetBits(pLine, dwBytesPerLine) > limit;
    }
    if (byImageComp == kGray) {
        if (dwBytesPerLine == 0)
            return false;
        uint64_t sum = 0;
        for (DWORD i = 0; i < dwBytesPerLine; ++i)
            sum += pLine[i];
        return DiffersFromBackground(sum / dwBytesPerLine, levels[0], byTolerance);
    }
    const DWORD triplets = dwBytesPerLine / 3;
    if (triplets == 0)
        return false;
    uint64_t sums[3] = {};
    for (DWORD i = 0; i < triplets; ++i)
        for (DWORD channel = 0; channel < 3; ++channel)
            sums[channel] += pLine[3 * i + channel];
    for (DWORD channel = 0; channel < 3; ++channel)
        if (DiffersFromBackground(sums[channel] / triplets, levels[channel], byTolerance))
            return true;
    return false;
}

DWORD DetectTrailingBackground(const BYTE *pData, DWORD dwLength, DWORD dwBytesPerLine,
                               BYTE byImageComp, const BYTE (&levels)[3], BYTE byTolerance,
                               DWORD dwBase, DWORD dwDefault)
{
    if (!pData || dwBytesPerLine == 0)
        return dwDefault;
    const DWORD lines = dwLength / dwBytesPerLine;
    /* Lines end at the piece's last byte; a partial line, if any, is at the start. */
    const BYTE *end = pData + dwLength;
    for (DWORD position = lines; position >= 1; --position) {
        const BYTE *line = end - static_cast<size_t>(lines - position + 1) * dwBytesPerLine;
        if (IsContentLine(line, dwBytesPerLine, byImageComp, levels, byTolerance))
            return dwBase + position;
    }
    return dwDefault;
}

BYTE BackgroundFillByte(const BYTE *pLine, DWORD dwBytesPerLine, BYTE byImageComp)
{
    if (!pLine || dwBytesPerLine == 0)
        return 0;
    if (IsLineArt(byImageComp))
        return SetBits(pLine, dwBytesPerLine) > size_t {dwBytesPerLine} * 4 ? 0xFF : 0x00;
    uint64_t sum = 0;
    for (DWORD i = 0; i < dwBytesPerLine; ++i)
        sum += pLine[i];
    return static_cast<BYTE>(sum / dwBytesPerLine);
}
