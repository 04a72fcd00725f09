/*
 * raw_Read over the scripted driver and the imaging stand-ins: the argument checks, the rules
 * that close a block, the 77 answer, the stream image and the metadata record.
 */
#include <gtest/gtest.h>

#include "interfaces/lld/LLDControlCodes.h"

#include "scanhal/scanner/HALReadingMark.h"
#include "scanhal/scanner/ZBRHALResults.h"
#include "scanhal/scanner/tests/ReadTestSupport.h"

using namespace scanhal::test;

namespace {

// Sets only bytes per line, so the piece carries no scan mode or side and counts as a simplex
// piece.
PieceMeta simplex(int bytesPerLine)
{
    PieceMeta meta;
    meta.bytesPerLine = bytesPerLine;
    return meta;
}

// The scan mode and side strings pick the duplex rules of BlockClosingRules and the side kind of
// MetadataRecord.
PieceMeta withSides(const char16_t *scanMode, const char16_t *side, int bytesPerLine)
{
    PieceMeta meta;
    meta.scanMode = scanMode;
    meta.side = side;
    meta.bytesPerLine = bytesPerLine;
    return meta;
}

} // namespace

TEST_F(ReadTest, ArgumentsAreCheckedBeforeAnyObject)
{
    // Buffers are allocated and locked, so each failure below comes from the argument itself and
    // not from missing objects.
    allocate(2, 1000);
    // 0, 7 and -1 all lie outside the accepted session levels. The log check further down shows
    // that 7 is reported in hex.
    for (LONG boundary : {0, 7, -1}) {
        SCOPED_TRACE(boundary);
        EXPECT_EQ(read(boundary), ZBRHAL_E_UNKNOWN_SESSION_LEVEL);
    }
    LONG status = 0;
    // After an unlock, a read with a valid boundary is refused as not locked.
    ASSERT_EQ(scanner_->raw_UnlockScanner(&status), S_OK);
    EXPECT_EQ(read(6), ZBRHAL_E_NOT_LOCKED);
    EXPECT_TRUE(logged(u"raw_Read HAL is not locked"));
    EXPECT_TRUE(logged(u"raw_Read Unknown session level 0x00000007"));
    // Neither check reached the driver or set the reading mark, so both happen before any read
    // starts.
    EXPECT_TRUE(script_->readCalls.empty());
    EXPECT_FALSE(HALReadingMark::IsSet());
}

