/*
 * The pipeline's calls over the imaging framework's stand-ins (registered in the test's
 * world) and a HAL of the test's own whose Read writes the metadata record it is given.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/comptr.h"

#include "interfaces/hal/ZBRHALCodes.h"
#include "interfaces/imaging/IRasterBlockDescriptor.h"
#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/MetaVBufferHeader.h"

#include "peers/imaging/register/ImagingRegistration.h"
#include "peers/imaging/testing/ImagingTestSupport.h"
#include "scanhalip/inproc/CZBRHALScannerInProc.h"
#include "scanhalip/inproc/tests/InProcTestSupport.h"
#include "tests/support/ScriptedHALClass.h"
#include "tests/support/temp_world.h"

namespace inproc_test {
namespace {

using imaging::testing::appendedImage;
using scanstack::test::HALCallRecord;
using scanstack::test::ScriptedHAL;
using scanstack::test::ScriptedHALClass;

// Served only by this test process, as a local-server class.
constexpr CLSID kHAL = platform::guidFromText("1E0C9A55-7D32-4B8E-9F61-0A2B3C4D5E11");
constexpr const WCHAR *kSettings = u"<Settings/>";

/* A record as the HAL writes it: header, the XML with its terminator, the image. */
std::vector<BYTE> Record(const std::u16string &xml, const std::vector<BYTE> &image,
                         uint64_t sideKind)
{
    // Includes the terminator: "<Operation/>" is 12 characters, so 26 bytes.
    const uint64_t xmlSize = (xml.size() + 1) * sizeof(char16_t);
    // The XML begins at 40, where the reader requires it, and the image follows it directly.
    const MetaVBufferHeader header {40, xmlSize, 40 + xmlSize, image.size(), sideKind};
    std::vector<BYTE> bytes(sizeof header + xmlSize + image.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + 40, xml.c_str(), xmlSize);
    if (!image.empty())
        std::memcpy(bytes.data() + 40 + xmlSize, image.data(), image.size());
    return bytes;
}

std::vector<BYTE> Pattern(size_t size)
{
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + 1);
    return bytes;
}

class PipelineTest : public ApartmentTest
{
protected:
    void SetUp() override
    {
        ApartmentTest::SetUp();
        ASSERT_EQ(imaging::registerImagingFramework(), S_OK);
        served_ = std::make_unique<ScriptedHALClass>(kHAL, CLSCTX_LOCAL_SERVER);
        ASSERT_TRUE(served_->registered());
        // Each Read of the HAL writes record_ into the metadata buffer it is named.
        served_->hal().onRead = [this](BSTR strMeta) { WriteRecord(strMeta); };
        object_ = std::make_unique<CZBRHALScannerInProc>();
        ASSERT_EQ(CallControl(*object_, ZBRHAL_CC_OPEN, OpenRequest(kHAL).c_str()).hr, S_OK);
        LONG lStatus = 0;
        // Bound and locked up front, so Produce's Read passes the lock check.
        ASSERT_EQ(object_->raw_LockScanner(1, &lStatus, 5000), S_OK);
    }
    void TearDown() override
    {
        object_.reset();
        served_.reset();
        ApartmentTest::TearDown();
    }

    /* What the HAL writes at the start of the metadata buffer; nothing when empty. */
    void WriteRecord(BSTR strMeta)
    {
        // Nothing is written when no record is set, or when Produce names no metadata buffer.
        if (record_.empty() || !strMeta || std::u16string(strMeta) == u"None")
            return;
        platform::ComPtr<IVBuffer> buffer;
        ASSERT_EQ(CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                                   reinterpret_cast<void **>(&buffer)),
                  S_OK);
        ASSERT_EQ(buffer->SetName(strMeta), S_OK);
        BYTE *view = nullptr;
        // Maps record_.size() bytes at offset 0 of the shared buffer that the name refers to.
        ASSERT_EQ(buffer->Map(0, record_.size(), &view), S_OK);
        std::memcpy(view, record_.data(), record_.size());
        buffer->Unmap(view);
    }

    /* A Payload: a RasterBlocks container with blocks of its own. */
    static platform::ComPtr<IRasterBlocks> Payload()
    {
        platform::ComPtr<IRasterBlocks> blocks;
        EXPECT_EQ(CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IRasterBlocks, reinterpret_cast<void **>(&blocks)),
                  S_OK);
        // A container without allocated blocks makes Produce fail.
        EXPECT_EQ(blocks->Allocate(2, 4096), S_OK);
        return blocks;
    }

    static std::optional<std::u16string> Metadata(IRasterBlocks *blocks)
    {
        platform::ComPtr<IRasterBlockDescriptor> descriptor;
        blocks->QueryInterface(IID_IRasterBlockDescriptor, reinterpret_cast<void **>(&descriptor));
        BSTR text = nullptr;
        EXPECT_EQ(descriptor->GetMetadata(&text), S_OK);
        platform::UniqueBstr owned(text);
        // Null metadata becomes nullopt, which keeps it apart from empty text.
        return text ? std::optional<std::u16string>(text) : std::nullopt;
    }

    HRESULT Configure(IUnknown *cancel = nullptr)
    {
        platform::UniqueBstr settings(SysAllocString(kSettings));
        // No precursor and no Configure flags; only the cancel object and the settings vary.
        return object_->Configure(0, nullptr, 0, cancel, settings.get());
    }

    ScriptedHAL &hal() { return served_->hal(); }

    std::unique_ptr<ScriptedHALClass> served_;
    std::unique_ptr<CZBRHALScannerInProc> object_;
    std::vector<BYTE> record_;
};

