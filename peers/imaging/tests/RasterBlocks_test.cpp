/*
 * The RasterBlocks stand-in: its layout, read back independently and found again by a
 * container that attaches the buffer; the checks of an attached layout; views of blocks;
 * the current block's description; the switches and faults; appended images.
 */
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/comutil.h"

#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IRasterBlocksByteCount.h"

#include "peers/imaging/testing/ImagingTestSupport.h"
#include "peers/imaging/tests/ImagingFixture.h"

using platform::ComPtr;

namespace imaging::testing {

namespace {

// AttachBuffer answers this for every layout it refuses.
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000D);

// Helpers make a container, reopen its buffer by name as a second container would, and fill blocks
// through the container's own view calls.
class RasterBlocksTest : public ImagingTest
{
protected:
    /* A container of count blocks of size bytes. */
    ComPtr<IRasterBlocks> allocate(ULONG count, ULONG size)
    {
        ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
        EXPECT_EQ(blocks->Allocate(count, size), S_OK);
        return blocks;
    }

    /* A second container over the buffer of that name, as a reader elsewhere makes it. */
    ComPtr<IRasterBlocks> attach(const std::u16string &name, HRESULT expected = S_OK)
    {
        // The buffer is opened by name through a new VBuffer, as a reader in another process does;
        // the container is returned even when the attach is refused.
        ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
        EXPECT_EQ(buffer->SetName(_bstr_t(name.c_str())), S_OK);
        ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
        EXPECT_EQ(blocks->AttachBuffer(buffer), expected);
        return blocks;
    }

