/*
 * Codes 16 and 17: the raster-block container the HAL lays out for a client, its Buffer
 * document, the size checks, and a read into it.
 */
#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "scanhal/scanner/tests/ReadTestSupport.h"

using namespace scanhal::test;

namespace {

/* The buffer name of a Buffer document. */
std::u16string bufferNameOf(const std::u16string &document)
{
    // Returns the text between the two tags, or an empty string when the document does not have
    // exactly that prefix and suffix.
    const std::u16string open = u"<Buffer><Name>";
    const std::u16string close = u"</Name></Buffer>";
    // rfind with position 0 can only match at the start, so it tests the prefix. The size test
    // comes before compare so that size() - close.size() cannot wrap and compare cannot throw. It
    // also rejects a document where the two tags would overlap.
    if (document.rfind(open, 0) != 0 || document.size() < open.size() + close.size()
        || document.compare(document.size() - close.size(), close.size(), close) != 0)
        return {};
    return document.substr(open.size(), document.size() - open.size() - close.size());
}

} // namespace

TEST_F(ReadTest, AllocatedBlocksAreNamedAndReadInto)
{
    ControlArguments args;
    // MemSize 3500 with BlockSize 1000 gives three whole blocks of 1000, as the checks below
    // expect, so the 500 left over gets no block of its own.
    ASSERT_EQ(control(*scanner_, 16, args,
                      u"<Allocate><MemSize>3500</MemSize><BlockSize>1000</BlockSize></Allocate>"),
              S_OK);
    // Storing the name points the fixture's read() and fills() at this container rather than one
    // made by allocate().
    rasterName_ = bufferNameOf(args.xmlOutText());
    ASSERT_FALSE(rasterName_.empty()) << platform::toUtf8(args.xmlOutText());
    auto blocks = imaging::testing::readRasterBlocks(rasterName_);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->blocks.size(), 3u);
    EXPECT_EQ(blocks->blockSize, 1000u);
    for (const auto &block : blocks->blocks)
        EXPECT_EQ(block.fill, 0u);

    // A single 400-byte piece with boundary 6 lands in the first block only and leaves the other
    // two untouched.
    allocateMeta();
    script_->queueReads({piece(400, 6, {})});
    EXPECT_EQ(read(6), S_OK);
    EXPECT_EQ(fills(), (std::vector<ULONG> {400, 0, 0}));

    EXPECT_EQ(control(*scanner_, 17), S_OK);
}

TEST_F(ReadTest, AllocateChecksItsSizes)
{
    // bufferOut says whether a Buffer document must come back. Each refused case must leave xmlOut
    // null.
    const struct {
        const char16_t *document;
        HRESULT expected;
        bool bufferOut;
    } cases[] = {
        {u"<Allocate><MemSize>3500</MemSize></Allocate>", S_OK, false},
        {u"<Allocate><BlockSize>0</BlockSize><MemSize>10</MemSize></Allocate>", E_INVALIDARG,
         false},
        {u"<Allocate><BlockSize>-5</BlockSize><MemSize>10</MemSize></Allocate>", E_INVALIDARG,
         false},
        {u"<Allocate><BlockSize>100</BlockSize><MemSize>0</MemSize></Allocate>", E_INVALIDARG,
         false},
        {u"<Allocate><BlockSize>100</BlockSize><MemSize>50</MemSize></Allocate>", E_INVALIDARG,
         false},
        {u"<Allocate>", E_INVALIDARG, false},
        {u"<Allocate><MemSize>2147483647</MemSize><BlockSize>1048576</BlockSize></Allocate>", S_OK,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.document));
        ControlArguments args;
        EXPECT_EQ(control(*scanner_, 16, args, c.document), c.expected);
        EXPECT_EQ(args.xmlOut != nullptr, c.bufferOut);
        if (args.xmlOut) {
            auto blocks = imaging::testing::readRasterBlocks(bufferNameOf(args.xmlOutText()));
            ASSERT_TRUE(blocks);
            // The request for 2147483647 bytes succeeds, but block count times block size must
            // equal ZBRHAL_MAX_RASTER_MEMORY. An oversized MemSize is therefore held to that
            // limit, not refused. The product is taken in 64 bits so that it cannot overflow.
            EXPECT_EQ(uint64_t {blocks->blockSize} * blocks->blocks.size(),
                      uint64_t {ZBRHAL_MAX_RASTER_MEMORY});
        }
    }
    // One line is enough for this check, so it holds if any of the refused documents logged it.
    EXPECT_TRUE(logged(u"ZBRHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn"));
}
