/*
 * BlockReader: reads a job's pieces through the driver's Read the way the HAL's raster read
 * does. A raster block of a fixed size takes pieces one after another; the block closes when
 * less than a line (two for duplex, never less than 64 bytes) would remain, when a duplex
 * piece holds a single side, at any boundary but "more data", and when Read answers 77 (the
 * next piece needs a fresh block). Each piece is handed out as it arrives.
 *
 * Decisions: a 77 on a block that is still empty doubles the block size (up to 256 MiB), so a
 * block too small for an engine's JPEG header cannot make the read repeat for ever. A driver
 * that reports more bytes than the block holds is a failure of the read.
 *
 * Ownership: owns the block; a piece's bytes stay valid until the next call.
 * Thread rule: thread-bound.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interfaces/lld/scanlld.h"

#include "JobPiece.h"

namespace scanlldctl {

class BlockReader
{
public:
    BlockReader(LLDReadProc read, PVOID handle, size_t blockSize);

    /* The next piece, or false with the failure. */
    bool next(Piece &piece, ReadFailure &failure);
    size_t blockSize() const { return block_.size(); }

private:
    void closeBlockAfter(const ResultInfo &info, DWORD boundary);

    LLDReadProc read_;
    PVOID handle_;
    std::vector<uint8_t> block_;
    size_t remaining_;
    DWORD boundary_ = kBoundaryJob;
};

} // namespace scanlldctl
