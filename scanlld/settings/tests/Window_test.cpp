/*
 * The translation of the current document into parameter sets: golden descriptors field by
 * field, the set assignment of several document sources, gamma and matrix tables, and a
 * failed conversion that keeps the previous sets.
 */
#include <cstring>
#include <functional>
#include <vector>

#include "tests/support/SettingsTestSupport.h"

using namespace settings_test;

namespace {

using D = WindowDescriptor::Desc;
using E = WindowDescriptor::Ext;

// One expected descriptor field: a label for failure messages, its byte offset and width inside
// the window record, and the integer it should hold.
struct Field {
    const char *name;
    size_t offset;
    size_t width;
    unsigned long long value;
};

// The offset comes from the RecordField and the width from its value type, so a BYTE field
// compares one byte and a WORD two.
template<class T> Field field(const char *name, RecordField<T> f, unsigned long long value)
{
    return {name, f.offset, sizeof(T), value};
}
// Both parts are stringized into the label, so F(D, XRes, 300) checks D::XRes against 300 and
// reports "D.XRes".
#define F(group, name, value) field(#group "." #name, group::name, value)

void expectFields(const ScanParameterSet &set, const std::vector<Field> &fields)
{
    for (const Field &f : fields) {
        // The field's bytes are copied into the low-address end of a zeroed 64-bit integer, so
        // each field of up to eight bytes is compared as a host-order integer.
        unsigned long long actual = 0;
        std::memcpy(&actual, set.window.bytes + f.offset, f.width);
        EXPECT_EQ(actual, f.value) << f.name;
    }
}

// These are XPath selectors for streams by ID. Edits to Mono1, Gray1 and Color1 are checked in set
// 1, and edits to Mono10 and Gray10 in set 2.
const std::u16string kMono1 = u"//Item[@ID=\"Mono1\"]";
const std::u16string kGray1 = u"//Item[@ID=\"Gray1\"]";
const std::u16string kColor1 = u"//Item[@ID=\"Color1\"]";
const std::u16string kGray10 = u"//Item[@ID=\"Gray10\"]";
const std::u16string kMono10 = u"//Item[@ID=\"Mono10\"]";

/* Sets stream `on` of its image source in place of `off`. */
void chooseStream(Doc &doc, const std::u16string &off, const std::u16string &on)
{
    // The old stream is cleared before the new one is set. An ASSERT here only returns from this
    // helper, so the calling test keeps running after a failure.
    ASSERT_TRUE(doc.setAttribute(off, u"IsSet", u"false"));
    ASSERT_TRUE(doc.setAttribute(on, u"IsSet", u"true"));
}

/* Makes the Enum value with this text current in the Enum below path. */
void chooseValue(Doc &doc, const std::u16string &enumPath, const std::u16string &value)
{
    // Each pass selects one Value still marked current and removes that attribute from the
    // selection, until none is left. Only the value chosen next ends up current.
    while (doc.store.SelectNode((enumPath + u"/Enum/Value[@IsCurrent]").c_str()))
        doc.store.RemoveAttribute(u"IsCurrent");
    // The value is matched by its text through the predicate .="value"; if no Value has that text,
    // the assertion fails.
    ASSERT_TRUE(
        doc.setAttribute(enumPath + u"/Enum/Value[.=\"" + value + u"\"]", u"IsCurrent", u"true"))
        << Narrow(enumPath) << " " << Narrow(value);
}

/* Appends the element given as text below the first node of path. */
void inject(Doc &doc, const std::u16string &path, const std::u16string &xml)
{
    // The fragment is parsed into its own Doc and must load before it can be cloned.
    Doc piece(xml);
    ASSERT_TRUE(piece.loaded);
    ASSERT_TRUE(doc.store.SelectNode(path.c_str()));
    // AppendClone copies the parsed piece below the node just selected.
    ASSERT_TRUE(doc.store.AppendClone(&piece.store));
    // Leaves the store's selection on the document element once the piece is in place.
    doc.store.SelectNode(u"/*");
}

// Each test gets a rig built from RealDescription and initialised in SetUp. As
// TheUnchangedDescription shows, m_Set1 and m_Set2 already hold the unedited description's
// conversion when a test body starts.
template<class T> struct WindowTest : ::testing::Test {
    Rig<T> rig {RealDescription()};

    void SetUp() override { ASSERT_TRUE(rig.init()); }

    // The tests edit this copy of the supported document, and convert sends its XML text to
    // ConvertXmlToSettings and returns that call's result.
    Doc supported() { return Doc(Take(rig.settings.GetSupported())); }
    bool convert(Doc &doc) { return rig.settings.ConvertXmlToSettings(doc.xml().c_str()); }
};

using SrWindowTest = WindowTest<CScannerSettings_SR>;
using ModelWindowTest = WindowTest<CPQMTScannerSettings>;

} // namespace