TEST_F(PipelineTest, ProduceBeforeConfigureReadsWithoutMetadata)
{
    platform::ComPtr<IRasterBlocks> blocks = Payload();
    EXPECT_EQ(object_->Produce(blocks), S_OK);
    const HALCallRecord read = hal().calls().back();
    EXPECT_EQ(read.method, "Read");
    // Produce reads at boundary 3, into the payload's own buffer, with "None" for metadata because
    // Configure has not yet made a metadata buffer.
    EXPECT_EQ(read.code, 3);
    EXPECT_EQ(read.raster, imaging::testing::bufferName(blocks));
    EXPECT_EQ(read.meta, u"None");
    EXPECT_FALSE(Metadata(blocks).has_value());
}

TEST_F(PipelineTest, ProduceHandsTheImageToTheSidesTheRecordNames)
{
    const struct {
        uint64_t sideKind;
        size_t size;
        size_t front; /* bytes from the image's start */
        size_t back; /* bytes after the front's */
    } cases[] = {
        {META_SIDE_FRONT, 600, 600, 0},   {META_SIDE_BACK, 600, 0, 600},
        {META_SIDE_BOTH, 1001, 500, 500}, {3, 600, 0, 0},
        {META_SIDE_BOTH, 0, 0, 0},
    };
    ASSERT_EQ(Configure(), S_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "side kind " << c.sideKind << ", " << c.size);
        const std::vector<BYTE> image = Pattern(c.size);
        record_ = Record(u"<Operation><Result/></Operation>", image, c.sideKind);
        platform::ComPtr<IRasterBlocks> blocks = Payload();
        EXPECT_EQ(object_->Produce(blocks), S_OK);
        EXPECT_EQ(Metadata(blocks), u"<Operation><Result/></Operation>");
        const std::vector<BYTE> front = appendedImage(blocks, RBI_Front);
        const std::vector<BYTE> back = appendedImage(blocks, RBI_Back);
        EXPECT_EQ(front, std::vector<BYTE>(image.begin(), image.begin() + c.front));
        EXPECT_EQ(back,
                  std::vector<BYTE>(image.begin() + c.front, image.begin() + c.front + c.back));
    }
    // After Configure, Read names the metadata buffer instead of "None".
    EXPECT_NE(hal().calls().back().meta, u"None");
}