TEST_F(ReadTest, BlockClosingRules)
{
    PieceMeta narrow = simplex(0);
    narrow.width = 10;
    narrow.bitsPerPixel = 1;
    const struct {
        // offered lists the capacity given to the driver on each read call, in order. fills is the
        // byte count of each of the three 1000-byte blocks.
        const char *name;
        std::vector<FakeReadAnswer> pieces;
        std::vector<ULONG> fills;
        std::vector<SIZE_T> offered;
    } cases[] = {
        {"under one line left closes the block",
         {piece(950, 1, simplex(100)), piece(500, 6, simplex(100))},
         {950, 500, 0},
         {1000, 1000}},
        {"one line left stays in the block",
         {piece(900, 1, simplex(100)), piece(100, 6, simplex(100))},
         {1000, 0, 0},
         {1000, 100}},
        {"no bytes per line: width times bits, at least 64",
         {piece(940, 1, narrow), piece(930, 1, narrow), piece(10, 6, narrow)},
         {940, 940, 0},
         {1000, 1000, 70}},
        {"both sides close under 16 lines of two sides",
         {piece(700, 1, withSides(u"Duplex", u"Both", 10)),
          piece(640, 1, withSides(u"Duplex", u"Both", 10)),
          piece(30, 6, withSides(u"Duplex", u"Both", 10))},
         {700, 670, 0},
         {1000, 1000, 360}},
        {"single sides of a duplex job take a block each",
         {piece(100, 1, withSides(u"Duplex", u"Front", 10)),
          piece(100, 1, withSides(u"Duplex", u"Back", 10)),
          piece(100, 6, withSides(u"Duplex", u"Front", 10))},
         {100, 100, 100},
         {1000, 1000, 1000}},
        {"a side end closes the block",
         {piece(100, 2, simplex(10)), piece(100, 6, simplex(10))},
         {100, 100, 0},
         {1000, 1000}},
        {"77 closes a block that holds data",
         {piece(300, 1, simplex(10)), failedPiece(77), piece(200, 6, simplex(10))},
         {300, 200, 0},
         {1000, 700, 1000}},
        {"a full buffer ends the read",
         {piece(1000, 1, simplex(10)), piece(1000, 1, simplex(10)), piece(1000, 1, simplex(10))},
         {1000, 1000, 1000},
         {1000, 1000, 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty script and a freshly allocated container.
        script_->reset();
        allocate(3, 1000);
        script_->queueReads(c.pieces);
        EXPECT_EQ(read(6), S_OK);
        EXPECT_EQ(fills(), c.fills);
        std::vector<SIZE_T> offered;
        for (const FakeReadCall &call : script_->readCalls)
            offered.push_back(call.capacity);
        EXPECT_EQ(offered, c.offered);
    }
}

TEST_F(ReadTest, TooSmallIntoAnEmptyBlockFails)
{
    allocate(3, 1000);
    // When 77 comes back for an empty block, no smaller block exists to retry into. The code is
    // recorded on block 0, and the read fails after a single driver call.
    script_->queueReads({failedPiece(77, 1)});
    EXPECT_EQ(read(6), E_FAIL);
    auto blocks = imaging::testing::readRasterBlocks(rasterName_);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->blocks[0].fill, 0u);
    EXPECT_EQ(blocks->blocks[0].errorCode, 77);
    EXPECT_EQ(script_->readCalls.size(), 1u);
}

TEST_F(ReadTest, DriverFailureIsRecordedAndEndsTheRead)
{
    allocate(3, 1000);
    // The first piece fills block 0 and closes it at boundary 2. The failure then lands in block 1
    // with the driver's boundary 3, and the container status also becomes 3.
    script_->queueReads({piece(100, 2, simplex(10)), failedPiece(0x800B, 3)});
    EXPECT_EQ(read(6), E_FAIL);
    auto blocks = imaging::testing::readRasterBlocks(rasterName_);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->blocks[1].errorCode, 0x800B);
    EXPECT_EQ(blocks->blocks[1].boundary, 3);
    EXPECT_EQ(blocks->status, 3);
    EXPECT_TRUE(
        logged(u"raw_Read failed to read from the LLD: Error=0x0000800B Description=refused"));
    auto record = imaging::testing::readMetaRecord(metaName_);
    ASSERT_TRUE(record);
    // 32779 is 0x800B in decimal, so the error code is copied into the metadata record as well.
    EXPECT_NE(record->xml.find(u"<ErrorCode>32779</ErrorCode>"), std::u16string::npos);
}

/* A refusal stores no boundary: the failed block keeps the driver's, never the one asked for. */
TEST_F(ReadTest, FailedBlockCarriesTheDriversBoundary)
{
    // wrongState carries an error document but no boundary. noDocument carries neither a boundary
    // nor a document.
    FakeReadAnswer wrongState = failedPiece(0x8007);
    wrongState.boundary.reset();
    FakeReadAnswer noDocument {FALSE, 0, 0, std::nullopt, std::nullopt};
    const struct {
        const char *name;
        std::vector<FakeReadAnswer> pieces;
        LONG boundary;
        LONG errorCode;
    } cases[] = {
        {"a refusal after a piece of the block",
         {piece(100, 1, simplex(10)), wrongState},
         1,
         0x8007},
        {"a refusal without a document into an empty block", {noDocument}, 0, 0},
        {"a failure that ends the job", {failedPiece(0x800B, 6)}, 6, 0x800B},
    };
    for (const auto &c : cases) {
        // Asking for 3 and for 6 gives the same result, which shows that the requested boundary
        // never leaks into the failed block or the status.
        for (LONG request : {3, 6}) {
            SCOPED_TRACE(testing::Message() << c.name << ", asked for " << request);
            script_->reset();
            allocate(3, 1000);
            script_->queueReads(c.pieces);
            EXPECT_EQ(read(request), E_FAIL);
            auto blocks = imaging::testing::readRasterBlocks(rasterName_);
            ASSERT_TRUE(blocks);
            EXPECT_EQ(blocks->blocks[0].boundary, c.boundary);
            EXPECT_EQ(blocks->blocks[0].errorCode, c.errorCode);
            EXPECT_EQ(blocks->status, c.boundary);
        }
    }
}