// The golden values agree with a scale of 1200 units per inch. Length 13200 at 300 dpi gives
// LineNum 13200 × 300 / 1200 = 3300. Width 10200 gives 2550 pixels, which at 1 bit each is
// PixelNum 319 bytes (2550 / 8 rounded up).
TEST_F(SrWindowTest, TheUnchangedDescription)
{
    auto &s = rig.settings;
    EXPECT_TRUE(s.m_bSecondSetValid);
    EXPECT_FALSE(s.m_bThirdSetValid);
    EXPECT_EQ(s.m_Set1.documentSourceID, u"ADF");
    EXPECT_EQ(s.m_Set2.documentSourceID, u"Flatbed");
    expectFields(s.m_Set1,
                 {
                     F(D, XRes, 300),
                     F(D, YRes, 300),
                     F(D, XStart, 100),
                     F(D, YStart, 0),
                     F(D, Width, 10200),
                     F(D, Length, 13200),
                     F(D, Brightness, 0),
                     F(D, Contrast, 0),
                     F(D, Threshold, 128),
                     F(D, ImageComp, 0),
                     F(D, BitsPerChannel, 1),
                     F(D, HalftoneNum, 0),
                     F(D, RIF, 3),
                     F(D, CompressType, 0),
                     F(D, CompressArg, 0),
                     F(D, Reserved2Byte0, 0),
                     F(D, VendorSP, 0xFF),
                     F(D, VSPLength, 24),
                     F(D, ADF, 0xF0),
                     F(D, Highlight, 255),
                     F(D, Shadow, 0),
                     F(D, PixelNum, 319),
                     F(D, LineNum, 3300),
                     F(D, RExposure, 100),
                     F(D, GExposure, 100),
                     F(D, BExposure, 100),
                     F(D, SetCapEx1, 0x80),
                     F(D, PagesPerJob, 0),
                     F(D, MFDenable, 0),
                     F(D, HiBytePixelNum, 0),
                     F(D, HiByteLineNum, 0),
                     F(E, ScanLines, 3300),
                     F(E, Options, 0),
                     F(E, CropStraighten, 0),
                     F(E, BlankPageThreshold, 0),
                 });
    // For the flatbed set only a subset is checked, including XStart 0, PagesPerJob 1, ADF byte
    // 0x70 and Reserved2Byte0 1.
    expectFields(s.m_Set2,
                 {
                     F(D, XStart, 0),
                     F(D, Width, 10200),
                     F(D, Length, 13200),
                     F(D, PagesPerJob, 1),
                     F(D, SetCapEx1, 0),
                     F(D, ADF, 0x70),
                     F(D, Reserved2Byte0, 1),
                     F(D, LineNum, 3300),
                     F(E, ScanLines, 3300),
                 });
    // The nine entries form a 3×3 matrix; indices 0, 4 and 8 are the diagonal and expect 0x400,
    // all others 0.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s.m_Set1.matrix[i], i % 4 == 0 ? 0x400 : 0);
    /* identity tables, clipped above the ADF's white level 235; the flatbed's is 255 */
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            // Each channel's table starts 512 bytes after the previous one, and only its first 256
            // bytes are compared.
            ASSERT_EQ(s.m_Set1.gamma[c * 512 + i], i <= 235 ? i : 255) << c << " " << i;
            ASSERT_EQ(s.m_Set2.gamma[c * 512 + i], i);
        }
    EXPECT_EQ(s.m_Set1.overscanLeading, 0u);
}

TEST_F(SrWindowTest, SelectionOfTheAccessors)
{
    auto &s = rig.settings;
    EXPECT_EQ(s.GetWindowDescription(), s.m_Set1.window.bytes);
    EXPECT_EQ(s.GetDocumentSourceID(), u"ADF");
    s.m_bSecondSetSelected = true;
    EXPECT_EQ(s.GetWindowDescription(), s.m_Set2.window.bytes);
    EXPECT_EQ(s.GetDocumentSourceID(), u"Flatbed");
    EXPECT_EQ(s.GetMartix(), s.m_Set2.matrix);
    // With both flags set, the third set wins for the window and the gamma tables. GetMartix has
    // no third-set form, so it still returns set 2's matrix.
    s.m_bThirdSetSelected = true;
    EXPECT_EQ(s.GetWindowDescription(), s.m_Set3.window.bytes);
    BYTE *red;
    s.GetGammaTable(&red, nullptr, nullptr, nullptr);
    EXPECT_EQ(red, s.m_Set3.gamma);
    EXPECT_EQ(s.GetMartix(), s.m_Set2.matrix); /* no third-set form */
    // UpdateCurrent clears both selection flags, which returns the accessors to set 1.
    ASSERT_TRUE(s.UpdateCurrent());
    EXPECT_FALSE(s.m_bSecondSetSelected);
    EXPECT_FALSE(s.m_bThirdSetSelected);
}

