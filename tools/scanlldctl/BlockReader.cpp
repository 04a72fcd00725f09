/*
 * BlockReader: the block and piece loop over Read.
 */
#include "BlockReader.h"

#include <algorithm>

#include "LLDClient.h"

namespace scanlldctl {

namespace {

// Upper bound for growing the block after a kBufferTooSmall answer on an empty block: 256 << 20
// bytes (256 MiB).
constexpr size_t kLargestBlock = 256u << 20;
// Least room, in bytes, a block must keep for another piece before closeBlockAfter closes it.
constexpr int64_t kSmallestRest = 64;

} // namespace

// A block size of 0 becomes 1, so doubling always grows it; remaining_ at 0 makes the first call
// start a fresh block.
BlockReader::BlockReader(LLDReadProc read, PVOID handle, size_t blockSize)
    : read_(read), handle_(handle), block_(std::max<size_t>(blockSize, 1)), remaining_(0)
{
}

bool BlockReader::next(Piece &piece, ReadFailure &failure)
{
    // The loop repeats only after a kBufferTooSmall answer; every other outcome returns.
    for (;;) {
        // A closed block is reused from its start, overwriting earlier pieces, which is why a
        // piece's bytes last only until the next call.
        if (remaining_ == 0)
            remaining_ = block_.size();
        // The piece lands after what the block already holds: a block of 1000 with 600 remaining
        // reads at offset 400.
        const size_t offset = block_.size() - remaining_;
        SIZE_T size = remaining_;
        BSTR meta = nullptr;
        DWORD boundary = boundary_;
        const BOOL ok = read_(handle_, block_.data() + offset, &size, &meta, &boundary);
        // The metadata BSTR is taken (and freed) before the result is checked, so it is released
        // on every path.
        std::string text = takeText(meta);
        if (!ok) {
            failure.code = resultCode(text);
            failure.description = resultDescription(text);
            if (failure.code != kBufferTooSmall)
                return false;
            // Only a block that is still empty grows (4096 becomes 8192); a partly filled one is
            // closed and the piece is retried at the start of a fresh block.
            if (remaining_ == block_.size()) {
                // At the cap the failure keeps the driver's code 77 and description.
                if (block_.size() >= kLargestBlock)
                    return false;
                block_.resize(std::min(block_.size() * 2, kLargestBlock));
            }
            remaining_ = 0;
            continue;
        }
        // A size beyond the room offered would put the piece's span past the block; the failure
        // carries code 0.
        if (size > remaining_) {
            failure = {0,
                       "the driver reported " + std::to_string(size) + " bytes for a block of "
                           + std::to_string(remaining_)};
            return false;
        }
        // remaining_ and boundary_ change only once the metadata parses, so a failed piece does
        // not advance the block.
        auto info = parseResultInfo(text);
        if (!info) {
            failure = {0, "the driver's metadata document does not parse"};
            return false;
        }
        remaining_ -= size;
        boundary_ = boundary;
        piece.data = std::span<const uint8_t>(block_.data() + offset, size);
        piece.metadata = std::move(text);
        piece.info = std::move(*info);
        piece.boundary = boundary;
        closeBlockAfter(piece.info, boundary);
        return true;
    }
}

void BlockReader::closeBlockAfter(const ResultInfo &info, DWORD boundary)
{
    // rest is the room left after this piece.
    const int64_t rest = static_cast<int64_t>(remaining_);
    const int64_t line = lineBytes(info);
    // A piece of both sides needs room for linesPerSide lines of each: 16 lines of 1000 bytes need
    // 32000 bytes; a BytesPerLine left at -1 makes this test never close the block.
    if (info.side == "Both" && rest < info.linesPerSide * info.bytesPerLine * 2)
        remaining_ = 0;
    const int64_t lines = info.duplex ? line * 2 : line;
    // A duplex line of 500 bytes needs 1000 left; a simplex line of 20 bytes still needs the floor
    // of 64.
    if (rest < std::max(lines, kSmallestRest))
        remaining_ = 0;
    if (boundary != kBoundaryData || (info.duplex && info.side != "Both"))
        remaining_ = 0;
}

} // namespace scanlldctl
