/*
 * Test helpers for the imaging framework's stand-ins, for the tests of every folder: read
 * back what a reader left in a client's buffers (the raster blocks with their descriptions,
 * the metadata record), switch the stand-in's options and faults on a buffer, and a cancel
 * query a test answers.
 *
 * The readers open the buffers by name through the platform's file mappings, not through
 * the stand-ins, so they check the layout independently of the code that wrote it.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com_object.h"

#include "interfaces/imaging/ICancelQuery.h"
#include "interfaces/imaging/IRasterBlockDescriptor.h"
#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/imaging/MetaVBufferHeader.h"

#include "peers/imaging/IRasterBlocksImages.h"
#include "peers/imaging/RasterBlocksLayout.h"

namespace imaging::testing {

using Properties = std::array<int32_t, RBP_Count>;

struct BlockSnapshot {
    uint32_t fill;
    int32_t boundary;
    int32_t errorCode;
    Properties properties;
    std::vector<uint8_t> data; /* the block's first `fill` bytes */
};

struct RasterBlocksSnapshot {
    int32_t status;
    uint32_t blockSize;
    uint32_t byteCount; /* what the byte-count interface was last given */
    std::vector<BlockSnapshot> blocks;
};

/* The blocks of the buffer of that name, or nullopt (with the reason in problem) when it
 * cannot be opened or holds no valid layout. */
std::optional<RasterBlocksSnapshot> readRasterBlocks(const std::u16string &bufferName,
                                                     std::string *problem = nullptr);

struct MetaRecord {
    MetaVBufferHeader header;
    std::u16string xml; /* without its terminator */
    std::vector<uint8_t> image;
};

/* The metadata record at offset 0 of the buffer of that name, or nullopt (with the reason)
 * when the buffer cannot be opened or the record does not hold together: offsets other than
 * the record's rules, parts past the buffer's end, an XML text without its terminator. */
std::optional<MetaRecord> readMetaRecord(const std::u16string &bufferName,
                                         std::string *problem = nullptr);

/* The stand-in's switches that a layout carries (RasterBlocksLayout.h). */
struct Switches {
    bool byteCountInterface = false;
    uint32_t extraByteCount = 0;
    uint32_t faultMapBlock = 0; /* counted from 1; 0 none */
    MapFault faultMapKind = MapFault::None;
    uint32_t faultNextBlock = 0; /* Next from this block fails; 0 none */
    bool faultAttach = false;
    HRESULT faultResult = 0; /* 0: E_FAIL */
};

/* Writes the switches into the layout of the buffer of that name; false when it holds none. */
bool setSwitches(const std::u16string &bufferName, const Switches &switches);

/* The name of a buffer object, or of a container's buffer; empty when it has none. */
std::u16string bufferName(IVBuffer *buffer);
std::u16string bufferName(IRasterBlocks *blocks);

struct DescriptorSnapshot {
    Properties properties;
    int32_t boundary;
    int32_t errorCode;
    std::optional<std::u16string> metadata;
};

/* Everything a descriptor answers, or nullopt when a call fails. */
std::optional<DescriptorSnapshot> readDescriptor(IRasterBlockDescriptor *descriptor);

/* The image data appended to a RasterBlocks stand-in. */
std::vector<uint8_t> appendedImage(IRasterBlocks *blocks, RasterBlocksImageSide side);

/* A cancel query whose answer the test sets; thread-safe. */
class TestCancelQuery : public platform::ComObject<ICancelQuery>
{
public:
    void setCancel(bool cancel) { cancel_.store(cancel); }
    int queries() const { return queries_.load(); }

    HRESULT STDMETHODCALLTYPE IsCancelRequested(VARIANT_BOOL *pbCancel) override
    {
        if (!pbCancel)
            return E_POINTER;
        ++queries_;
        *pbCancel = cancel_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    std::atomic<bool> cancel_ {false};
    std::atomic<int> queries_ {0};
};

} // namespace imaging::testing