TEST_F(SrWindowTest, StreamAndSourceVariants)
{
    struct Case {
        const char *name;
        std::function<void(Doc &)> edit;
        bool flatbed; /* which set to check */
        std::vector<Field> fields;
    };
    // Worked numbers: colour PixelNum 7650 is 3 × 2550. At 600 dpi, LineNum is 6600 and PixelNum
    // 638 = 5100 / 8 rounded up. Vertical overscan lengthens the ADF window to 14400, giving
    // LineNum 3600 = 14400 × 300 / 1200, and zeroes ScanLines. Horizontal overscan gives XStart 0
    // and Width 10399.
    const Case cases[] = {
        {"gray JPEG ratio 80",
         [](Doc &d) { chooseStream(d, kMono1, kGray1); },
         false,
         {F(D, ImageComp, 2), F(D, BitsPerChannel, 8), F(D, HalftoneNum, 127),
          F(D, CompressType, 2), F(D, CompressArg, 4), F(D, JPEGQuality, 75), F(D, PixelNum, 2550),
          F(D, ADF, 0xF0), F(D, LineNum, 3304)}},
        {"gray JPEG ratio 0",
         [](Doc &d) {
             chooseStream(d, kMono1, kGray1);
             // Ratios 0 and 100 bound the mapping at JPEGQuality 24 and 92, against 75 in the
             // first case.
             d.set(kGray1 + u"//CompressionRatio/Range/Value", u"0");
         },
         false,
         {F(D, JPEGQuality, 24)}},
        {"gray JPEG ratio 100",
         [](Doc &d) {
             chooseStream(d, kMono1, kGray1);
             d.set(kGray1 + u"//CompressionRatio/Range/Value", u"100");
         },
         false,
         {F(D, JPEGQuality, 92)}},
        {"gray without JPEG",
         [](Doc &d) {
             chooseStream(d, kMono1, kGray1);
             // With JPEG off, CompressType, JPEGQuality and Reserved2Byte0 drop to 0. LineNum
             // returns to 3300 from the JPEG case's 3304, the next multiple of 8.
             chooseValue(d, kGray1 + u"//JPEGTransfer", u"Off");
         },
         false,
         {F(D, CompressType, 0), F(D, JPEGQuality, 0), F(D, Reserved2Byte0, 0),
          F(D, LineNum, 3300)}},
        {"colour with sub-sampling 2",
         [](Doc &d) { chooseStream(d, kMono1, kColor1); },
         false,
         {F(D, ImageComp, 5), F(D, CompressType, 2), F(D, CompressArg, 2), F(D, PixelNum, 7650),
          F(D, ADF, 0xE0), F(D, JPEGQuality, 75)}},
        {"colour with sub-sampling 1",
         [](Doc &d) {
             chooseStream(d, kMono1, kColor1);
             // Sub-sampling 2 gives CompressArg 2 and sub-sampling 1 gives 3, while gray JPEG uses
             // 4.
             chooseValue(d, kColor1 + u"//CompressionSubSamping", u"1");
         },
         false,
         {F(D, CompressArg, 3)}},
        {"flatbed gray without JPEG pads",
         [](Doc &d) {
             chooseStream(d, kMono10, kGray10);
             // On the flatbed, Reserved2Byte0 is 1 without JPEG and 0 with it, and JPEG uses
             // CompressType 3 instead of the ADF's 2.
             chooseValue(d, kGray10 + u"//JPEGTransfer", u"Off");
         },
         true,
         {F(D, CompressType, 0), F(D, Reserved2Byte0, 1)}},
        {"flatbed gray JPEG without length detection",
         [](Doc &d) { chooseStream(d, kMono10, kGray10); },
         true,
         {F(D, CompressType, 3), F(D, Reserved2Byte0, 0)}},
        {"ADF without length detection",
         [](Doc &d) { chooseValue(d, u"//Item[@ID=\"ADF\"]/LengthDetection", u"Off"); },
         false,
         {F(D, Reserved2Byte0, 1), F(E, ScanLines, 3300)}},
        {"duplex",
         [](Doc &d) {
             // Adding the back side and its stream gives SetCapEx1 0x90 and doubles LineNum to
             // 6600, while Length stays 13200. The back side alone gives 0x88 and 3300.
             d.setAttribute(u"//Item[@ID=\"Back1\"]", u"IsSet", u"true");
             d.setAttribute(u"//Item[@ID=\"Mono2\"]", u"IsSet", u"true");
         },
         false,
         {F(D, SetCapEx1, 0x90), F(D, LineNum, 6600), F(D, Length, 13200)}},
        {"back side only",
         [](Doc &d) {
             d.setAttribute(u"//Item[@ID=\"Front1\"]", u"IsSet", u"false");
             d.setAttribute(u"//Item[@ID=\"Back1\"]", u"IsSet", u"true");
             d.setAttribute(u"//Item[@ID=\"Mono2\"]", u"IsSet", u"true");
         },
         false,
         {F(D, SetCapEx1, 0x88), F(D, LineNum, 3300)}},
        {"single-sheet mode",
         [](Doc &d) { chooseValue(d, u"//Item[@ID=\"ADF\"]/OperatingModes", u"Single"); },
         false,
         {F(D, SetCapEx1, 0x00), F(D, PagesPerJob, 1)}},
        {"threshold 0 becomes 1",
         [](Doc &d) { d.set(kMono1 + u"//Threshold/Range/Value", u"0"); },
         false,
         {F(D, Threshold, 1)}},
        {"inverted mono",
         [](Doc &d) {
             // The supported Invert has no On value, so one is injected before it can be chosen.
             // RIF then goes from 3 to 0x83.
             inject(d, kMono1 + u"//Invert/Enum", u"<Value>On</Value>");
             chooseValue(d, kMono1 + u"//Invert", u"On");
         },
         false,
         {F(D, RIF, 0x83)}},
        {"red dropout",
         [](Doc &d) {
             // Red is injected into Filters the same way, and the ADF byte becomes 0xC8 rather
             // than 0xF0.
             inject(d, kMono1 + u"//Filters/Enum", u"<Value>Red</Value>");
             chooseValue(d, kMono1 + u"//Filters", u"Red");
         },
         false,
         {F(D, ADF, 0xC8)}},
        {"600 dpi",
         [](Doc &d) { chooseValue(d, kMono1 + u"/Resolutions", u"600"); },
         false,
         {F(D, XRes, 600), F(D, YRes, 600), F(D, LineNum, 6600), F(D, PixelNum, 638),
          F(E, ScanLines, 6600), F(D, Length, 13200)}},
        {"horizontal overscan",
         [](Doc &d) { d.setAttribute(kMono1 + u"/Frame/Width", u"OverScan", u"On"); },
         false,
         {F(D, XStart, 0), F(D, Width, 10399), F(D, Length, 13200), F(E, ScanLines, 3300)}},
        {"vertical overscan",
         [](Doc &d) { d.setAttribute(kMono1 + u"/Frame/Top", u"OverScan", u"On"); },
         false,
         {F(D, XStart, 100), F(D, Length, 14400), F(E, ScanLines, 0), F(D, LineNum, 3600)}},
        {"flatbed vertical overscan",
         [](Doc &d) { d.setAttribute(kMono10 + u"/Frame/Length", u"OverScan", u"Auto"); },
         true,
         {F(D, YStart, 0), F(D, XStart, 0), F(D, Width, 10399), F(D, Length, 13800),
          F(E, ScanLines, 0), F(D, Reserved2Byte0, 0)}},
    };
    // Every case starts from a fresh supported() document, so one case's edits never reach the
    // next. A failed conversion stops the loop through ASSERT.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc = supported();
        c.edit(doc);
        ASSERT_TRUE(convert(doc));
        expectFields(c.flatbed ? rig.settings.m_Set2 : rig.settings.m_Set1, c.fields);
    }
}