TEST_F(PipelineTest, ProduceHandsOverNothingOfAMalformedRecord)
{
    // A good record with a 12-character XML and a 100-byte front image; each case changes one
    // header field.
    const std::vector<BYTE> good = Record(u"<Operation/>", Pattern(100), META_SIDE_FRONT);
    const auto header = [&](auto change) {
        std::vector<BYTE> bytes = good;
        MetaVBufferHeader h;
        std::memcpy(&h, bytes.data(), sizeof h);
        change(h);
        std::memcpy(bytes.data(), &h, sizeof h);
        return bytes;
    };
    const struct {
        const char *name;
        std::vector<BYTE> record;
    } cases[] = {
        {"XML not at 40", header([](MetaVBufferHeader &h) { h.ullXmlOffset = 48; })},
        {"XML offset 0", header([](MetaVBufferHeader &h) { h.ullXmlOffset = 0; })},
        {"XML past the buffer", header([](MetaVBufferHeader &h) { h.ullXmlSize = 0x200000; })},
        {"XML size wrapping around",
         header([](MetaVBufferHeader &h) { h.ullXmlSize = ~uint64_t(0) - 20; })},
        {"image past the buffer", header([](MetaVBufferHeader &h) { h.ullDataOffset = 0x1FFFF0; })},
        {"image range wrapping around",
         header([](MetaVBufferHeader &h) { h.ullDataOffset = ~uint64_t(0) - 8; })},
        {"image size wrapping around",
         header([](MetaVBufferHeader &h) { h.ullDataSize = ~uint64_t(0); })},
    };
    ASSERT_EQ(Configure(), S_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        record_ = c.record;
        for (HRESULT read : {S_OK, E_FAIL}) {
            hal().readResult = read;
            platform::ComPtr<IRasterBlocks> blocks = Payload();
            // A good read with a malformed record gives E_UNEXPECTED, while a failed read returns
            // its own result; either way nothing is attached.
            EXPECT_EQ(object_->Produce(blocks), read == S_OK ? E_UNEXPECTED : read);
            EXPECT_FALSE(Metadata(blocks).has_value());
            EXPECT_TRUE(appendedImage(blocks, RBI_Front).empty());
        }
    }
}

TEST_F(PipelineTest, AReadThatWroteNoRecordNeverDeliversTheLastPageAgain)
{
    ASSERT_EQ(Configure(), S_OK);
    record_ = Record(u"<Operation>page 1</Operation>", Pattern(10), META_SIDE_FRONT);
    platform::ComPtr<IRasterBlocks> first = Payload();
    ASSERT_EQ(object_->Produce(first), S_OK);
    ASSERT_EQ(Metadata(first), u"<Operation>page 1</Operation>");

    record_.clear();
    // The HAL writes nothing this time, so no metadata or image of page 1 may show up on the
    // second payload.
    hal().readResult = ZBRHAL_E_NOT_LOCKED;
    platform::ComPtr<IRasterBlocks> second = Payload();
    EXPECT_EQ(object_->Produce(second), ZBRHAL_E_NOT_LOCKED);
    EXPECT_FALSE(Metadata(second).has_value());
    EXPECT_TRUE(appendedImage(second, RBI_Front).empty());
}

TEST_F(PipelineTest, ACancelAfterTheReadCancelsTheOperation)
{
    platform::ComPtr<imaging::testing::TestCancelQuery> cancel(
        new imaging::testing::TestCancelQuery);
    cancel->Release();
    ASSERT_EQ(Configure(cancel), S_OK);
    record_ = Record(u"<Operation/>", {}, META_SIDE_FRONT);

    platform::ComPtr<IRasterBlocks> blocks = Payload();
    EXPECT_EQ(object_->Produce(blocks), S_OK);
    // Without a cancel, the last control is still Configure's settings: Produce sends none.
    EXPECT_EQ(hal().controlCodes().back(), ZBRHAL_CC_SET_CURRENT);

    cancel->setCancel(true);
    // The cancel is seen after the read. Produce then answers E_ABORT and sends the cancel code,
    // and the blocks' status becomes 6.
    EXPECT_EQ(object_->Produce(blocks), E_ABORT);
    EXPECT_EQ(hal().controlCodes().back(), ZBRHAL_CC_CANCEL_OPERATION);
    const auto snapshot = imaging::testing::readRasterBlocks(imaging::testing::bufferName(blocks));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->status, 6);
}

TEST_F(PipelineTest, APayloadWithTheByteCountInterfaceIsAttachedAgainAfterTheRead)
{
    ASSERT_EQ(Configure(), S_OK);
    record_ = Record(u"<Operation/>", Pattern(8), META_SIDE_FRONT);
    platform::ComPtr<IRasterBlocks> blocks = Payload();
    imaging::testing::Switches switches;
    switches.byteCountInterface = true;
    // Makes the payload expose the byte count interface, which Produce must attach again after the
    // read.
    ASSERT_TRUE(imaging::testing::setSwitches(imaging::testing::bufferName(blocks), switches));
    EXPECT_EQ(object_->Produce(blocks), S_OK);

    /* An attach that fails ends Produce with its failure. */
    switches.faultAttach = true;
    switches.faultResult = E_ACCESSDENIED;
    ASSERT_TRUE(imaging::testing::setSwitches(imaging::testing::bufferName(blocks), switches));
    EXPECT_EQ(object_->Produce(blocks), E_ACCESSDENIED);
    // Both reads took place: the attach fault comes after the second one.
    EXPECT_EQ(hal().count("Read"), 2u);
}

