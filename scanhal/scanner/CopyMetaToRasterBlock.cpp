/*
 * Reads a driver metadata document for one piece of a raster block and writes its values into the
 * descriptor. The eight text properties are looked up in the tables below and turned into numbers.
 * The thirteen number properties fall back to a default when absent. The line count is then set on
 * the first piece and added to on later ones. The boolean result reports only whether the texts
 * and ScanMode were present.
 */
#include "scanhal/scanner/CopyMetaToRasterBlock.h"

#include <string>

#include "foundation/xmlstore/MSXML6StoreSTL.h"

namespace {

// One text of a property and the number the descriptor gets for it; an empty {} slot has a null
// text and is never matched.
struct TextValue {
    const WCHAR *text;
    LONG value;
};

/* A property read through a table of texts; `other` for any text the table lacks. */
struct TextProperty {
    const WCHAR *path;
    RasterBlockProperty property;
    TextValue values[3];
    LONG other;
};

// The value set when a text is present but matches no slot; Interleave uses 2 instead.
constexpr LONG kUnknown = static_cast<LONG>(0xFFFFFFFF);

// clang-format off
constexpr TextProperty kTextProperties[] = {
    {u"/Result/Format/Compression", RBP_Compression, {{u"None", 0}, {u"JPG", 1}, {u"Group4", 2}}, kUnknown},
    {u"/Result/Format/Pixels", RBP_Pixels, {{u"RGB", 0}, {u"BGR", 1}, {u"SingleChannel", 2}}, kUnknown},
    {u"/Result/Format/Interleave", RBP_Interleave, {{u"Pixel", 0}, {u"Line", 1}, {}}, 2},
    {u"/Result/Format/LineOrder", RBP_LineOrder, {{u"TopDown", 0}, {u"BottomUp", 1}, {}}, kUnknown},
    {u"/Result/Format/PixelOrder", RBP_PixelOrder, {{u"LeftRight", 0}, {u"RightLeft", 1}, {}}, kUnknown},
    {u"/Result/Format/PixelGender", RBP_PixelGender, {{u"BlackIsZero", 0}, {u"WhiteIsZero", 1}, {}}, kUnknown},
    {u"/Result/Format/BitOrder", RBP_BitOrder, {{u"MSBFirst", 0}, {u"LSBFirst", 1}, {}}, kUnknown},
    {u"/Result/Address/Side", RBP_Side, {{u"Front", 0}, {u"Back", 1}, {u"Both", 2}}, kUnknown},
};

/* Numbers with their defaults, set after the texts, in this order. */
struct NumberProperty {
    const WCHAR *path;
    RasterBlockProperty property;
    int defaultValue;
};

constexpr NumberProperty kNumberProperties[] = {
    {u"/Result/Address/LinesPerSide", RBP_LinesPerSide, 0},
    {u"/Result/Address/SideOrder", RBP_SideOrder, 0},
    {u"/Result/Format/Alignment", RBP_Alignment, -1},
    {u"/Result/Format/BytesPerLine", RBP_BytesPerLine, -1},
    {u"/Result/Address/Page", RBP_Page, -1},
    {u"/Result/Address/Image", RBP_Image, -1},
    {u"/Result/ImageDimensions/Left", RBP_Left, 0},
    {u"/Result/ImageDimensions/Top", RBP_Top, 0},
    {u"/Result/ImageDimensions/Width", RBP_Width, 0},
    {u"/Result/ImageDimensions/Length", RBP_Length, 0},
    {u"/Result/Resolutions/X", RBP_XResolution, 0},
    {u"/Result/Resolutions/Y", RBP_YResolution, 0},
    {u"/Result/Format/BitsPerPixel", RBP_BitsPerPixel, -1},
};
// clang-format on

LONG ValueOf(const TextProperty &property, const std::u16string &text)
{
    for (const TextValue &entry : property.values) {
        // Empty slots have a null text, so they are skipped rather than compared. The comparison
        // is exact and case-sensitive.
        if (entry.text && text == entry.text)
            return entry.value;
    }
    // Reached for any unlisted text. For example, an unlisted Compression text sets kUnknown,
    // while an unlisted Interleave text sets 2.
    return property.other;
}

} // namespace

bool CopyMetaToRasterBlock(MSXML6StoreSTL &meta, IRasterBlockDescriptor *pDescriptor,
                           bool bFirstPiece, bool *pbDuplex)
{
    bool bComplete = true;
    std::u16string text;
    // A missing element leaves that property as it was on the descriptor and makes the result
    // false. The loop still goes on to the remaining properties.
    for (const TextProperty &property : kTextProperties) {
        if (meta.GetTextAt(property.path, text))
            pDescriptor->SetProperty(property.property, ValueOf(property, text));
        else
            bComplete = false;
    }
    // pbDuplex must be non-null. It is left untouched when ScanMode is missing, and any text other
    // than "Duplex" makes it false.
    if (meta.GetTextAt(u"/Result/Address/ScanMode", text))
        *pbDuplex = text == u"Duplex";
    else
        bComplete = false;

    // Numbers never make the result false: an absent element simply sets its default, for example
    // -1 for BytesPerLine.
    for (const NumberProperty &property : kNumberProperties)
        pDescriptor->SetProperty(property.property,
                                 meta.GetIntAt(property.path, property.defaultValue));

    const LONG lLines = meta.GetIntAt(u"/Result/Address/NumberOfLines", -1);
    // Only the first piece sets LineOffset. A later piece keeps the earlier offset and only grows
    // the line count.
    if (bFirstPiece) {
        pDescriptor->SetProperty(RBP_LineOffset, meta.GetIntAt(u"/Result/Address/LineOffset", -1));
        pDescriptor->SetProperty(RBP_NumberOfLines, lLines);
    } else {
        LONG lCurrent = 0;
        pDescriptor->GetProperty(RBP_NumberOfLines, &lCurrent);
        // The line count accumulates across pieces: a first piece of 100 lines followed by one of
        // 50 gives 150. An absent count adds -1.
        pDescriptor->SetProperty(RBP_NumberOfLines, lCurrent + lLines);
    }
    return bComplete;
}