TEST_F(SrWindowTest, OptionalElementsOfOtherModels)
{
    const std::u16string adf = u"//Item[@ID=\"ADF\"]";
    const std::u16string front = u"//Item[@ID=\"Front1\"]";
    // The Enum holds a single Value already marked current, so injecting the element both adds the
    // option and chooses it.
    auto onOff = [](const char16_t *name, const char16_t *value) {
        return std::u16string(u"<") + name + u"><Enum><Value IsCurrent=\"true\">" + value
            + u"</Value></Enum></" + name + u">";
    };
    auto range = [](const char16_t *name, const char16_t *value) {
        return std::u16string(u"<") + name + u"><Range><Value>" + value + u"</Value></Range></"
            + name + u">";
    };
    struct Case {
        const char *name;
        std::vector<std::pair<std::u16string, std::u16string>> injections; /* below, element */
        std::vector<Field> fields;
        // Cases that give fewer initializers keep these defaults: the document converts and
        // LongLengthEnabled stays as supplied.
        bool converts = true;
        bool longLength = false; /* LongLengthEnabled On */
    };
    // The sensor template carries %s for the sensitivity and %a for the action; dfdSensor replaces
    // the first occurrence of each.
    const std::u16string dfd
        = u"<Item Name=\"Sensor\" ID=\"DFD1\" Type=\"DFD\"><Sensitivities><Range><Value>%s"
          u"</Value></Range></Sensitivities>"
        + onOff(u"IsEnabled", u"On") + onOff(u"Action", u"%a") + u"</Item>";
    auto dfdSensor = [&](const char16_t *sensitivity, const char16_t *action) {
        std::u16string text = dfd;
        text.replace(text.find(u"%s"), 2, sensitivity);
        text.replace(text.find(u"%a"), 2, action);
        return text;
    };
    const std::u16string sensors = adf + u"/Sensors/List";
    // BlankPageThreshold 50 maps to 127 (50 × 255 / 100 = 127.5 taken down), 0 rises to 1, and 200
    // is capped at 255. A discard set Off writes 0. FilterMask 3 gives SharpenStrength 51 = 3 ×
    // 17. Rotation 270 gives 3 and 45 gives 0. With LongLengthEnabled On, auto-crop and
    // double-feed fields stay 0 and Options holds 1. Sensitivity 3 fails the conversion.
    const Case cases[] = {
        {"blank pages 50",
         {{front, onOff(u"DiscardBlankPages", u"On")},
          {front, range(u"BlankPageThreshold", u"50")}},
         {F(E, BlankPageThreshold, 127)}},
        {"blank pages 0",
         {{front, onOff(u"DiscardBlankPages", u"On")}, {front, range(u"BlankPageThreshold", u"0")}},
         {F(E, BlankPageThreshold, 1)}},
        {"blank pages 200",
         {{front, onOff(u"DiscardBlankPages", u"On")},
          {front, range(u"BlankPageThreshold", u"200")}},
         {F(E, BlankPageThreshold, 255)}},
        {"blank pages kept",
         {{front, onOff(u"DiscardBlankPages", u"Off")},
          {front, range(u"BlankPageThreshold", u"50")}},
         {F(E, BlankPageThreshold, 0)}},
        {"crop and straighten",
         {{front, onOff(u"AutoCrop", u"On")}, {front, onOff(u"Straighten", u"On")}},
         {F(E, CropStraighten, 3), F(E, ScanLines, 0), F(D, XStart, 0), F(D, Width, 10399)}},
        {"crop with long length",
         {{front, onOff(u"AutoCrop", u"On")}},
         {F(E, CropStraighten, 0), F(E, Options, 1), F(D, XStart, 100)},
         true,
         true},
        {"rotation 270", {{front, onOff(u"Rotations", u"270")}}, {F(E, Rotation, 3)}},
        {"rotation 45", {{front, onOff(u"Rotations", u"45")}}, {F(E, Rotation, 0)}},
        {"sharpen",
         {{kMono1, onOff(u"ImageFilters", u"Sharpen")}, {kMono1, range(u"FilterMask", u"3")}},
         {F(E, SharpenStrength, 51), F(E, BlurStrength, 0)}},
        {"blur without mask",
         {{kMono1, onOff(u"ImageFilters", u"Blur")}},
         {F(E, BlurStrength, 17)}},
        {"feeder options",
         {{adf, onOff(u"CarrierSheetMode", u"On")},
          {adf, onOff(u"CatchPageOnExit", u"On")},
          {adf, onOff(u"StopAfterPageLength", u"On")},
          {adf, onOff(u"DoNotRewindAfterStop", u"On")},
          {adf, onOff(u"LongDocumentMode", u"On")},
          {adf, onOff(u"Paperweight", u"On")},
          {adf, onOff(u"PaperHandling", u"Fragile")}},
         {F(E, Options, 0xF0), F(D, Reserved2Byte3, 0x28), F(D, UseTrans, 0x40)}},
        {"double feed, stop and continue",
         {{sensors, dfdSensor(u"0", u"StopAndContinue")}},
         {F(D, MFDlevel, 128), F(D, MFDenable, 0x18), F(D, SetCapEx1, 0x80)}},
        {"double feed, other action",
         {{sensors, dfdSensor(u"2", u"Beep")}},
         {F(D, MFDlevel, 127), F(D, MFDenable, 0x10), F(D, SetCapEx1, 0xC0)}},
        {"double feed with long length",
         {{sensors, dfdSensor(u"1", u"Stop")}},
         {F(D, MFDlevel, 0), F(D, MFDenable, 0x00), F(E, Options, 1)},
         true,
         true},
        {"double feed sensitivity 3", {{sensors, dfdSensor(u"3", u"Stop")}}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc = supported();
        // Injections run in listed order, before the LongLengthEnabled choice and the conversion.
        for (const auto &[below, element] : c.injections)
            inject(doc, below, element);
        if (c.longLength)
            chooseValue(doc, adf + u"/LongLengthEnabled", u"On");
        // Cases expected not to convert only check that the call returns false; no field is read.
        ASSERT_EQ(convert(doc), c.converts);
        if (c.converts)
            expectFields(rig.settings.m_Set1, c.fields);
    }
}

TEST_F(SrWindowTest, BitDepthReductions)
{
    struct Case {
        const char16_t *value;
        bool converts;
        int imageComp, halftone;
    } cases[] = {
        {u"Threshold", true, 0, 0},   {u"ErrorDiffusion", true, 1, 8}, {u"Halftone3", true, 1, 3},
        {u"Halftone7", true, 1, 7},   {u"Halftone8", false, 0, 0},     {u"Halftone9", false, 0, 0},
        {u"Halftone-1", false, 0, 0}, {u"Dither", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.value));
        Doc doc = supported();
        ASSERT_TRUE(doc.set(kMono1 + u"//BitDepthReductions/Enum/Value", c.value));
        ASSERT_EQ(convert(doc), c.converts);
        if (c.converts)
            expectFields(rig.settings.m_Set1,
                         {F(D, ImageComp, c.imageComp), F(D, HalftoneNum, c.halftone)});
    }
}

