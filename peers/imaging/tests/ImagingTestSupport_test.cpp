/*
 * The readers of the test helpers: a metadata record read back whole, and every way a
 * record can fail to hold together reported rather than read past the buffer.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/imaging/MetaVBufferHeader.h"

#include "peers/imaging/testing/ImagingTestSupport.h"
#include "peers/imaging/tests/ImagingFixture.h"

using platform::ComPtr;

namespace imaging::testing {

namespace {

// Writes a metadata record by hand into a fresh metadata buffer, with the header optionally
// corrupted, so readMetaRecord can be tried on good and on broken records.
class ImagingTestSupportTest : public ImagingTest
{
protected:
    // Size of the metadata buffer; the overflow cases set a size to it so that offset plus size
    // passes the end.
    static constexpr ULONGLONG kBufferSize = 4096;

    /* A metadata buffer holding the record of xml and image, spoiled as asked. */
    std::u16string writeRecord(const std::u16string &xml, const std::vector<uint8_t> &image,
                               const std::function<void(MetaVBufferHeader &)> &spoil = nullptr)
    {
        std::optional<ClientBuffers> client = makeClientBuffers(1, 64, kBufferSize);
        EXPECT_TRUE(client);
        // Held in a member so the buffer outlives the local client and readMetaRecord can still
        // open it by name.
        buffer_ = client->meta;
        MetaVBufferHeader header {};
        header.ullXmlOffset = sizeof header;
        // UTF-16 bytes plus a two-byte terminator: the 32-character XML of the first test gives
        // 66, so its data starts at 40 + 66 = 106.
        header.ullXmlSize = 2 * xml.size() + 2;
        header.ullDataOffset = header.ullXmlOffset + header.ullXmlSize;
        header.ullDataSize = image.size();
        header.ullSideKind = META_SIDE_BOTH;
        BYTE *view = nullptr;
        EXPECT_EQ(buffer_->Map(0, kBufferSize, &view), S_OK);
        // c_str ends with the terminator, so copying ullXmlSize bytes writes it too.
        std::memcpy(view + header.ullXmlOffset, xml.c_str(), header.ullXmlSize);
        std::memcpy(view + header.ullDataOffset, image.data(), image.size());
        // The spoil runs after the payload is copied but before the header is written, so only the
        // header is wrong about a well-formed payload.
        if (spoil)
            spoil(header);
        std::memcpy(view, &header, sizeof header);
        EXPECT_EQ(buffer_->Unmap(view), S_OK);
        // rfind at position 0 is a prefix test on the name.
        EXPECT_EQ(client->metaName.rfind(u"Global\\Meta_", 0), 0u);
        return client->metaName;
    }

    ComPtr<IVBuffer> buffer_;
};

TEST_F(ImagingTestSupportTest, AMetaRecordReadsBackWhole)
{
    const std::u16string name = writeRecord(u"<Operation><Result/></Operation>", {1, 2, 3, 4, 5});
    std::string problem;
    const std::optional<MetaRecord> record = readMetaRecord(name, &problem);
    ASSERT_TRUE(record) << problem;
    EXPECT_EQ(record->xml, u"<Operation><Result/></Operation>");
    EXPECT_EQ(record->image, (std::vector<uint8_t> {1, 2, 3, 4, 5}));
    EXPECT_EQ(record->header.ullSideKind, META_SIDE_BOTH);
    EXPECT_EQ(record->header.ullDataOffset, 40u + 66u);
}

TEST_F(ImagingTestSupportTest, ARecordThatDoesNotHoldTogetherIsReported)
{
    const struct {
        const char *what;
        std::function<void(MetaVBufferHeader &)> spoil;
    } cases[] = {
        {"XML offset", [](MetaVBufferHeader &h) { h.ullXmlOffset = 48; }},
        {"odd XML size", [](MetaVBufferHeader &h) { h.ullXmlSize -= 1; }},
        {"empty XML", [](MetaVBufferHeader &h) { h.ullXmlSize = 0; }},
        {"XML past the end", [](MetaVBufferHeader &h) { h.ullXmlSize = kBufferSize; }},
        {"data offset", [](MetaVBufferHeader &h) { h.ullDataOffset += 2; }},
        {"data past the end", [](MetaVBufferHeader &h) { h.ullDataSize = kBufferSize; }},
        {"no terminator",
         [](MetaVBufferHeader &h) {
             // Dropping the last character of the XML and moving the data back by as much keeps
             // the record contiguous, so the missing terminator is its only fault.
             h.ullXmlSize -= 2;
             h.ullDataOffset -= 2;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        // writeRecord makes a fresh buffer for each case, so one spoiled header cannot leak into
        // the next.
        EXPECT_FALSE(readMetaRecord(writeRecord(u"<Operation/>", {7}, c.spoil), &problem));
        EXPECT_FALSE(problem.empty());
    }
    std::string problem;
    // No buffer has this name, so the open itself must fail and say so.
    EXPECT_FALSE(readMetaRecord(u"NoSuchBuffer", &problem));
    EXPECT_NE(problem.find("cannot open"), std::string::npos) << problem;
}

} // namespace

} // namespace imaging::testing