TEST_F(ReadTest, BrokenMetadataEndsTheRead)
{
    allocate(3, 1000);
    PieceMeta meta = simplex(10);
    // noSide parses but lacks the side, while garbage is unclosed XML. The two log checks below
    // hold if each message was written by one of the two reads.
    FakeReadAnswer noSide = piece(100, 1, meta);
    noSide.meta = u"<Result><Format/></Result>";
    FakeReadAnswer garbage = piece(100, 1, meta);
    garbage.meta = u"<Result>";
    for (const FakeReadAnswer &answer : {noSide, garbage}) {
        script_->reset();
        script_->queueReads({answer});
        EXPECT_EQ(read(6), E_FAIL);
    }
    EXPECT_TRUE(logged(u"raw_Read failed to copy the meta data to a RasterBlock Descriptor"));
    EXPECT_TRUE(logged(u"raw_Read failed to parse LLD meta data"));
}

TEST_F(ReadTest, BoundaryFourReadsToTheJobEnd)
{
    allocate(4, 1000);
    // A read to boundary 4 passes boundary 2 and boundary 3 and stops only at 6, filling three
    // blocks. A later read to boundary 3 then takes the fourth queued piece, for four driver calls
    // in all.
    script_->queueReads({piece(100, 2, simplex(10)), piece(100, 3, simplex(10)),
                         piece(100, 6, simplex(10)), piece(100, 6, simplex(10))});
    EXPECT_EQ(read(4), S_OK);
    EXPECT_EQ(fills(), (std::vector<ULONG> {100, 100, 100, 0}));
    EXPECT_EQ(read(3), S_OK);
    EXPECT_EQ(script_->readCalls.size(), 4u);
}

TEST_F(ReadTest, DescriptorOfTheBlock)
{
    allocate(2, 1000);
    PieceMeta first = simplex(10);
    // Both pieces share one block. The line offset comes from the first piece (5), the number of
    // lines is summed (30 + 20 = 50), the fill is summed (300 + 200 = 500), and the boundary comes
    // from the last piece (6).
    first.lineOffset = 5;
    first.numberOfLines = 30;
    PieceMeta second = first;
    second.lineOffset = 35;
    second.numberOfLines = 20;
    script_->queueReads({piece(300, 1, first), piece(200, 6, second)});
    EXPECT_EQ(read(6), S_OK);
    auto blocks = imaging::testing::readRasterBlocks(rasterName_);
    ASSERT_TRUE(blocks);
    const auto &block = blocks->blocks[0];
    EXPECT_EQ(block.fill, 500u);
    EXPECT_EQ(block.boundary, 6);
    EXPECT_EQ(block.properties[RBP_LineOffset], 5);
    EXPECT_EQ(block.properties[RBP_NumberOfLines], 50);
    EXPECT_EQ(block.properties[RBP_BytesPerLine], 10);
    // Resolution, side and the 0xAB bytes are not set here, so their expected values come from the
    // piece helper.
    EXPECT_EQ(block.properties[RBP_XResolution], 300);
    EXPECT_EQ(block.properties[RBP_Side], 0);
    EXPECT_EQ(block.data, std::vector<uint8_t>(500, 0xAB));
}