TEST_F(SrWindowTest, EngineGeometryAndGranules)
{
    // ADF width 2400 gives Width 9600 = 2400 × 4 and PixelNum 300 = 9600 × 300 / 1200 / 8. Width 0
    // zeroes both fields. With a line-art granule of 8, the classic protocol widens Width to 10208
    // = 319 × 8 × 4, whole PixelNum bytes, while the new protocol keeps 10200.
    struct Case {
        const char *name;
        std::function<void(SorrelInq &)> inquiry;
        bool newProtocol;
        std::vector<Field> fields;
    } cases[] = {
        {"no ADF width",
         [](SorrelInq &q) { q.set(SorrelInq::ADFMaxWidth, WORD {0}); },
         true,
         {F(D, XStart, 0), F(D, Width, 0), F(D, PixelNum, 0)}},
        {"ADF width 2400",
         [](SorrelInq &q) { q.set(SorrelInq::ADFMaxWidth, WORD {2400}); },
         true,
         {F(D, XStart, 0), F(D, Width, 9600), F(D, PixelNum, 300)}},
        {"line-art granule 8",
         [](SorrelInq &q) { q.set(SorrelInq::LineartPixelBound, BYTE {8}); },
         true,
         {F(D, PixelNum, 319), F(D, Width, 10200)}},
        {"line-art granule 8, classic protocol",
         [](SorrelInq &q) { q.set(SorrelInq::LineartPixelBound, BYTE {8}); },
         false,
         {F(D, PixelNum, 319), F(D, Width, 10208)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts from TestInquiry and installs its copy in g_InquiryCopy before
        // building the document, so an earlier case's edit does not carry over.
        SorrelInq inquiry = TestInquiry();
        c.inquiry(inquiry);
        g_InquiryCopy = inquiry;
        rig.host.newProtocol = c.newProtocol;
        Doc doc = supported();
        ASSERT_TRUE(convert(doc));
        expectFields(rig.settings.m_Set1, c.fields);
    }
}

TEST_F(SrWindowTest, OverscanMaximumWidth)
{
    // With left overscan on, a maximum width of 2700 gives XStart 0 and Width 10800 = 2700 × 4.
    g_InquiryCopy.set(kInquiryOverscanMaxWidth, WORD {2700});
    Doc doc = supported();
    doc.setAttribute(kMono1 + u"/Frame/Left", u"OverScan", u"On");
    ASSERT_TRUE(convert(doc));
    expectFields(rig.settings.m_Set1, {F(D, XStart, 0), F(D, Width, 10800)});
}

TEST_F(SrWindowTest, ToneCurvesPerChannel)
{
    Doc doc = supported();
    chooseStream(doc, kMono1, kColor1);
    // The red table's brightness is 162: the main 150 plus Red's offset 140 − 128 = 12. Green
    // keeps the main brightness with gamma 2.0, and blue takes contrast 100.
    doc.set(kColor1 + u"//Brightness[@DependsOnValue='Main']/Range/Value", u"150");
    doc.set(kColor1 + u"//Brightness[@DependsOnValue='Red']/Range/Value", u"140");
    doc.set(kColor1 + u"//Contrast[@DependsOnValue='Blue']/Range/Value", u"100");
    doc.set(kColor1 + u"//GammaCorrection[@DependsOnValue='Green']/Range/Value", u"2.0");
    doc.set(kColor1 + u"//BlackLevel/Range/Value", u"20");
    ASSERT_TRUE(convert(doc));
    const BYTE *gamma = rig.settings.m_Set1.gamma;
    auto expected = [](int x, int b, int k, double g) {
        int y = CZBRScannerSettingsBase::CalcToneCurve(x, b, k, g);
        // Values below the black level 20 become 0 and values above the white level 235 become
        // 255.
        return y < 20 ? 0 : y > 235 ? 255 : y;
    };
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(gamma[x], expected(x, 162, 128, 1.0)) << x;
        ASSERT_EQ(gamma[512 + x], expected(x, 150, 128, 2.0)) << x;
        ASSERT_EQ(gamma[1024 + x], expected(x, 150, 100, 1.0)) << x;
    }
    // Brightness is carried by the tables, so the window's own Brightness stays 0.
    EXPECT_EQ(rig.settings.m_Set1.window.get(D::Brightness), 0);
}

TEST_F(SrWindowTest, SixteenBitTablesKeepTheirHighBytes)
{
    // Shading table type 0 gives two-byte entries, a low-address 0 followed by the curve value,
    // and GetGammaTable reports a size of 512.
    g_InquiryCopy.set(SorrelInq::ASICShadingTableType, BYTE {0x00});
    Doc doc = supported();
    doc.set(kMono1 + u"//Brightness/Range/Value", u"200");
    ASSERT_TRUE(convert(doc));
    const BYTE *gamma = rig.settings.m_Set1.gamma;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(gamma[2 * i], 0) << i;
        int y = CZBRScannerSettingsBase::CalcToneCurve(i, 200, 128, 1.0);
        ASSERT_EQ(gamma[2 * i + 1], y > 235 ? 255 : y) << i;
    }
    WORD size = 0;
    // Only the size output is asked for here.
    rig.settings.GetGammaTable(nullptr, nullptr, nullptr, &size);
    EXPECT_EQ(size, 512);
}

