/*
 * The layout a RasterBlocks container keeps at offset 0 of its buffer, so that a container
 * in another process that attaches the same buffer finds the blocks: a header, one record
 * per block (fill level, boundary, error code, properties), then the blocks' data.
 *
 * The header also carries the stand-in's switches (the byte-count interface and the faults
 * a test asks for), so that every container over one buffer, in whatever process, follows
 * the switches of the test that made it.
 *
 * Every field is a little-endian integer of the width given; a process that attaches a
 * buffer trusts none of it until checkLayout has accepted it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "interfaces/imaging/IRasterBlockDescriptor.h"

namespace imaging {

inline constexpr uint32_t kRasterBlocksMagic = 0x4B4C4252; /* "RBLK" */
inline constexpr uint64_t kRasterBlocksDataAlignment = 64;

/* Bits of RasterBlocksHeader::options. */
inline constexpr uint32_t kOfferByteCountInterface = 0x1;

/* How a MapBlock of the faulty block fails. */
enum class MapFault : uint32_t {
    None = 0,
    Error = 1, /* answers the fault result */
    NullView = 2, /* answers S_OK with a null view */
};

struct RasterBlocksHeader {
    uint32_t magic;
    uint32_t headerSize; /* sizeof(RasterBlocksHeader) */
    uint32_t blockCount;
    uint32_t blockSize;
    uint64_t dataOffset; /* of block 0; block n starts blockSize * n later */
    int32_t status;
    uint32_t options;
    uint32_t extraByteCount; /* what the byte-count interface answers */
    uint32_t byteCount; /* what it was last given */
    /* Faults: block numbers count from 1, 0 is none. */
    uint32_t faultMapBlock;
    uint32_t faultMapKind; /* MapFault */
    uint32_t faultNextBlock;
    uint32_t faultAttach;
    int32_t faultResult; /* the HRESULT of a failing call; 0 gives E_FAIL */
    uint32_t reserved;
};

struct RasterBlockRecord {
    uint32_t fill;
    int32_t boundary;
    int32_t errorCode;
    int32_t properties[RBP_Count];
};

/* The sizes that place every part, taken from a header once it was checked. */
struct RasterBlocksGeometry {
    uint32_t blockCount;
    uint32_t blockSize;
    uint64_t dataOffset;
};

/* Where the records start. */
inline constexpr uint64_t kRecordsOffset = sizeof(RasterBlocksHeader);

/* The geometry of a new layout of count blocks of size bytes, and the buffer size it needs;
 * nullopt when either is 0. */
std::optional<RasterBlocksGeometry> planLayout(uint32_t count, uint32_t size, uint64_t &bufferSize);

/* The geometry a header describes, when it fits a buffer of bufferSize bytes: the magic and
 * header size match, the counts are above 0, the records end before the data and the data
 * end inside the buffer. */
std::optional<RasterBlocksGeometry> checkLayout(const RasterBlocksHeader &header,
                                                uint64_t bufferSize);

} // namespace imaging
