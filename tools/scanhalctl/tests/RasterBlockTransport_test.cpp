/*
 * The client side of a read through the HAL service, over a scripted service and the imaging
 * framework's stand-ins: the pieces a read left in the raster blocks are taken whole or the
 * read fails, and a failed read is told by its own result document, read from the metadata
 * record by the record's one rule.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"
#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/imaging/MetaVBufferHeader.h"

#include "peers/imaging/register/ImagingRegistration.h"
#include "peers/imaging/testing/ImagingTestSupport.h"
#include "tests/support/ScriptedHAL.h"
#include "tools/scanhalctl/HALTransport.h"

namespace {

using scanlldctl::Piece;
using scanlldctl::ReadFailure;
using scanstack::test::ScriptedHAL;

constexpr const char16_t *kFrontPiece
    = u"<Result><ErrorCode>70</ErrorCode><Description>multifeed</Description>"
      u"<Address><ScanMode>Simplex</ScanMode><Side>Front</Side></Address></Result>";

/* The metadata record of that Operation text, its XML size padded by the bytes given. */
void writeRecord(BSTR metaName, const std::u16string &operation, uint64_t padding)
{
    platform::ComPtr<IVBuffer> meta;
    ASSERT_EQ(CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                               reinterpret_cast<void **>(&meta)),
              S_OK);
    ASSERT_EQ(meta->SetName(metaName), S_OK);
    MetaVBufferHeader header {};
    header.ullXmlOffset = sizeof header;
    header.ullXmlSize = 2 * operation.size() + 2 + padding;
    header.ullDataOffset = header.ullXmlOffset + header.ullXmlSize;
    header.ullSideKind = META_SIDE_FRONT;
    BYTE *view = nullptr;
    ASSERT_EQ(meta->Map(0, header.ullDataOffset, &view), S_OK);
    std::memset(view, 0, header.ullDataOffset);
    std::memcpy(view, &header, sizeof header);
    std::memcpy(view + header.ullXmlOffset, operation.c_str(), 2 * operation.size() + 2);
    meta->Unmap(view);
}

class HALReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(imaging::registerImagingFramework(), S_OK);
    }

    void TearDown() override
    {
        stop();
        CoUninitialize();
    }

    /* A fresh service and a transport over it, with blocks of 1000 bytes. */
    void start()
    {
        stop();
        service_.Attach(new ScriptedHAL);
        hal_.emplace(platform::ComPtr<IZBRHAL>(static_cast<ScriptedHAL *>(service_)));
        std::string error;
        transport_ = scanhalctl::HALTransport::create(*hal_, 1000, &error);
        ASSERT_TRUE(transport_) << error;
    }

    void stop()
    {
        transport_.reset();
        hal_.reset();
        service_.Release();
    }

    /* The raster blocks the transport read into, by the name the service is told. */
    platform::ComPtr<IRasterBlocks> blocksOf(BSTR rasterName)
    {
        platform::ComPtr<IVBuffer> buffer;
        platform::ComPtr<IRasterBlocks> blocks;
        EXPECT_EQ(CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                                   reinterpret_cast<void **>(&buffer)),
                  S_OK);
        EXPECT_EQ(buffer->SetName(rasterName), S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IRasterBlocks, reinterpret_cast<void **>(&blocks)),
                  S_OK);
        EXPECT_EQ(blocks->AttachBuffer(buffer), S_OK);
        return blocks;
    }

    platform::ComPtr<ScriptedHAL> service_;
    std::optional<scanhalctl::HALConnection> hal_;
    std::unique_ptr<scanhalctl::HALTransport> transport_;
};

/* A block the client can't read whole must not leave its side short or shifted. */
TEST_F(HALReadTest, BlocksThatCannotBeTakenWholeFailTheRead)
{
    const struct {
        const char *name;
        imaging::testing::Switches switches;
        bool taken;
    } cases[] = {
        {"every block taken", {}, true},
        {"a block whose view maps as null",
         {.faultMapBlock = 2, .faultMapKind = imaging::MapFault::NullView},
         false},
        {"a walk of the blocks that fails", {.faultNextBlock = 1}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        service_->onRead = [&](BSTR) {
            const auto calls = service_->calls();
            platform::UniqueBstr raster(SysAllocString(calls.back().raster->c_str()));
            platform::ComPtr<IRasterBlocks> blocks = blocksOf(raster.get());
            platform::ComPtr<IRasterBlockDescriptor> descriptor;
            ASSERT_EQ(blocks.QueryInterface(&descriptor), S_OK);
            ASSERT_EQ(blocks->First(), S_OK);
            for (LONG boundary : {1, 3}) {
                ASSERT_EQ(blocks->SetFillLevel(100), S_OK);
                ASSERT_EQ(descriptor->SetBoundary(boundary), S_OK);
                ASSERT_EQ(blocks->Next(), S_OK);
            }
            ASSERT_TRUE(imaging::testing::setSwitches(*calls.back().raster, c.switches));
        };
        Piece piece;
        ReadFailure failure;
        EXPECT_EQ(transport_->nextPiece(piece, failure), c.taken) << failure.description;
        if (c.taken) {
            EXPECT_EQ(piece.data.size(), 100u);
            ASSERT_TRUE(transport_->nextPiece(piece, failure)) << failure.description;
            EXPECT_EQ(piece.data.size(), 100u);
            EXPECT_EQ(piece.boundary, 3u);
        } else {
            EXPECT_FALSE(failure.description.empty());
        }
    }
}

/* The read's last Result is its failure's; a piece's own code is not the read's failure. */
TEST_F(HALReadTest, AFailedReadIsToldByItsOwnResultDocument)
{
    const std::u16string timedOut = u"<Result><ErrorCode>32769</ErrorCode><Description>"
                                    u"timed out</Description></Result>";
    const struct {
        const char *name;
        std::u16string operation;
        uint64_t padding;
        DWORD code;
        const char *description;
    } cases[] = {
        {"the failure's document",
         u"<Operation>" + std::u16string(kFrontPiece) + timedOut + u"</Operation>", 0, 0x8001,
         "timed out"},
        {"a padded record", u"<Operation>" + timedOut + u"</Operation>", 64, 0x8001, "timed out"},
        {"a record padded to an odd size", u"<Operation>" + timedOut + u"</Operation>", 1, 0x8001,
         "timed out"},
        {"no document of the failure",
         u"<Operation>" + std::u16string(kFrontPiece) + u"</Operation>", 0, 0,
         "the read answered 0x80004005"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        service_->readResult = E_FAIL;
        service_->onRead = [&](BSTR meta) { writeRecord(meta, c.operation, c.padding); };
        Piece piece;
        ReadFailure failure;
        EXPECT_FALSE(transport_->nextPiece(piece, failure));
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.description, c.description);
    }
}

} // namespace