TEST_F(SrWindowTest, AFailedSetKeepsThePreviousSets)
{
    // Copies taken before a conversion that must fail, for comparison afterwards.
    ScanParameterSet set1 = rig.settings.m_Set1;
    ScanParameterSet set2 = rig.settings.m_Set2;
    rig.settings.m_bSecondSetSelected = true;
    Doc doc = supported();
    doc.set(kMono1 + u"//Brightness/Range/Value", u"200");
    // Without Invert the flatbed stream cannot convert, while set 1 alone would, with Brightness
    // 200. Afterwards set 1's gamma, set 2's window, its validity and its selection flag must all
    // be unchanged.
    ASSERT_TRUE(doc.remove(kMono10 + u"//Invert")); /* set 2 cannot convert */
    EXPECT_FALSE(convert(doc));
    EXPECT_TRUE(rig.settings.m_bSecondSetValid);
    EXPECT_TRUE(rig.settings.m_bSecondSetSelected);
    EXPECT_EQ(std::memcmp(set1.gamma, rig.settings.m_Set1.gamma, kGammaAreaSize), 0);
    // Only the first 115 bytes of the window are compared.
    EXPECT_EQ(std::memcmp(set2.window.bytes, rig.settings.m_Set2.window.bytes, 115), 0);

    /* a document with one source leaves set 2 invalid */
    Doc single = supported();
    // With only the ADF source set, set 2 becomes invalid and its selection flag is cleared.
    ASSERT_TRUE(single.setAttribute(u"//Item[@ID=\"Flatbed\"]", u"IsSet", u"false"));
    ASSERT_TRUE(convert(single));
    EXPECT_FALSE(rig.settings.m_bSecondSetValid);
    EXPECT_FALSE(rig.settings.m_bSecondSetSelected);
}

