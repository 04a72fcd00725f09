/*
 * JPEG framing of the scan path: the Exif block naming maker and scanner, the JFIF header the
 * driver puts before an engine's bare entropy-coded data, the patch of an engine's own Exif
 * block, the restart and end-of-image markers, and the quantization tables scaled for a
 * quality. Every multi-byte value written is big-endian, except inside an engine's Exif
 * block, which keeps the byte order its TIFF header names.
 *
 * Thread rule: pure functions; no state.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

/* Make and Model of the Exif block. */
struct ExifNames {
    std::string make;
    std::string model;
};

/* Model: the friendly name narrowed (non-ASCII characters become '?') and cut before its first
 * " #"; Make: "Damsur" when the Model contains "Damsur", else "Pelmora". */
ExifNames ExifNamesFromFriendlyName(const std::u16string &friendlyName);

/* The room a name takes in the Exif block: its length plus the zero byte, rounded up to 4. */
DWORD ExifPaddedLength(const std::string &name);

/* The Exif block (N = 44 + M + D bytes); a name of 1 to 3 characters is also held inside its
 * entry, as TIFF reads values of 4 bytes or fewer. */
std::vector<BYTE> BuildExifBlock(const std::string &make, const std::string &model);

/* The header length H for a sub-sampling code (CompressArg), bits per pixel (24 or 8) and the
 * marker-switching flag; false only when pdwHeaderSize is null. */
BOOL SRGetJFIFHeaderSize(BYTE byCode, BYTE byBitsPerPixel, DWORD *pdwHeaderSize,
                         bool bMarkerSwitching, const ExifNames &names);

/* Writes the header (SRGetJFIFHeaderSize bytes) into pBuffer; false when pBuffer or a table
 * the header needs is null. The tables are in natural order, 64 bytes each. wHeight is the
 * side's own line count, which the caller clamps to 65535. */
BOOL BuildJFIFHeader(BYTE *pBuffer, BYTE byCode, BYTE byBitsPerPixel, WORD wWidth, WORD wHeight,
                     WORD wXRes, WORD wYRes, const BYTE *pLuminance, const BYTE *pChrominance,
                     bool bMarkerSwitching, const ExifNames &names);

/* Writes Make and Model into the engine's Exif block at the start of a side's first piece.
 * The piece holds dwLength bytes in a buffer of dwCapacity; the answer is the piece's new
 * length. Every position and offset read from the piece is checked against the piece and the
 * capacity; anything out of bounds leaves the piece as it was. A name of 1 to 3 characters
 * goes inside its entry. */
DWORD PatchEngineExif(BYTE *pPiece, DWORD dwLength, DWORD dwCapacity, const ExifNames &names);

/* The line count of the frame header (SOF0 to SOF3) of the JPEG file that starts the piece;
 * 0 when the piece starts no file or its headers hold no frame header. */
DWORD JpegFrameHeight(const BYTE *pPiece, DWORD dwLength);

/* FF, D0 + (counter mod 8) into pOut; answers the second byte. */
BYTE WriteRestartMarker(BYTE byCounter, BYTE *pOut);
/* FF D9 into pOut. */
void WriteEOIMarker(BYTE *pOut);

/* The scale of a JPEG quality: 5000 / q below 50, else 200 - 2q; q is taken within 1..100. */
DWORD JpegQualityScale(BYTE byQuality);
/* The standard luminance then chrominance tables (natural order) scaled by s: each entry
 * (s x t + 50) / 100, within 1..255. */
void ScaledQuantizationTables(DWORD dwScale, BYTE (&tables)[128]);