TEST_F(PipelineTest, ProduceRefusesAPayloadWithoutBlocksOrBuffer)
{
    EXPECT_EQ(object_->Produce(nullptr), E_INVALIDARG);
    platform::ComPtr<IRasterBlocks> unallocated;
    ASSERT_EQ(CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER, IID_IRasterBlocks,
                               reinterpret_cast<void **>(&unallocated)),
              S_OK);
    // A container with no blocks allocated fails before any Read.
    EXPECT_TRUE(FAILED(object_->Produce(unallocated)));
    EXPECT_EQ(hal().count("Read"), 0u);
}

TEST_F(PipelineTest, ConfigureSendsTheSettingsAndCreatesTheBufferOnce)
{
    platform::UniqueBstr settings(SysAllocString(kSettings));
    platform::ComPtr<IRasterBlocks> precursor = Payload();
    // A precursor, or null settings, gives E_INVALIDARG without reaching the HAL.
    EXPECT_EQ(object_->Configure(0, precursor, 0, nullptr, settings.get()), E_INVALIDARG);
    EXPECT_EQ(object_->Configure(0, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(hal().count("Control"), 2u); /* the open's two */

    /* Rejected settings are the answer, though the buffer is made. */
    hal().answer(ZBRHAL_CC_SET_CURRENT, {ZBRHAL_RC_BUSY});
    // The busy answer is returned, yet the metadata buffer exists, as the next Produce's metadata
    // name shows.
    EXPECT_EQ(Configure(), ZBRHAL_RC_BUSY);
    const HALCallRecord sent = hal().calls().back();
    EXPECT_EQ(sent.code, ZBRHAL_CC_SET_CURRENT);
    EXPECT_EQ(sent.xmlIn, kSettings);

    platform::ComPtr<IRasterBlocks> blocks = Payload();
    object_->Produce(blocks);
    const std::optional<std::u16string> meta = hal().calls().back().meta;
    ASSERT_TRUE(meta.has_value());
    // rfind at position 0 tests whether the name starts with the prefix.
    EXPECT_EQ(meta->rfind(u"Global\\Meta", 0), 0u)
        << "the buffer is named after \"Meta\", in the global namespace";

    hal().answer(ZBRHAL_CC_SET_CURRENT, {S_OK});
    EXPECT_EQ(Configure(), S_OK);
    object_->Produce(blocks);
    // A second Configure reuses the same metadata buffer name.
    EXPECT_EQ(hal().calls().back().meta, meta) << "the buffer is kept";
}

TEST_F(PipelineTest, BufferManagementSendsTheParametersDocuments)
{
    // CreateMMFile returns this code from the HAL unchanged.
    hal().answer(ZBRHAL_CC_ALLOCATEVBUFF, {HRESULT(0x80070050)});
    platform::UniqueBstr name(SysAllocString(u"Raster_1"));
    EXPECT_EQ(object_->CreateMMFile(name.get(), 4096), HRESULT(0x80070050));
    EXPECT_EQ(hal().calls().back().xmlIn,
              u"<Parameters><MMFName>Raster_1</MMFName><ReqSize>4096</ReqSize></Parameters>");
    EXPECT_EQ(object_->ReleaseMMFile(name.get()), S_OK);
    EXPECT_EQ(hal().calls().back().code, ZBRHAL_CC_RELEASEVBUFF);
    EXPECT_EQ(hal().calls().back().xmlIn, u"<Parameters><MMFName>Raster_1</MMFName></Parameters>");
}

TEST(DLLPathTest, NamesThePanelBesideTheLoadedModule)
{
    CZBRHALScannerInProc object;
    EXPECT_EQ(object.raw_DLLPath(nullptr), E_FAIL);
    // Seeded with a non-null value, so success must mean the call wrote its own string.
    BSTR path = reinterpret_cast<BSTR>(0x1);
    ASSERT_EQ(object.raw_DLLPath(&path), S_OK);
    platform::UniqueBstr owned(path);
    /* No scanhalip.dll is loaded here: the folder is the running program's. */
    EXPECT_EQ(std::u16string(path), (scanstack::test::binDir() / "scanpanel.dll").u16string());
}

} // namespace
} // namespace inproc_test