TEST_F(SrWindowTest, MissingNodesFailTheConversion)
{
    // Each path is removed on its own from a fresh document, and each removal alone must fail the
    // conversion.
    const std::u16string removals[] = {
        u"//Item[@ID=\"ADF\"]/OperatingModes",
        kMono1 + u"/Frame",
        kMono1 + u"/Frame/Left",
        kMono1 + u"/Resolutions",
        kMono1 + u"//Gamma",
        kMono1 + u"//TwelveBitMatrix",
        kMono1 + u"//Filters",
        kMono1 + u"//Highlight",
        kMono1 + u"//Exposure/Green",
        kMono1 + u"//Threshold",
        kMono1 + u"//BitDepthReductions",
        kMono1 + u"//Contrast",
    };
    for (const std::u16string &path : removals) {
        SCOPED_TRACE(Narrow(path));
        Doc doc = supported();
        ASSERT_TRUE(doc.remove(path));
        EXPECT_FALSE(convert(doc));
    }
    // A source with no stream set, a document with no source set, truncated XML and a null pointer
    // also fail.
    Doc noStream = supported();
    noStream.setAttribute(kMono1, u"IsSet", u"false");
    EXPECT_FALSE(convert(noStream));
    Doc noSource = supported();
    noSource.setAttribute(u"//Item[@ID=\"ADF\"]", u"IsSet", u"false");
    noSource.setAttribute(u"//Item[@ID=\"Flatbed\"]", u"IsSet", u"false");
    EXPECT_FALSE(convert(noSource));
    EXPECT_FALSE(rig.settings.ConvertXmlToSettings(u"<Scanner"));
    EXPECT_FALSE(rig.settings.ConvertXmlToSettings(nullptr));
}

namespace {

/* A document source that converts, with one front side and one black-and-white stream. */
std::u16string minimalSource(const std::u16string &id, const std::u16string &type)
{
    auto current = [](const char16_t *name, const char16_t *value) {
        return std::u16string(u"<") + name + u"><Enum><Value IsCurrent=\"true\">" + value
            + u"</Value></Enum></" + name + u">";
    };
    auto range = [](const char16_t *name, const char16_t *value) {
        return std::u16string(u"<") + name + u"><Range><Value>" + value + u"</Value></Range></"
            + name + u">";
    };
    std::u16string gamma;
    // Produces 256 tokens from 0x00 to 0xFF, separated by spaces, with the first token lacking its
    // leading space. token holds " 0xFF" plus the terminator.
    for (int i = 0; i < 256; ++i) {
        char token[8];
        snprintf(token, sizeof token, "%s0x%02X", i ? " " : "", i);
        gamma += std::u16string(token, token + strlen(token));
    }
    // The source ID also prefixes the image source (ID plus "F") and the stream (ID plus "M"),
    // keeping IDs unique across sources.
    return u"<Item Name=\"DocumentSource\" ID=\"" + id + u"\" Type=\"" + type
        + u"\" IsSet=\"true\">" + current(u"OperatingModes", u"Single")
        + u"<ImageSources><List><Item Name=\"ImageSource\" ID=\"" + id
        + u"F\" Type=\"Front\" IsSet=\"true\"><Streams><List><Item Name=\"Stream\" ID=\"" + id
        + u"M\" Type=\"Mono\" BitDepth=\"1\" IsSet=\"true\"><Frame><Top>0</Top><Left>0</Left>"
          u"<Width>8500</Width><Length>11000</Length></Frame>"
        + current(u"Resolutions", u"300") + u"<ImageQuality><Matrix><TwelveBitMatrix>"
        + u"0x400 0x000 0x000 0x000 0x400 0x000 0x000 0x000 0x400</TwelveBitMatrix></Matrix>"
          u"<Gamma><EightBit><Gray>"
        + gamma + u"</Gray></EightBit></Gamma>" + current(u"Invert", u"Off")
        + range(u"Brightness", u"128") + range(u"Contrast", u"128")
        + range(u"GammaCorrection", u"1.0") + current(u"Filters", u"None") + u"<Exposure>"
        + range(u"Red", u"100") + range(u"Green", u"100") + range(u"Blue", u"100") + u"</Exposure>"
        + range(u"Highlight", u"255") + range(u"Shadow", u"0") + range(u"Threshold", u"128")
        + current(u"BitDepthReductions", u"Threshold")
        + u"</ImageQuality></Item></List></Streams></Item></List></ImageSources></Item>";
}

} // namespace

