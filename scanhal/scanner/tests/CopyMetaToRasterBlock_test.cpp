/*
 * CopyMetaToRasterBlock: the text tables, the defaults and the required elements, over the
 * imaging framework's descriptor.
 */
#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"
#include "platform/text/utf.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "peers/imaging/register/ImagingRegistration.h"
#include "scanhal/scanner/CopyMetaToRasterBlock.h"

namespace {

class CopyMetaTest : public ::testing::Test
{
protected:
    // COM is started multithreaded and the imaging framework registered before the descriptor is
    // created in process.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(imaging::registerImagingFramework(), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_RasterBlockDescriptor, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IRasterBlockDescriptor,
                                   reinterpret_cast<void **>(&descriptor_)),
                  S_OK);
    }
    void TearDown() override
    {
        // The descriptor is released before CoUninitialize so that no interface outlives the
        // apartment.
        descriptor_.Release();
        CoUninitialize();
    }

    // Wraps the given Format and Address texts in a Result document, loads it and moves to its
    // root before calling; first marks the first piece, and duplex_ receives the scan mode's flag.
    bool copy(const std::u16string &format, const std::u16string &address, bool first = true)
    {
        MSXML6StoreSTL store;
        const std::u16string text = u"<Result><Format>" + format + u"</Format><Address>" + address
            + u"</Address></Result>";
        // A document that does not load fails the test, but the copy is still attempted.
        EXPECT_TRUE(store.LoadXML(text.c_str()) && store.MoveToRoot());
        return CopyMetaToRasterBlock(store, descriptor_, first, &duplex_);
    }

    // The HRESULT of GetProperty is ignored, so a read that writes nothing shows as 0.
    LONG property(RasterBlockProperty which)
    {
        LONG value = 0;
        descriptor_->GetProperty(which, &value);
        return value;
    }

    platform::ComPtr<IRasterBlockDescriptor> descriptor_;
    bool duplex_ = false;
};

// Each of the seven texts at the value that the cases below replace.
const std::u16string kFormat = u"<Compression>None</Compression><Pixels>RGB</Pixels>"
                               u"<Interleave>Pixel</Interleave><LineOrder>TopDown</LineOrder>"
                               u"<PixelOrder>LeftRight</PixelOrder><PixelGender>BlackIsZero"
                               u"</PixelGender><BitOrder>MSBFirst</BitOrder>";

// Replaces the first occurrence of from with to in a copy of text.
std::u16string replaced(std::u16string text, const std::u16string &from, const std::u16string &to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

// Each case changes one text; texts are matched by case, so "jpg" and an empty BitOrder both give
// 0xFFFFFFFF, read back as -1.
TEST_F(CopyMetaTest, TextsAndTheirValues)
{
    const struct {
        const char16_t *from;
        const char16_t *to;
        RasterBlockProperty property;
        LONG value;
    } cases[] = {
        {u"<Compression>None", u"<Compression>JPG", RBP_Compression, 1},
        {u"<Compression>None", u"<Compression>Group4", RBP_Compression, 2},
        {u"<Compression>None", u"<Compression>jpg", RBP_Compression, static_cast<LONG>(0xFFFFFFFF)},
        {u"<Pixels>RGB", u"<Pixels>SingleChannel", RBP_Pixels, 2},
        {u"<Interleave>Pixel", u"<Interleave>Line", RBP_Interleave, 1},
        {u"<Interleave>Pixel", u"<Interleave>Plane", RBP_Interleave, 2},
        {u"<LineOrder>TopDown", u"<LineOrder>BottomUp", RBP_LineOrder, 1},
        {u"<PixelOrder>LeftRight", u"<PixelOrder>RightLeft", RBP_PixelOrder, 1},
        {u"<PixelGender>BlackIsZero", u"<PixelGender>WhiteIsZero", RBP_PixelGender, 1},
        {u"<BitOrder>MSBFirst", u"<BitOrder>LSBFirst", RBP_BitOrder, 1},
        {u"<BitOrder>MSBFirst", u"<BitOrder>", RBP_BitOrder, static_cast<LONG>(0xFFFFFFFF)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.to));
        EXPECT_TRUE(copy(replaced(kFormat, c.from, c.to),
                         u"<Side>Back</Side><ScanMode>Simplex</ScanMode>"));
        EXPECT_EQ(property(c.property), c.value);
        EXPECT_EQ(property(RBP_Side), 1);
        EXPECT_FALSE(duplex_);
    }
}

TEST_F(CopyMetaTest, DefaultsOfMissingNumbers)
{
    // Both gives side 2 and Duplex sets duplex_.
    EXPECT_TRUE(copy(kFormat, u"<Side>Both</Side><ScanMode>Duplex</ScanMode>"));
    EXPECT_TRUE(duplex_);
    EXPECT_EQ(property(RBP_Side), 2);
    // Missing geometry and resolution numbers default to 0.
    for (RasterBlockProperty p : {RBP_LinesPerSide, RBP_SideOrder, RBP_Left, RBP_Top, RBP_Width,
                                  RBP_Length, RBP_XResolution, RBP_YResolution})
        EXPECT_EQ(property(p), 0) << p;
    // These missing numbers default to -1 instead.
    for (RasterBlockProperty p : {RBP_Alignment, RBP_BytesPerLine, RBP_Page, RBP_Image,
                                  RBP_BitsPerPixel, RBP_LineOffset, RBP_NumberOfLines})
        EXPECT_EQ(property(p), -1) << p;
}

TEST_F(CopyMetaTest, RequiredElements)
{
    // A missing Side, a missing ScanMode or a missing Pixels text each make the copy fail.
    EXPECT_FALSE(copy(kFormat, u"<ScanMode>Simplex</ScanMode>"));
    EXPECT_FALSE(copy(kFormat, u"<Side>Front</Side>"));
    EXPECT_FALSE(copy(replaced(kFormat, u"<Pixels>RGB</Pixels>", u""),
                      u"<Side>Front</Side><ScanMode>Simplex</ScanMode>"));
}

TEST_F(CopyMetaTest, LaterPiecesAddTheirLines)
{
    const std::u16string mode = u"<Side>Front</Side><ScanMode>Simplex</ScanMode>";
    EXPECT_TRUE(
        copy(kFormat, mode + u"<LineOffset>4</LineOffset><NumberOfLines>10</NumberOfLines>"));
    // A later piece (first = false) keeps the first piece's offset of 4 and adds its lines: 10 + 7
    // = 17.
    EXPECT_TRUE(copy(kFormat, mode + u"<LineOffset>14</LineOffset><NumberOfLines>7</NumberOfLines>",
                     false));
    EXPECT_EQ(property(RBP_LineOffset), 4);
    EXPECT_EQ(property(RBP_NumberOfLines), 17);
}
