/*
 * The client side of the read tests: the imaging stand-ins registered in the test's world,
 * a client's raster blocks and metadata buffer, a locked scanner, and the driver's metadata
 * documents of pieces.
 */
#pragma once

#include <string>

#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"
#include "platform/session/wtsapi32.h"

#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IVBuffer.h"

#include "peers/imaging/register/ImagingRegistration.h"
#include "peers/imaging/testing/ImagingTestSupport.h"
#include "scanhal/scanner/tests/ScannerTestSupport.h"

namespace scanhal::test {

/* The parts of a piece's metadata document that the tests vary. */
struct PieceMeta {
    // Defaults for a simplex front piece of 100 bytes per line, 800 wide and 1 bit per pixel.
    const char16_t *scanMode = u"Simplex";
    const char16_t *side = u"Front";
    int bytesPerLine = 100;
    int width = 800;
    int bitsPerPixel = 1;
    int linesPerSide = -1; /* -1: no element */
    int numberOfLines = 1;
    int lineOffset = 0;
    int imageFromTheStream = 0; /* -1: no element */

    // Builds a Result with ErrorCode 0, a fixed Format except BytesPerLine and BitsPerPixel, the
    // Address from the fields, Width from the fields and 300 by 300 resolution.
    std::u16string document() const
    {
        const auto number = Decimal;
        std::u16string address = u"<Address><ScanMode>" + std::u16string(scanMode)
            + u"</ScanMode><Side>" + side + u"</Side><Page>1</Page><Image>1</Image>"
            + u"<LineOffset>" + number(lineOffset) + u"</LineOffset><NumberOfLines>"
            + number(numberOfLines) + u"</NumberOfLines>";
        // LinesPerSide is left out by default, while ImageFromTheStream defaults to 0 and is
        // written; only a negative value leaves either element out.
        if (linesPerSide >= 0)
            address += u"<LinesPerSide>" + number(linesPerSide) + u"</LinesPerSide>";
        if (imageFromTheStream >= 0)
            address
                += u"<ImageFromTheStream>" + number(imageFromTheStream) + u"</ImageFromTheStream>";
        address += u"</Address>";
        return u"<Result><ErrorCode>0</ErrorCode><Format><Compression>None</Compression>"
               u"<Pixels>RGB</Pixels><Interleave>Pixel</Interleave><LineOrder>TopDown</LineOrder>"
               u"<PixelOrder>LeftRight</PixelOrder><PixelGender>BlackIsZero</PixelGender>"
               u"<BitOrder>MSBFirst</BitOrder><BytesPerLine>"
            + number(bytesPerLine) + u"</BytesPerLine><BitsPerPixel>" + number(bitsPerPixel)
            + u"</BitsPerPixel><Alignment>1</Alignment></Format>" + address
            + u"<ImageDimensions><Left>0</Left><Top>0</Top><Width>" + number(width)
            + u"</Width><Length>10</Length></ImageDimensions>"
              u"<Resolutions><X>300</X><Y>300</Y></Resolutions></Result>";
    }
};

// A successful read of bytes bytes, each set to fill, together with the piece's metadata document
// and the boundary.
inline FakeReadAnswer piece(SIZE_T bytes, DWORD boundary, const PieceMeta &meta = {},
                            BYTE fill = 0xAB)
{
    return {TRUE, bytes, fill, meta.document(), boundary};
}

// A refused read with no data and a result document carrying code and the text "refused".
inline FakeReadAnswer failedPiece(LONG code, DWORD boundary = 0)
{
    return {FALSE, 0, 0, FakeResultDocument(code, u"refused"), boundary};
}

class ReadTest : public ScannerTest
{
protected:
    // The scanner is made, sent control code 14 and locked by this process, then the script is
    // cleared so each test sees only its own calls.
    void SetUp() override
    {
        ScannerTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(imaging::registerImagingFramework(), S_OK);
        // With no console session attached, the client's lock in this SetUp is not refused as
        // busy.
        ASSERT_TRUE(platform::session::setActiveConsoleSession(0xFFFFFFFF));
        scanner_ = makeScanner();
        ASSERT_EQ(control(*scanner_, 14), S_OK);
        LONG status = 0;
        ASSERT_EQ(scanner_->raw_LockScanner(ownPid(), &status, 100), S_OK);
        script_->reset();
    }

    void TearDown() override
    {
        // The scanner is destroyed before the buffers are released and COM is stopped.
        scanner_.reset();
        blocks_.Release();
        meta_.Release();
        CoUninitialize();
        ScannerTest::TearDown();
    }

    /* The client's raster blocks and a metadata buffer of metaSize bytes. */
    void allocate(ULONG blockCount, ULONG blockSize, ULONGLONG metaSize = 2 << 20)
    {
        ASSERT_EQ(CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IRasterBlocks, reinterpret_cast<void **>(&blocks_)),
                  S_OK);
        ASSERT_EQ(blocks_->Allocate(blockCount, blockSize), S_OK);
        // The read passes this name to the scanner to reach the client's blocks.
        rasterName_ = imaging::testing::bufferName(blocks_);
        allocateMeta(metaSize);
    }

    // The default 2 << 20 is 2097152 bytes.
    void allocateMeta(ULONGLONG metaSize = 2 << 20)
    {
        ASSERT_EQ(CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                                   reinterpret_cast<void **>(&meta_)),
                  S_OK);
        // The metadata buffer is created under the name "Meta".
        platform::UniqueBstr name(SysAllocString(u"Meta"));
        ASSERT_EQ(meta_->Create(metaSize, name.get()), S_OK);
        metaName_ = imaging::testing::bufferName(meta_);
    }

    // Passes the raster name together with the fixture's metadata name, or with meta when it is
    // not empty.
    HRESULT read(LONG boundary, const std::u16string &meta = {})
    {
        platform::UniqueBstr raster(SysAllocString(rasterName_.c_str()));
        platform::UniqueBstr metaName(
            SysAllocString(meta.empty() ? metaName_.c_str() : meta.c_str()));
        return scanner_->raw_Read(raster.get(), metaName.get(), boundary);
    }

    // The fill of each raster block, read back by the buffer's name; empty when nothing can be
    // read.
    std::vector<ULONG> fills() const
    {
        std::vector<ULONG> result;
        auto snapshot = imaging::testing::readRasterBlocks(rasterName_);
        if (snapshot) {
            for (const auto &block : snapshot->blocks)
                result.push_back(block.fill);
        }
        return result;
    }

    std::unique_ptr<CZBRHALScanner> scanner_;
    platform::ComPtr<IRasterBlocks> blocks_;
    platform::ComPtr<IVBuffer> meta_;
    std::u16string rasterName_;
    std::u16string metaName_;
};

} // namespace scanhal::test