TEST_F(ReadTest, MetadataRecord)
{
    const struct {
        const char *name;
        const char16_t *scanMode;
        const char16_t *side;
        // Simplex keeps the piece's own side, while any duplex piece, including a single Front, is
        // recorded as both sides.
        uint64_t sideKind;
    } cases[] = {
        {"simplex front", u"Simplex", u"Front", META_SIDE_FRONT},
        {"simplex back", u"Simplex", u"Back", META_SIDE_BACK},
        {"duplex front", u"Duplex", u"Front", META_SIDE_BOTH},
        {"duplex both", u"Duplex", u"Both", META_SIDE_BOTH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script_->reset();
        allocate(2, 1000);
        script_->queueReads({piece(100, 6, withSides(c.scanMode, c.side, 10))});
        ASSERT_EQ(read(6), S_OK);
        std::string problem;
        auto record = imaging::testing::readMetaRecord(metaName_, &problem);
        ASSERT_TRUE(record) << problem;
        // The XML starts after a 40-byte header. Its size is counted in UTF-16 units plus a
        // terminator, for example 2 * 100 + 2 = 202 bytes for 100 characters. The image data
        // follows directly, and here it is empty.
        EXPECT_EQ(record->header.ullXmlOffset, 40u);
        EXPECT_EQ(record->header.ullXmlSize, 2 * record->xml.size() + 2);
        EXPECT_EQ(record->header.ullDataOffset, 40u + record->header.ullXmlSize);
        EXPECT_EQ(record->header.ullDataSize, 0u);
        EXPECT_EQ(record->header.ullSideKind, c.sideKind);
        EXPECT_EQ(record->xml.rfind(u"<Operation><Result>", 0), 0u);
        EXPECT_NE(record->xml.find(u"<ScanMode>" + std::u16string(c.scanMode)),
                  std::u16string::npos);
    }
}

TEST_F(ReadTest, NoneAsksForNoRecord)
{
    allocate(2, 1000);
    script_->queueReads({piece(100, 6, simplex(10))});
    // For "None", the check accepts either no record at all or a header with zero XML size.
    EXPECT_EQ(read(6, u"None"), S_OK);
    auto record = imaging::testing::readMetaRecord(metaName_);
    EXPECT_FALSE(record && record->header.ullXmlSize != 0);
}

TEST_F(ReadTest, NoneWritesNoRecordIntoARegisteredBuffer)
{
    allocate(2, 1000);
    const std::u16string parameters
        = u"<Parameters><MMFName>" + metaName_ + u"</MMFName><ReqSize>1</ReqSize></Parameters>";
    // Code 20 registers metaName_ as a buffer the HAL keeps open, yet "None" still writes nothing
    // into it.
    ASSERT_EQ(control(*scanner_, 20, parameters.c_str()), S_OK);
    script_->queueReads({piece(100, 6, simplex(10))});
    EXPECT_EQ(read(6, u"None"), S_OK);
    auto record = imaging::testing::readMetaRecord(metaName_);
    EXPECT_FALSE(record && record->header.ullXmlSize != 0);
}

/* The driver's recovery after a multifeed asks how far the caller reads. */
TEST_F(ReadTest, EveryPieceTellsTheDriverTheBoundaryTheReadStopsAt)
{
    for (LONG boundary : {1, 3, 6}) {
        SCOPED_TRACE(boundary);
        script_->reset();
        allocate(4, 1000);
        // Whatever the target, each driver call carries the boundary the read stops at. A read to
        // 1 makes one call; a read to 6 makes four calls.
        script_->queueReads({piece(100, 1, simplex(10)), piece(100, 2, simplex(10)),
                             piece(100, 3, simplex(10)), piece(100, 6, simplex(10))});
        ASSERT_EQ(read(boundary), S_OK);
        ASSERT_FALSE(script_->readCalls.empty());
        for (const FakeReadCall &call : script_->readCalls)
            EXPECT_EQ(call.boundaryIn, static_cast<DWORD>(boundary));
    }
}

TEST_F(ReadTest, StreamImageIsAskedForOnce)
{
    allocate(3, 1000);
    PieceMeta meta = simplex(10);
    // imageFromTheStream -1 makes the HAL ask for the image. The first fetch has no output and
    // returns the size; the second fetch has exactly that capacity, 5. Across two pieces this
    // happens only once.
    meta.imageFromTheStream = -1;
    FakeControlAnswer image;
    image.bytesOut = {1, 2, 3, 4, 5};
    script_->answer(LLD_CC_GET_BACKGROUND_DATA, {image});
    script_->queueReads({piece(100, 2, meta), piece(100, 6, meta)});
    ASSERT_EQ(read(6), S_OK);
    const auto fetches = script_->callsOf(LLD_CC_GET_BACKGROUND_DATA);
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_FALSE(fetches[0].hasOut);
    EXPECT_TRUE(fetches[1].hasOut);
    EXPECT_EQ(fetches[1].capacity, 5u);
    auto record = imaging::testing::readMetaRecord(metaName_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->header.ullDataSize, 5u);
    EXPECT_EQ(record->image, (std::vector<uint8_t> {1, 2, 3, 4, 5}));
}

/* The next piece of the same block must not turn the failed fetch into a success. */
TEST_F(ReadTest, FailedStreamImageFetchFailsTheRead)
{
    allocate(3, 1000);
    PieceMeta meta = simplex(10);
    // The size query answers 3 bytes, then the fetch fails. The read stops before the second
    // piece, and 0x8001 (32769) goes to block 0 and to the record, which keeps no image data.
    meta.imageFromTheStream = 1;
    FakeControlAnswer size;
    size.bytesOut = {1, 2, 3};
    FakeControlAnswer failed;
    failed.ok = FALSE;
    failed.errorDocument = FakeResultDocument(0x8001, u"timed out");
    script_->answer(LLD_CC_GET_BACKGROUND_DATA, {size, failed});
    script_->queueReads({piece(100, 1, meta), piece(100, 6, meta)});
    EXPECT_EQ(read(6), E_FAIL);
    EXPECT_EQ(script_->readCalls.size(), 1u);
    auto blocks = imaging::testing::readRasterBlocks(rasterName_);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->blocks[0].errorCode, 0x8001);
    auto record = imaging::testing::readMetaRecord(metaName_);
    ASSERT_TRUE(record);
    EXPECT_NE(record->xml.find(u"<ErrorCode>32769</ErrorCode>"), std::u16string::npos);
    EXPECT_EQ(record->header.ullDataSize, 0u);
}