TEST_F(SrWindowTest, SourcesAreAssignedToSets)
{
    struct Source {
        const char16_t *id, *type;
    };
    struct Case {
        std::vector<Source> sources;
        std::vector<std::u16string> sets;
    } cases[] = {
        {{{u"A", u"ADF"}}, {u"A"}},
        {{{u"A", u"ADF"}, {u"B", u"Feeder"}}, {u"B", u"A"}},
        {{{u"A", u"ADF"}, {u"B", u"Flatbed"}}, {u"A", u"B"}},
        {{{u"A", u"X"}, {u"RearTray", u"Feeder"}, {u"C", u"Feeder"}}, {u"C", u"RearTray", u"A"}},
        {{{u"A", u"X"}, {u"B", u"Feeder"}, {u"C", u"Feeder"}}, {u"B", u"C", u"A"}},
        {{{u"A", u"X"}, {u"B", u"Y"}, {u"RearTray", u"Feeder"}}, {u"A", u"RearTray", u"B"}},
        {{{u"A", u"X"}, {u"B", u"Y"}, {u"C", u"Feeder"}}, {u"C", u"A", u"B"}},
        {{{u"A", u"X"}, {u"RearTray", u"Y"}, {u"C", u"Z"}}, {u"A", u"RearTray", u"C"}},
        {{{u"A", u"X"}, {u"B", u"Y"}, {u"C", u"Z"}}, {u"B", u"A", u"C"}},
    };
    for (const Case &c : cases) {
        std::u16string text = u"<Scanner><DocumentSources><List>";
        for (const Source &s : c.sources)
            text += minimalSource(s.id, s.type);
        text += u"</List></DocumentSources></Scanner>";
        // The label joins the first expected ID with the source count.
        SCOPED_TRACE(Narrow(c.sets[0]) + " " + std::to_string(c.sources.size()));
        ASSERT_TRUE(rig.settings.ConvertXmlToSettings(text.c_str()));
        const ScanParameterSet *sets[3]
            = {&rig.settings.m_Set1, &rig.settings.m_Set2, &rig.settings.m_Set3};
        for (size_t i = 0; i < c.sets.size(); ++i)
            EXPECT_EQ(Narrow(sets[i]->documentSourceID), Narrow(c.sets[i])) << i;
        // The validity flags follow the number of sources.
        EXPECT_EQ(rig.settings.m_bSecondSetValid, c.sets.size() > 1);
        EXPECT_EQ(rig.settings.m_bThirdSetValid, c.sets.size() > 2);
    }
}

TEST_F(ModelWindowTest, BlackAndWhiteBecomesGrayJpeg)
{
    auto &s = rig.settings;
    // With multiples of 32, LineNum becomes 3328 = 104 × 32, the first multiple not below 3300,
    // and Length 13312 = 3328 × 4. The black-and-white ADF stream is written as 8-bit gray JPEG at
    // quality 91, equal to m_byJpegQualityMax, and the flatbed set uses CompressType 3.
    s.m_nSimplexLineMultiple = 32;
    s.m_nDuplexLineMultiple = 32;
    ASSERT_TRUE(s.UpdateCurrent());
    EXPECT_EQ(s.m_byJpegQualityMax, 91);
    expectFields(s.m_Set1,
                 {
                     F(D, ImageComp, 2),
                     F(D, BitsPerChannel, 8),
                     F(D, CompressType, 2),
                     F(D, CompressArg, 4),
                     F(D, JPEGQuality, 91),
                     F(D, PixelNum, 2550),
                     F(D, HiBytePixelNum, 0),
                     F(D, Reserved2Byte0, 0),
                     F(D, LineNum, 3328),
                     F(D, Length, 13312),
                     F(D, Width, 10200),
                 });
    expectFields(s.m_Set2, {F(D, ImageComp, 2), F(D, CompressType, 3), F(D, Reserved2Byte0, 0)});

    Doc gray = supported();
    chooseStream(gray, kMono1, kGray1);
    ASSERT_TRUE(convert(gray));
    // A gray stream chosen in the document gets quality 74 rather than the maximum.
    expectFields(s.m_Set1, {F(D, JPEGQuality, 74), F(D, CompressType, 2)});
}

TEST_F(ModelWindowTest, LongUncompressedWindowsBecomeJpeg)
{
    struct Case {
        const char *name;
        const char16_t *length;
        const std::u16string *stream;
        std::vector<Field> fields;
    } cases[] = {
        {"gray 15000",
         u"15000",
         &kGray1,
         {F(D, CompressType, 2), F(D, CompressArg, 4), F(D, JPEGQuality, 91)}},
        {"gray 14000", u"14000", &kGray1, {F(D, CompressType, 0), F(D, JPEGQuality, 0)}},
        {"colour 15000", u"15000", &kColor1, {F(D, CompressType, 2), F(D, CompressArg, 3)}},
    };
    // Uncompressed gray at length 15000 is written as JPEG at quality 91, while 14000 stays
    // uncompressed. Colour at 15000 takes CompressArg 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc = supported();
        chooseStream(doc, kMono1, *c.stream);
        chooseValue(doc, *c.stream + u"//JPEGTransfer", u"Off");
        doc.set(*c.stream + u"/Frame/Length", c.length);
        ASSERT_TRUE(convert(doc));
        expectFields(rig.settings.m_Set1, c.fields);
    }
    /* error diffusion stays black-and-white */
    Doc diffusion = supported();
    // Error diffusion keeps ImageComp 1 at 1 bit per channel without compression.
    diffusion.set(kMono1 + u"//BitDepthReductions/Enum/Value", u"ErrorDiffusion");
    ASSERT_TRUE(convert(diffusion));
    expectFields(rig.settings.m_Set1,
                 {F(D, ImageComp, 1), F(D, BitsPerChannel, 1), F(D, CompressType, 0)});
}