    /* Fills the current block's first bytes with value and sets its fill level. */
    static void fill(IRasterBlocks *blocks, ULONG bytes, BYTE value)
    {
        // Maps from offset 0 of the current block, writes and unmaps, and only then records the
        // fill level.
        BYTE *view = nullptr;
        ASSERT_EQ(blocks->MapBlock(0, bytes, &view), S_OK);
        std::memset(view, value, bytes);
        EXPECT_EQ(blocks->UnmapBlock(view), S_OK);
        EXPECT_EQ(blocks->SetFillLevel(bytes), S_OK);
    }
};

TEST_F(RasterBlocksTest, AnAttachedContainerFindsTheLayoutAndSharesItsBlocks)
{
    ComPtr<IRasterBlocks> client = allocate(3, 1000);
    const std::u16string name = bufferName(client);
    ASSERT_FALSE(name.empty());

    ComPtr<IRasterBlocks> reader = attach(name);
    ComPtr<IRasterBlockDescriptor> current;
    // The descriptor follows the reader's current block, so SetBoundary marks whichever block Next
    // last reached.
    ASSERT_EQ(reader.QueryInterface(&current), S_OK);
    ULONG size = 0;
    ASSERT_EQ(reader->GetBlockSize(&size), S_OK);
    EXPECT_EQ(size, 1000u);
    // Block 0 gets 950 bytes of 0x11 and boundary 1; block 1 gets all 1000 bytes of 0x22 and keeps
    // boundary 0.
    fill(reader, 950, 0x11);
    ASSERT_EQ(current->SetBoundary(1), S_OK);
    ASSERT_EQ(reader->Next(), S_OK);
    fill(reader, 1000, 0x22);
    ASSERT_EQ(reader->Next(), S_OK);
    EXPECT_EQ(reader->Next(), S_FALSE); /* the last block stays current */
    // After the S_FALSE above, block 2 is still current, so it gets 10 bytes of 0x33 and boundary
    // 3.
    fill(reader, 10, 0x33);
    ASSERT_EQ(current->SetBoundary(3), S_OK);
    ASSERT_EQ(reader->SetStatus(3), S_OK);

    std::string problem;
    const std::optional<RasterBlocksSnapshot> snapshot = readRasterBlocks(name, &problem);
    ASSERT_TRUE(snapshot) << problem;
    EXPECT_EQ(snapshot->status, 3);
    EXPECT_EQ(snapshot->blockSize, 1000u);
    ASSERT_EQ(snapshot->blocks.size(), 3u);
    const struct {
        ULONG fill;
        BYTE value;
        LONG boundary;
    } expected[] = {{950, 0x11, 1}, {1000, 0x22, 0}, {10, 0x33, 3}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BlockSnapshot &block = snapshot->blocks[i];
        EXPECT_EQ(block.fill, expected[i].fill);
        EXPECT_EQ(block.boundary, expected[i].boundary);
        // The snapshot's data holds only the filled bytes of each block, not the whole block.
        EXPECT_EQ(block.data, std::vector<uint8_t>(expected[i].fill, expected[i].value));
    }

    /* The client's own container sees the reader's fill levels. */
    ASSERT_EQ(client->First(), S_OK);
    ULONG level = 0;
    ASSERT_EQ(client->GetFillLevel(&level), S_OK);
    EXPECT_EQ(level, 950u);
}

TEST_F(RasterBlocksTest, AttachRefusesABufferWithoutAValidLayout)
{
    struct Case {
        const char *what;
        std::function<void(RasterBlocksHeader &)> spoil;
    };
    // Each case breaks one header field of a fresh two-block layout of 4096 bytes: a single extra
    // byte per block, a third block, an offset whose sum with the data wraps, or a block size too
    // large to fit.
    const Case cases[] = {
        {"magic", [](RasterBlocksHeader &h) { h.magic ^= 1; }},
        {"header size", [](RasterBlocksHeader &h) { h.headerSize += 4; }},
        {"no blocks", [](RasterBlocksHeader &h) { h.blockCount = 0; }},
        {"empty blocks", [](RasterBlocksHeader &h) { h.blockSize = 0; }},
        {"data over the records", [](RasterBlocksHeader &h) { h.dataOffset = sizeof h; }},
        {"data past the end", [](RasterBlocksHeader &h) { h.blockSize += 1; }},
        {"more blocks", [](RasterBlocksHeader &h) { h.blockCount = 3; }},
        {"offset past the end",
         [](RasterBlocksHeader &h) { h.dataOffset = std::numeric_limits<uint64_t>::max() - 8; }},
        {"huge blocks", [](RasterBlocksHeader &h) { h.blockSize = 0xFFFFFFFF; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IRasterBlocks> client = allocate(2, 4096);
        ComPtr<IUnknown> object;
        // GetBuffer hands back IUnknown; it is queried for IVBuffer so the header can be edited in
        // place.
        ASSERT_EQ(client->GetBuffer(&object), S_OK);
        ComPtr<IVBuffer> buffer;
        ASSERT_EQ(object.QueryInterface(&buffer), S_OK);
        BYTE *view = nullptr;
        ASSERT_EQ(buffer->Map(0, sizeof(RasterBlocksHeader), &view), S_OK);
        RasterBlocksHeader header;
        std::memcpy(&header, view, sizeof header);
        c.spoil(header);
        std::memcpy(view, &header, sizeof header);
        EXPECT_EQ(buffer->Unmap(view), S_OK);
        // Only the result is checked; the refused container is dropped.
        attach(bufferName(buffer), kInvalidData);
    }

    /* A buffer too small for a header, and one that was never laid out. */
    for (ULONGLONG size : {ULONGLONG {8}, ULONGLONG {65536}}) {
        ComPtr<IVBuffer> raw = create<IVBuffer>(CLSID_VBuffer);
        ASSERT_EQ(raw->Create(size, nullptr), S_OK);
        ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
        EXPECT_EQ(blocks->AttachBuffer(raw), kInvalidData) << size;
        ULONG blockSize = 0;
        EXPECT_EQ(blocks->GetBlockSize(&blockSize), E_UNEXPECTED);
    }
}

TEST_F(RasterBlocksTest, ViewsStayInsideTheCurrentBlockWhateverTheHeaderSaysLater)
{
    ComPtr<IRasterBlocks> client = allocate(2, 512);
    const std::u16string name = bufferName(client);
    ComPtr<IRasterBlocks> reader = attach(name);

    /* Whoever holds the buffer may rewrite the header after the attach. */
    ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    ASSERT_EQ(buffer->SetName(_bstr_t(name.c_str())), S_OK);
    BYTE *view = nullptr;
    ASSERT_EQ(buffer->Map(0, sizeof(RasterBlocksHeader), &view), S_OK);
    // The header now claims 1000 blocks of 0x100000 bytes; the reader must keep the two blocks of
    // 512 bytes it checked at attach.
    reinterpret_cast<RasterBlocksHeader *>(view)->blockSize = 0x100000;
    reinterpret_cast<RasterBlocksHeader *>(view)->blockCount = 1000;
    EXPECT_EQ(buffer->Unmap(view), S_OK);

    constexpr ULONG kMax = std::numeric_limits<ULONG>::max();
    const struct {
        ULONG offset;
        ULONG length;
        HRESULT expected;
    } cases[] = {{0, 512, S_OK},         {511, 1, S_OK},         {0, 513, E_INVALIDARG},
                 {512, 1, E_INVALIDARG}, {1, 512, E_INVALIDARG}, {kMax, 2, E_INVALIDARG},
                 {0, 0, E_INVALIDARG}};
    // Moving to the second and last real block makes any view past the block also a view past the
    // buffer.
    ASSERT_EQ(reader->Next(), S_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.length));
        BYTE *block = nullptr;
        EXPECT_EQ(reader->MapBlock(c.offset, c.length, &block), c.expected);
        if (block) {
            EXPECT_EQ(reader->UnmapBlock(block), S_OK);
        }
    }
    // Next still stops at the second block, whatever block count the header now claims.
    EXPECT_EQ(reader->Next(), S_FALSE);
    // A fill level above the 512-byte block size is refused.
    EXPECT_EQ(reader->SetFillLevel(513), E_INVALIDARG);
}

TEST_F(RasterBlocksTest, CallsBeforeABufferAndBadArgumentsAreRefused)
{
    ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
    ComPtr<IRasterBlockDescriptor> current;
    ASSERT_EQ(blocks.QueryInterface(&current), S_OK);
    ULONG value = 0;
    LONG number = 0;
    BYTE *view = nullptr;
    ComPtr<IUnknown> buffer;
    // With neither Allocate nor AttachBuffer called, every one of these calls, the descriptor's
    // included, answers E_UNEXPECTED.
    const std::pair<const char *, std::function<HRESULT()>> calls[] = {
        {"GetBuffer", [&] { return blocks->GetBuffer(&buffer); }},
        {"First", [&] { return blocks->First(); }},
        {"Next", [&] { return blocks->Next(); }},
        {"GetBlockSize", [&] { return blocks->GetBlockSize(&value); }},
        {"GetFillLevel", [&] { return blocks->GetFillLevel(&value); }},
        {"SetFillLevel", [&] { return blocks->SetFillLevel(0); }},
        {"MapBlock", [&] { return blocks->MapBlock(0, 1, &view); }},
        {"UnmapBlock", [&] { return blocks->UnmapBlock(view); }},
        {"SetStatus", [&] { return blocks->SetStatus(3); }},
        {"SetBoundary", [&] { return current->SetBoundary(1); }},
        {"GetProperty", [&] { return current->GetProperty(RBP_Page, &number); }},
    };
    for (const auto &[what, call] : calls)
        EXPECT_EQ(call(), E_UNEXPECTED) << what;
    // Zero blocks and zero-byte blocks are both refused.
    EXPECT_EQ(blocks->Allocate(0, 100), E_INVALIDARG);
    EXPECT_EQ(blocks->Allocate(100, 0), E_INVALIDARG);
    EXPECT_EQ(blocks->AttachBuffer(nullptr), E_POINTER);
    EXPECT_EQ(blocks->AppendFrontImage(nullptr, 1), E_POINTER);
    // An empty append with a null pointer is accepted; only a non-zero length needs the pointer.
    EXPECT_EQ(blocks->AppendBackImage(nullptr, 0), S_OK);
}

TEST_F(RasterBlocksTest, EachBlockKeepsItsOwnDescription)
{
    ComPtr<IRasterBlocks> client = allocate(2, 256);
    ComPtr<IRasterBlocks> reader = attach(bufferName(client));
    ComPtr<IRasterBlockDescriptor> descriptor
        = create<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    ComPtr<IRasterBlockDescriptor> current;
    ASSERT_EQ(reader.QueryInterface(&current), S_OK);

    /* Copying takes the properties and boundary, not the error code or the metadata. */
    ASSERT_EQ(descriptor->SetProperty(RBP_Page, 7), S_OK);
    ASSERT_EQ(descriptor->SetProperty(RBP_NumberOfLines, 12), S_OK);
    ASSERT_EQ(descriptor->SetBoundary(2), S_OK);
    ASSERT_EQ(descriptor->SetErrorCode(55), S_OK);
    ASSERT_EQ(descriptor->SetMetadata(_bstr_t(u"<Operation/>")), S_OK);
    ASSERT_EQ(current->SetErrorCode(9), S_OK);
    ASSERT_EQ(current->CopyFrom(descriptor), S_OK);
    ASSERT_EQ(reader->Next(), S_OK);
    ASSERT_EQ(current->SetProperty(RBP_Page, 8), S_OK);
    // Copying from itself must return without locking twice and must leave page 8 as it is.
    ASSERT_EQ(current->CopyFrom(current), S_OK); /* itself: no change, no deadlock */

    const std::optional<RasterBlocksSnapshot> snapshot = readRasterBlocks(bufferName(client));
    ASSERT_TRUE(snapshot);
    const BlockSnapshot &first = snapshot->blocks[0];
    EXPECT_EQ(first.properties[RBP_Page], 7);
    EXPECT_EQ(first.properties[RBP_NumberOfLines], 12);
    EXPECT_EQ(first.boundary, 2);
    EXPECT_EQ(first.errorCode, 9);
    EXPECT_EQ(snapshot->blocks[1].properties[RBP_Page], 8);
    // Block 1 starts from its own zeroed description; the copy into block 0 does not reach it.
    EXPECT_EQ(snapshot->blocks[1].properties[RBP_NumberOfLines], 0);

    const std::optional<DescriptorSnapshot> read = readDescriptor(current);
    ASSERT_TRUE(read);
    // Metadata on the source is not carried over by CopyFrom.
    EXPECT_FALSE(read->metadata);
    EXPECT_EQ(read->properties[RBP_Page], 8);
}

TEST_F(RasterBlocksTest, TheByteCountInterfaceIsOfferedOnlyWhenTheLayoutSaysSo)
{
    ComPtr<IRasterBlocks> client = allocate(2, 256);
    const std::u16string name = bufferName(client);
    ComPtr<IRasterBlocksByteCount> extra;
    // Without the switch neither the maker's container nor an attached one offers the interface,
    // and the failed query leaves the pointer null.
    EXPECT_EQ(client.QueryInterface(&extra), E_NOINTERFACE);
    EXPECT_EQ(static_cast<IRasterBlocksByteCount *>(extra), nullptr);
    EXPECT_EQ(attach(name).QueryInterface(&extra), E_NOINTERFACE);

    Switches switches;
    switches.byteCountInterface = true;
    switches.extraByteCount = 12;
    ASSERT_TRUE(setSwitches(name, switches));
    // A new attach after the switch is set offers the interface and reports the extra byte count
    // of 12.
    ComPtr<IRasterBlocks> reader = attach(name);
    ASSERT_EQ(reader.QueryInterface(&extra), S_OK);
    ULONG count = 0;
    ASSERT_EQ(extra->GetExtraByteCount(&count), S_OK);
    EXPECT_EQ(count, 12u);
    ASSERT_EQ(extra->SetByteCount(612), S_OK);
    // SetByteCount writes through to the shared header, where an independent reader finds it.
    EXPECT_EQ(readRasterBlocks(name)->byteCount, 612u);
    /* The client's container follows its buffer too. */
    ComPtr<IRasterBlocksByteCount> own;
    // The maker's container, made before the switch was set, offers the interface as well.
    EXPECT_EQ(client.QueryInterface(&own), S_OK);
}

TEST_F(RasterBlocksTest, FaultsStrikeTheCallAndBlockTheyName)
{
    ComPtr<IRasterBlocks> client = allocate(3, 128);
    const std::u16string name = bufferName(client);
    Switches switches;
    // Block numbers here start at 1: MapBlock fails on the second block, and Next fails when
    // called on the third.
    switches.faultMapBlock = 2;
    switches.faultMapKind = MapFault::Error;
    switches.faultNextBlock = 3;
    switches.faultResult = E_ACCESSDENIED;
    ASSERT_TRUE(setSwitches(name, switches));

    ComPtr<IRasterBlocks> reader = attach(name);
    BYTE *view = nullptr;
    ASSERT_EQ(reader->MapBlock(0, 128, &view), S_OK);
    EXPECT_EQ(reader->UnmapBlock(view), S_OK);
    ASSERT_EQ(reader->Next(), S_OK);
    EXPECT_EQ(reader->MapBlock(0, 128, &view), E_ACCESSDENIED);
    // A failed MapBlock leaves the view null.
    EXPECT_EQ(view, nullptr);
    ASSERT_EQ(reader->Next(), S_OK);
    // Without the fault, Next on the last block would answer S_FALSE.
    EXPECT_EQ(reader->Next(), E_ACCESSDENIED);

    /* A view that comes back null though the call succeeds; then a refused attach. */
    switches.faultMapKind = MapFault::NullView;
    switches.faultResult = 0;
    // The reader attached earlier obeys the changed switches, so they are read from the layout at
    // call time, not only at attach.
    ASSERT_TRUE(setSwitches(name, switches));
    ASSERT_EQ(reader->First(), S_OK);
    ASSERT_EQ(reader->Next(), S_OK);
    // The view starts non-null so the test can see MapBlock clear it.
    view = reinterpret_cast<BYTE *>(1);
    EXPECT_EQ(reader->MapBlock(0, 1, &view), S_OK);
    EXPECT_EQ(view, nullptr);
    switches.faultAttach = true;
    ASSERT_TRUE(setSwitches(name, switches));
    // With faultAttach set, AttachBuffer fails with E_FAIL.
    attach(name, E_FAIL);
}

TEST_F(RasterBlocksTest, AppendedImagesCollectInTheContainer)
{
    // Appending needs no buffer: images collect in the container itself.
    ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
    const BYTE front[] = {1, 2, 3};
    const BYTE back[] = {9};
    // Appends add to the end in call order: 3 bytes then 2 give 1, 2, 3, 1, 2.
    ASSERT_EQ(blocks->AppendFrontImage(front, 3), S_OK);
    ASSERT_EQ(blocks->AppendFrontImage(front, 2), S_OK);
    ASSERT_EQ(blocks->AppendBackImage(back, 1), S_OK);
    EXPECT_EQ(appendedImage(blocks, RBI_Front), (std::vector<uint8_t> {1, 2, 3, 1, 2}));
    EXPECT_EQ(appendedImage(blocks, RBI_Back), (std::vector<uint8_t> {9}));

    ComPtr<IRasterBlocksImages> images;
    ASSERT_EQ(blocks.QueryInterface(&images), S_OK);
    BYTE small[4];
    ULONG count = sizeof small;
    // Four bytes cannot take the five collected, so the call fails and sets count to the size
    // needed.
    EXPECT_EQ(images->GetImage(RBI_Front, small, &count),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(images->GetImage(2, nullptr, &count), E_INVALIDARG);
}

} // namespace

} // namespace imaging::testing