TEST_F(ReadTest, StreamImageOfSizeZeroIsNotFetched)
{
    allocate(2, 1000);
    PieceMeta meta = simplex(10);
    meta.imageFromTheStream = -1;
    script_->queueReads({piece(100, 6, meta)});
    ASSERT_EQ(read(6), S_OK);
    // Only the size query is made. A zero size leads to no fetch, and the record holds no data.
    EXPECT_EQ(script_->callsOf(LLD_CC_GET_BACKGROUND_DATA).size(), 1u);
    auto record = imaging::testing::readMetaRecord(metaName_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->header.ullDataSize, 0u);
}

TEST_F(ReadTest, RecordLargerThanTheBufferIsNotWritten)
{
    // The third argument gives a 64-byte metadata buffer. A record too large for it fails the read
    // and leaves no record behind.
    allocate(2, 1000, 64);
    script_->queueReads({piece(100, 6, simplex(10))});
    EXPECT_EQ(read(6), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    auto record = imaging::testing::readMetaRecord(metaName_);
    EXPECT_FALSE(record && record->header.ullXmlSize != 0);
}

TEST_F(ReadTest, UnknownBuffersAreRefused)
{
    allocate(2, 1000);
    // Each unknown name fails with file-not-found before any driver read is made, so the buffers
    // are opened first.
    EXPECT_EQ(read(6, u"NoSuchMeta"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(logged(u"raw_Read failed to create Meta VBuffer"));
    rasterName_ = u"NoSuchRaster";
    EXPECT_EQ(read(6), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(logged(u"raw_Read failed to create VBuffer"));
    EXPECT_TRUE(script_->readCalls.empty());
}

TEST_F(ReadTest, ReadingMarkHoldsOffOtherOpensUntilUnlock)
{
    allocate(2, 1000);
    script_->queueReads({piece(100, 6, simplex(10))});
    ASSERT_EQ(read(6), S_OK);
    // A finished read leaves the mark set. Another object's code 14 gets ZBRHAL_RC_BUSY until this
    // object unlocks.
    EXPECT_TRUE(HALReadingMark::IsSet());
    auto other = makeScanner();
    EXPECT_EQ(control(*other, 14), ZBRHAL_RC_BUSY);
    LONG status = 0;
    ASSERT_EQ(scanner_->raw_UnlockScanner(&status), S_OK);
    EXPECT_EQ(control(*other, 14), S_OK);
}

TEST_F(ReadTest, ReadingMarkEndsWithTheObject)
{
    allocate(2, 1000);
    script_->queueReads({piece(100, 6, simplex(10))});
    ASSERT_EQ(read(6), S_OK);
    // Destroying the object clears the mark without any unlock.
    scanner_.reset();
    EXPECT_FALSE(HALReadingMark::IsSet());
}

TEST_F(ReadTest, RegisteredBuffersAreWrittenUntilReleased)
{
    allocate(2, 1000);
    auto parameters = [](const std::u16string &name) {
        return u"<Parameters><MMFName>" + name + u"</MMFName><ReqSize>1</ReqSize></Parameters>";
    };
    ASSERT_EQ(control(*scanner_, 20, parameters(rasterName_).c_str()), S_OK);
    ASSERT_EQ(control(*scanner_, 20, parameters(metaName_).c_str()), S_OK);
    // Each read overwrites the start of block 0 with its own fill byte, and the registered buffers
    // stay readable between reads.
    for (BYTE fill : {0x11, 0x22}) {
        SCOPED_TRACE(fill);
        script_->queueReads({piece(100, 6, simplex(10), fill)});
        ASSERT_EQ(read(6), S_OK);
        auto snapshot = imaging::testing::readRasterBlocks(rasterName_);
        ASSERT_TRUE(snapshot && !snapshot->blocks.empty());
        EXPECT_EQ(snapshot->blocks[0].data, std::vector<uint8_t>(100, fill));
        EXPECT_TRUE(imaging::testing::readMetaRecord(metaName_));
    }

    /* Once the client lets it go too, nothing of the HAL keeps the mapping. */
    ASSERT_EQ(control(*scanner_, 21, parameters(rasterName_).c_str()), S_OK);
    blocks_.Release();
    script_->queueReads({piece(100, 6, simplex(10))});
    EXPECT_EQ(read(6), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}
