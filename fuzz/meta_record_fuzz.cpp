/*
 * libFuzzer target: the metadata record that the HAL's read writes into a client's metadata
 * buffer, and the in-process HAL's reader of it, which trusts bytes another process wrote.
 *
 * Byte 0 picks the mode.
 * - Even: the rest is a metadata buffer of exactly that size, as a hostile writer left it.
 *   The reader must not read outside it (ASan), and a record it takes must lie inside it.
 * - Odd: a read of the HAL's scanner object over the scripted driver. Byte 1 is the stream
 *   image's size in bytes (0: none); then one record per piece of the driver's Read: a flags
 *   byte (bit 0 success, bits 1-3 the boundary), the bytes written (8 bits) and the
 *   document's length (16 bits), then that many bytes of the document, as UTF-8. The HAL must
 *   write a record that the reader takes whole: its Operation text as long as the header
 *   says (no character lost to an early zero), a well-formed document, the side kind that
 *   its first Address gives, and the stream image as the driver gave it.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/comptr.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"

#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/imaging/ImagingIdentifiers.h"
#include "interfaces/imaging/MetaRecord.h"
#include "interfaces/imaging/MetaVBufferHeader.h"
#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "fuzz_input.h"
#include "peers/imaging/register/ImagingRegistration.h"
#include "peers/imaging/testing/ImagingTestSupport.h"
#include "scanhal/scanner/CZBRHALScanner.h"
#include "scanhal/scanner/IHALScannerParent.h"
#include "scanhal/tests/support/FakeLLD.h"

namespace {

constexpr ULONG kBlocks = 4;
constexpr ULONG kBlockSize = 4096;
constexpr ULONGLONG kMetaSize = 1 << 20;

[[noreturn]] void fail(const char *message)
{
    std::fprintf(stderr, "meta_record_fuzz: %s\n", message);
    std::abort();
}

class Parent final : public IHALScannerParent
{
public:
    void FinalRelease() override { }
    void ReleaseDeadClients() override { }
    void DisableButtonPolling(CZBRHALScanner *, LONG) override { }
    void EnableButtonPolling(CZBRHALScanner *) override { }
};

/* The reader over a hostile buffer of exactly the input's size. */
void readHostile(const uint8_t *data, size_t size)
{
    const std::vector<BYTE> view(data, data + size);
    MetaRecordParts parts;
    if (ReadMetaRecord(view.data(), view.size(), parts) != MetaRecordState::Valid)
        return;
    if (sizeof(MetaVBufferHeader) + parts.strXml.size() * sizeof(char16_t) > view.size())
        fail("the text taken runs past the buffer");
    if (parts.ulDataSize != 0
        && (parts.pbData < view.data() || parts.pbData + parts.ulDataSize > view.data() + size))
        fail("the image taken runs past the buffer");
}

/* The scanner object over the scripted driver, locked by this process, and a client's
 * buffers; made on the first input. */
struct Fixture {
    scanhal::test::FakeLLD lld;
    scanhal::test::FakeLLDScript *script = nullptr;
    Parent parent;
    std::unique_ptr<CZBRHALScanner> scanner;
    platform::ComPtr<IRasterBlocks> blocks;
    platform::ComPtr<IVBuffer> meta;
    platform::UniqueBstr rasterName, metaName;

    Fixture()
    {
        script = lld.load();
        if (!script)
            fail("the scripted driver does not load");
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))
            || imaging::registerImagingFramework() != S_OK
            || !platform::session::setActiveConsoleSession(0xFFFFFFFF))
            fail("the imaging stand-ins are not registered");
        scanner = std::make_unique<CZBRHALScanner>(
            &parent,
            u"\\\\?\\usb#vid_3f1a&pid_0c42#5&1a2b3c&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
            u"scanlld.dll", u"ZBRFirmwareUpdater.exe", false);
        BSTR out = nullptr;
        VARIANT in {}, result {};
        if (scanner->raw_Control(14, nullptr, &out, &in, &result) != S_OK)
            fail("the scanner does not open");
        SysFreeString(out);
        LONG status = 0;
        if (scanner->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 100)
            != S_OK)
            fail("the scanner does not lock");
        if (CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER, IID_IRasterBlocks,
                             reinterpret_cast<void **>(&blocks))
                != S_OK
            || blocks->Allocate(kBlocks, kBlockSize) != S_OK
            || CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                                reinterpret_cast<void **>(&meta))
                != S_OK)
            fail("the client's buffers are not made");
        platform::UniqueBstr name(SysAllocString(u"Meta"));
        if (meta->Create(kMetaSize, name.get()) != S_OK)
            fail("the metadata buffer is not made");
        rasterName.reset(SysAllocString(imaging::testing::bufferName(blocks).c_str()));
        metaName.reset(SysAllocString(imaging::testing::bufferName(meta).c_str()));
    }
};

