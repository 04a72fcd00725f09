/*
 * Planning and checking the layout of a RasterBlocks buffer.
 */
#include "peers/imaging/RasterBlocksLayout.h"

namespace imaging {

namespace {

uint64_t dataOffsetFor(uint32_t count)
{
    const uint64_t recordsEnd = kRecordsOffset + uint64_t {count} * sizeof(RasterBlockRecord);
    return (recordsEnd + kRasterBlocksDataAlignment - 1) / kRasterBlocksDataAlignment
        * kRasterBlocksDataAlignment;
}

} // namespace

std::optional<RasterBlocksGeometry> planLayout(uint32_t count, uint32_t size, uint64_t &bufferSize)
{
    if (count == 0 || size == 0)
        return std::nullopt;
    const RasterBlocksGeometry geometry {count, size, dataOffsetFor(count)};
    bufferSize = geometry.dataOffset + uint64_t {count} * size;
    return geometry;
}

std::optional<RasterBlocksGeometry> checkLayout(const RasterBlocksHeader &header,
                                                uint64_t bufferSize)
{
    if (header.magic != kRasterBlocksMagic || header.headerSize != sizeof(RasterBlocksHeader)
        || header.blockCount == 0 || header.blockSize == 0)
        return std::nullopt;
    /* Each product of two 32-bit numbers fits 64 bits; the offset is checked before any sum
     * with it can wrap. */
    const uint64_t recordsEnd
        = kRecordsOffset + uint64_t {header.blockCount} * sizeof(RasterBlockRecord);
    const uint64_t dataSize = uint64_t {header.blockCount} * header.blockSize;
    if (header.dataOffset < recordsEnd || header.dataOffset > bufferSize
        || dataSize > bufferSize - header.dataOffset)
        return std::nullopt;
    return RasterBlocksGeometry {header.blockCount, header.blockSize, header.dataOffset};
}

} // namespace imaging
