/*
 * CopyMetaToRasterBlock: the description of a raster block from the driver's metadata
 * document of one piece, and the texts the description's values stand for.
 */
#pragma once

#include "platform/base/wintypes.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"

class MSXML6StoreSTL;

/* Sets the descriptor's properties from the document (a Result, its root current). The first
 * piece of a block gives LineOffset and NumberOfLines; a later one adds its NumberOfLines.
 * *pbDuplex tells whether the piece's ScanMode is "Duplex". True when every required
 * element was there. */
bool CopyMetaToRasterBlock(MSXML6StoreSTL &meta, IRasterBlockDescriptor *pDescriptor,
                           bool bFirstPiece, bool *pbDuplex);

/* The value of the descriptor's Side for both sides. */
constexpr LONG RASTER_SIDE_BOTH = 2;