/* The side kind the first Address of the Operation document gives. */
uint64_t sideKindOf(MSXML6StoreSTL &operation)
{
    std::u16string scanMode, side;
    if (!operation.GetTextAt(u"(/Operation/Result/Address)[1]/ScanMode", scanMode)
        || scanMode != u"Simplex")
        return META_SIDE_BOTH;
    operation.GetTextAt(u"(/Operation/Result/Address)[1]/Side", side);
    return side == u"Back" ? META_SIDE_BACK : META_SIDE_FRONT;
}

void readThroughTheHal(Fixture &fixture, FuzzInput &input)
{
    scanhal::test::FakeLLDScript &script = *fixture.script;
    script.reset();
    const size_t imageSize = input.byte();
    std::vector<BYTE> image(imageSize);
    for (size_t i = 0; i < imageSize; ++i)
        image[i] = static_cast<BYTE>(i * 7 + 1);
    scanhal::test::FakeControlAnswer background;
    background.bytesOut = image;
    script.answer(LLD_CC_GET_BACKGROUND_DATA, {background});
    std::vector<scanhal::test::FakeReadAnswer> pieces;
    while (!input.empty()) {
        const uint8_t flags = input.byte();
        scanhal::test::FakeReadAnswer piece;
        piece.ok = (flags & 1) ? TRUE : FALSE;
        piece.boundary = (flags >> 1) & 7;
        piece.bytes = input.byte();
        piece.fill = 0xAB;
        piece.meta = platform::toUtf16(input.text(input.u16()));
        pieces.push_back(std::move(piece));
    }
    script.queueReads(pieces);

    BYTE *view = nullptr;
    if (FAILED(fixture.meta->Map(0, kMetaSize, &view)) || !view)
        fail("the metadata buffer does not map");
    std::memset(view, 0, sizeof(MetaVBufferHeader));
    const HRESULT hr
        = fixture.scanner->raw_Read(fixture.rasterName.get(), fixture.metaName.get(), 6);

    MetaVBufferHeader header;
    std::memcpy(&header, view, sizeof header);
    MetaRecordParts parts;
    const MetaRecordState state = ReadMetaRecord(view, kMetaSize, parts);
    if (state == MetaRecordState::Malformed)
        fail("the reader refuses the record the HAL wrote");
    if (state == MetaRecordState::Empty) {
        if (hr != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER))
            fail("the HAL wrote no record");
    } else {
        if (parts.strXml.size() * sizeof(char16_t) + sizeof(char16_t) != header.ullXmlSize)
            fail("the reader takes less of the Operation text than the HAL wrote");
        MSXML6StoreSTL operation;
        if (!operation.LoadXML(parts.strXml.c_str()))
            fail("the Operation text read back does not parse");
        std::u16string root;
        if (!operation.SelectNode(u"/*") || !operation.GetNodeName(root) || root != u"Operation")
            fail("the document read back is no Operation");
        if (parts.ullSideKind != sideKindOf(operation))
            fail("the side kind does not follow the first Address");
        if (parts.ulDataSize != 0
            && (parts.ulDataSize > image.size()
                || std::memcmp(parts.pbData, image.data(), parts.ulDataSize) != 0))
            fail("the stream image read back is not the driver's");
    }
    fixture.meta->Unmap(view);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        readHostile(data + 1, size - 1);
        return 0;
    }
    static Fixture fixture;
    FuzzInput input(data + 1, size - 1);
    readThroughTheHal(fixture, input);
    return 0;
}
