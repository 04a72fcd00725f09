/*
 * The Result document of a piece: the per-side form for raw and JPEG pieces, simplex and
 * duplex, the multifeed code on a side's last piece, blank pages, the side of a first duplex
 * page, crops, the interleaved form, the failures of a current document that lacks what the
 * document needs and of a template that lacks an element, the job's cache giving the
 * documents a fresh load gives, and every kind of piece giving, byte for byte, the document
 * the driver has always written.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"
#include "platform/text/wformat.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/device/ScannerIds.h"
#include "scanlld/driver/tests/strings/StringsTestSupport.h"
#include "scanlld/settings/CPQMTScannerSettings.h"
#include "scanlld/settings/SettingsXml.h"

namespace scanlld::test {
namespace {

using Desc = WindowDescriptor::Desc;
using Ext = WindowDescriptor::Ext;

// ORed with 0x80 into SetCapEx1 for duplex windows.
constexpr BYTE kBothSides = 0x10;

/* A window of 3300 lines per side at 300 dpi from the feeder. */
WindowDescriptor window(bool duplex, BYTE compressType = 0)
{
    // A gray (ImageComp 2) feeder window at 300 x 300 dpi. A duplex window asks for 6600 lines,
    // twice the 3300 of one side, yet EstimateLength is 3300 in both the simplex and the duplex
    // tests.
    WindowDescriptor desc;
    desc.set(Desc::XRes, WORD(300));
    desc.set(Desc::YRes, WORD(300));
    desc.set(Desc::ADF, BYTE(0xF0));
    desc.set(Desc::ImageComp, BYTE(2));
    desc.set(Desc::CompressType, compressType);
    // Without compression type, CompressType 0 makes raw pieces. The tests pass 1 or 3 for JPEG
    // pieces.
    desc.set(Desc::LineNum, WORD(duplex ? 6600 : 3300));
    desc.set(Desc::SetCapEx1, BYTE(duplex ? 0x80 | kBothSides : 0x80));
    return desc;
}

/* What GenerateMetaData is called with besides the window. */
struct Call {
    // lines and bytes describe the piece; end marks a side's last piece; senseWidth and
    // senseLength are the sizes the engine reports, which cropped and JPEG ends take.
    DWORD lines = 64;
    DWORD bytes = 0;
    bool end = false;
    std::u16string source = u"ADF";
    DWORD senseWidth = 0;
    DWORD senseLength = 0;
    bool blank = false;
};

/* A Result document read back. */
struct Result {
    // ok is GenerateMetaData's result. xml is the text it returned, and store holds that text
    // parsed. at gives "<missing>" for an absent path, so a failed comparison still shows a
    // readable value.
    bool ok = false;
    std::u16string xml;
    std::unique_ptr<MSXML6StoreBSTR> store = std::make_unique<MSXML6StoreBSTR>();

    bool has(const std::u16string &path) { return settings::HasNode(*store, path); }
    std::string at(const std::u16string &path)
    {
        std::u16string text;
        return settings::TextAt(*store, path, text) ? platform::toUtf8(text) : "<missing>";
    }
};

/* A model settings object whose current document is the text given; it may also take an
 * element (a path below Result) out of the metadata document, as though the template lacked
 * it. */
class CannedSettings : public CPQMTScannerSettings
{
public:
    // current is the text GetCurrent returns; an empty one makes it return null. cut, when set, is
    // a path under /Result that GetCurrent deletes from the metadata document it is handed.
    explicit CannedSettings(std::u16string current, std::u16string cut = {})
        : m_current(std::move(current)), m_cut(std::move(cut))
    {
    }
    using CZBRScannerSettingsBase::GetCurrent;
    BSTR GetCurrent(const WCHAR *, const WCHAR *, MSXML6StoreBSTR *pMetaData) override
    {
        // The deletion happens inside the driver's own call, on the document it is filling, as
        // though the template had never had the element. Both the select and the delete must
        // succeed.
        if (!m_cut.empty() && pMetaData) {
            EXPECT_TRUE(pMetaData->SelectNode((u"/Result/" + m_cut).c_str())
                        && pMetaData->DeleteNode());
        }
        return m_current.empty()
            ? nullptr
            : SysAllocStringLen(m_current.data(), static_cast<UINT>(m_current.size()));
    }

private:
    std::u16string m_current;
    std::u16string m_cut;
};

class MetaDataTest : public ::testing::Test
{
protected:
    // Every test starts with an opened driver, page, image and job page 1, and 2550 bytes per line
    // on each side; 2550 is one 8-bit line at 300 dpi of an 8.5-inch width. Tests then set m_Job
    // fields directly before each generate.
    void SetUp() override
    {
        driver = bed.makeDriver<StringsTestLLD>();
        ASSERT_EQ(driver->OpenScanner(), 0u);
        ScanJob &job = driver->m_Job;
        job.m_ulPageNumber = 1;
        job.m_ulImageNumber = 1;
        job.m_ulJobPage = 1;
        job.setBytesPerLine(2550);
    }

    Result generate(const WindowDescriptor &desc, const Call &call)
    {
        Result result;
        // out starts as a non-null value, so the failure branch below shows that GenerateMetaData
        // itself sets it to null.
        BSTR out = reinterpret_cast<BSTR>(0x1);
        result.ok = driver->GenerateMetaData(desc, call.lines, call.bytes, call.end, &out,
                                             call.source.c_str(), call.senseWidth, call.senseLength,
                                             0, call.blank);
        platform::UniqueBstr owned(out);
        if (!result.ok) {
            EXPECT_EQ(out, nullptr);
            return result;
        }
        // The length comes from SysStringLen, so the whole BSTR is kept as the document text that
        // the digests are taken over.
        result.xml.assign(out, SysStringLen(out));
        EXPECT_TRUE(settings::LoadDocument(*result.store, out)) << platform::toUtf8(result.xml);
        return result;
    }

    /* The same piece built from freshly loaded documents. */
    Result generateUncached(const WindowDescriptor &desc, const Call &call)
    {
        // Invalidating the cache makes the driver load the settings and template documents again
        // for this piece.
        driver->m_MetaDataCache.Invalidate();
        return generate(desc, call);
    }

    /* Makes the current settings the supported document with its edits applied. */
    void setCurrent(const std::vector<std::pair<std::u16string, std::u16string>> &isSet)
    {
        BSTR supported = nullptr;
        ASSERT_EQ(driver->GetScannerSupportedString(&supported), 0u);
        MSXML6StoreBSTR doc;
        ASSERT_TRUE(settings::LoadDocument(doc, platform::UniqueBstr(supported).get()));
        for (const auto &[path, value] : isSet) {
            ASSERT_TRUE(doc.SelectNode(path.c_str())) << platform::toUtf8(path);
            ASSERT_TRUE(doc.SetAttribute(u"IsSet", value.c_str()));
        }
        std::u16string text;
        ASSERT_TRUE(settings::DocumentText(doc, text));
        platform::UniqueBstr current(SysAllocString(text.c_str()));
        DWORD result = driver->SetScannerCurrentString(current.get());
        ASSERT_TRUE(result == 0 || result == LLD_ERR_VALUE_ADJUSTED) << result;
    }

    void scanDuplex()
    {
        // Marking the feeder's Back1 image source as set makes the later pieces duplex.
        setCurrent(
            {{u"//Item[@Name=\"DocumentSource\"][@ID=\"ADF\"]//Item[@ID=\"Back1\"]", u"true"}});
    }

    // Declared before the bed and the driver, so it is made before them and destroyed after them.
    // logged() searches its records.
    std::shared_ptr<RecordingLogSink> sink = captureDriverErrors();
    DriverTestBed bed;
    std::unique_ptr<StringsTestLLD> driver;
};

TEST(ResultTemplate, IsEmbeddedWithTheScannersUsbIds)
{
    BSTR text = nullptr;
    ASSERT_TRUE(CZBRBaseLLD::GetXMLfromResources(CZBRBaseLLD::GetDriverModule(), &text,
                                                 IDR_XML_RESULT_TEMPLATE));
    MSXML6StoreBSTR store;
    ASSERT_TRUE(settings::LoadDocument(store, platform::UniqueBstr(text).get()));
    std::u16string vid, pid;
    ASSERT_TRUE(settings::TextAt(store, u"/Result/Address/USB_VID", vid));
    ASSERT_TRUE(settings::TextAt(store, u"/Result/Address/USB_PID", pid));
    // Both ids are written as four uppercase hexadecimal digits, the form the Result tests below
    // expect.
    EXPECT_EQ(vid, platform::formatWide(u"%04X", SCANNER_USB_VID));
    EXPECT_EQ(pid, platform::formatWide(u"%04X", SCANNER_USB_PID));
}

TEST_F(MetaDataTest, ThirdPieceOfASimplexRawSide)
{
    // The side's line count already includes this piece, so LineOffset is 192 - 64 = 128.
    // ByteOffset is 128 x 2550 = 326400 and NumberOfBytes is 64 x 2550 = 163200.
    driver->m_Job.m_Front.lines = 192;
    Result r = generate(window(false), {.lines = 64});
    ASSERT_TRUE(r.ok);
    // For a piece that is not the side's last, Length and ImageSize are 0. EstimateImageSize is
    // 3300 x 2550 = 8415000.
    const std::vector<std::pair<std::u16string, std::string>> expected = {
        {u"Address/Page", "1"},
        {u"Address/Side", "Front"},
        {u"Address/ScanMode", "Simplex"},
        {u"Address/OverScan", "Off"},
        {u"Address/NumberOfLines", "64"},
        {u"Address/LineOffset", "128"},
        {u"Address/ByteOffset", "326400"},
        {u"Address/NumberOfBytes", "163200"},
        {u"Address/DocumentSource", "ADF"},
        {u"Address/ImageSource", "Front1"},
        /* The model describes its black-and-white stream as the gray one. */
        {u"Address/Stream", "Gray1"},
        {u"Address/ImageFromTheStream", "1"},
        {u"Address/USB_VID", "F1A5"},
        {u"Address/USB_PID", "0D5E"},
        {u"Format/Pixels", "SingleChannel"},
        {u"Format/Compression", "None"},
        {u"Format/BytesPerLine", "2550"},
        {u"Format/BitsPerPixel", "8"},
        {u"ImageDimensions/Width", "2550"},
        {u"ImageDimensions/Length", "0"},
        {u"ImageDimensions/Left", "0"},
        {u"Resolutions/X", "300"},
        {u"EstimateLength", "3300"},
        {u"EstimateImageSize", "8415000"},
        {u"ImageSize", "0"},
        {u"GammaApplied", "0"},
        {u"ConvertToBWThreshold", "128"},
    };
    for (const auto &[path, value] : expected)
        EXPECT_EQ(r.at(path), value) << platform::toUtf8(path);
    EXPECT_FALSE(r.has(u"ErrorCode"));
    EXPECT_FALSE(r.has(u"PageWasBlank"));
}

TEST_F(MetaDataTest, LastPieceOfADuplexJpegBackSide)
{
    scanDuplex();
    // For a JPEG piece, the offsets count bytes of the stream: 50000 - 1200 = 48800 for both
    // LineOffset and ByteOffset. NumberOfLines and BytesPerLine are left out. At the end, Width
    // and Length are the engine's 850 and 1100, and ImageSize is the side's 50000 bytes.
    ScanJob &job = driver->m_Job;
    job.m_bBackSide = true;
    job.m_ulJobPage = 2;
    job.m_Back.lines = 1100;
    job.m_Back.markerSum = 4;
    job.m_Back.streamBytes = 50000;
    job.m_Back.bytes = 50000;
    /* The read path hands over the last segment's 1096 lines with the pauses' 4 added. */
    Result r = generate(
        window(true, 1),
        {.lines = 16, .bytes = 1200, .end = true, .senseWidth = 850, .senseLength = 1100});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.at(u"Address/Side"), "Back");
    EXPECT_EQ(r.at(u"Address/ScanMode"), "Duplex");
    EXPECT_EQ(r.at(u"Address/ImageSource"), "Back1");
    EXPECT_EQ(r.at(u"Address/Stream"), "Gray2");
    EXPECT_FALSE(r.has(u"Address/NumberOfLines"));
    EXPECT_FALSE(r.has(u"Format/BytesPerLine"));
    EXPECT_EQ(r.at(u"Format/Compression"), "JPG");
    EXPECT_EQ(r.at(u"ImageDimensions/Width"), "850");
    EXPECT_EQ(r.at(u"ImageDimensions/Length"), "1100");
    EXPECT_EQ(r.at(u"ImageSize"), "50000");
    EXPECT_EQ(r.at(u"Address/LineOffset"), "48800");
    EXPECT_EQ(r.at(u"Address/ByteOffset"), "48800");
    EXPECT_EQ(r.at(u"Address/NumberOfBytes"), "1200");
    EXPECT_EQ(r.at(u"EstimateLength"), "3300");
}

TEST_F(MetaDataTest, AMultifeedLetPassMarksOnlyTheSidesLastPiece)
{
    ScanJob &job = driver->m_Job;
    // A multifeed that was let pass: the code 70 is written only on the side's last piece.
    job.m_errDFDErrWait = 70;
    job.m_Front.lines = 128;
    job.m_Front.bytes = 128 * 2550;

    // The first of two pieces of 64 lines out of 128.
    Result middle = generate(window(false), {.lines = 64});
    ASSERT_TRUE(middle.ok);
    EXPECT_FALSE(middle.has(u"ErrorCode"));
    EXPECT_FALSE(middle.has(u"Description"));

    Result last = generate(window(false), {.lines = 64, .end = true});
    ASSERT_TRUE(last.ok);
    EXPECT_EQ(last.at(u"ErrorCode"), "70");
    EXPECT_EQ(last.at(u"Description"), platform::toUtf8(driver->GetLastErrorString(70)));
    EXPECT_NE(last.at(u"Description"), "");
    // At the end, Length is the side's 128 lines, and ImageSize is its 128 x 2550 = 326400 bytes.
    EXPECT_EQ(last.at(u"ImageDimensions/Length"), "128");
    EXPECT_EQ(last.at(u"ImageSize"), "326400");
}

TEST_F(MetaDataTest, TheSidesLengthAtItsEnd)
{
    struct Case {
        const char *name;
        bool padArmed;
        BYTE crop;
        DWORD senseLength;
        BYTE compressType;
        const char *length;
        const char *addLines;
    } cases[] = {
        {"raw", false, 0, 0, 0, "1000", "0"},
        {"raw, pad armed: the content lines", true, 0, 0, 0, "940", "0"},
        {"raw, cropped: the engine's length", false, 1, 980, 0, "980", "0"},
        {"JPEG with added lines", false, 0, 3000, 3, "3000", "300"},
        {"JPEG", false, 0, 3000, 1, "3000", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanJob &job = driver->m_Job;
        job.m_bPadArmed = c.padArmed;
        // The job persists between cases, and a cropped end rewrites the current side's line
        // length, so the lines and the line length are set again for every case.
        job.m_Front.lines = 1000;
        job.m_Front.contentLines = 940;
        job.setBytesPerLine(2550);
        WindowDescriptor desc = window(false, c.compressType);
        desc.set(Ext::CropStraighten, c.crop);
        Result r = generate(desc, {.lines = 40, .end = true, .senseLength = c.senseLength});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.at(u"ImageDimensions/Length"), c.length);
        EXPECT_EQ(r.at(u"ImageDimensions/AddLines"), c.addLines);
    }
}

TEST_F(MetaDataTest, TheEndOfACroppedSideTakesTheEnginesWidth)
{
    struct Case {
        BYTE imageComp;
        DWORD bytesPerLine;
    } cases[] = {{0, 107}, {1, 107}, {2, 850}, {5, 2550}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.imageComp));
        driver->m_Job.setBytesPerLine(5000);
        WindowDescriptor desc = window(false);
        desc.set(Desc::ImageComp, c.imageComp);
        desc.set(Ext::CropStraighten, BYTE(1));
        Result r = generate(desc, {.end = true, .senseWidth = 850, .senseLength = 1000});
        ASSERT_TRUE(r.ok);
        // Only the side being read takes the new length.
        EXPECT_EQ(driver->m_Job.current().bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(driver->m_Job.other().bytesPerLine, 5000u) << "the other side keeps its own";
        EXPECT_EQ(r.at(u"Format/BytesPerLine"), std::to_string(c.bytesPerLine));
    }
    /* Not at the end of the side, the line length stays. */
    driver->m_Job.setBytesPerLine(5000);
    WindowDescriptor desc = window(false);
    desc.set(Ext::CropStraighten, BYTE(1));
    ASSERT_TRUE(generate(desc, {.senseWidth = 850}).ok);
    EXPECT_EQ(driver->m_Job.current().bytesPerLine, 5000u);
}

TEST_F(MetaDataTest, TheFirstDuplexPageWithAPaperFlagShowsTheOtherSide)
{
    scanDuplex();
    struct Case {
        const char *name;
        ULONG jobPage;
        bool flag;
        bool multiSource;
        bool back;
        const char *side;
        const char *imageSource;
    } cases[] = {
        {"first page, flag, front", 1, true, false, false, "Back", "Back1"},
        {"first page, flag, back", 1, true, false, true, "Front", "Front1"},
        {"first page, no flag", 1, false, false, false, "Front", "Front1"},
        {"first page, flag, feeder and flatbed", 1, true, true, false, "Front", "Front1"},
        {"second page, flag", 2, true, false, true, "Back", "Back1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanJob &job = driver->m_Job;
        job.m_ulJobPage = c.jobPage;
        job.m_bPaperFlagB = c.flag;
        driver->m_pSettings->m_bAdfWithFlatbed = c.multiSource;
        job.m_bBackSide = c.back;
        // The side being read is given the piece's 64 lines.
        job.side(c.back).lines = 64;
        Result r = generate(window(true), {.lines = 64});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.at(u"Address/Side"), c.side);
        EXPECT_EQ(r.at(u"Address/ImageSource"), c.imageSource);
    }
}

TEST_F(MetaDataTest, ABlankPageIsMarked)
{
    driver->m_Job.m_Front.lines = 64;
    Result blank = generate(window(false), {.lines = 64, .end = true, .blank = true});
    ASSERT_TRUE(blank.ok);
    EXPECT_TRUE(blank.has(u"PageWasBlank"));
    // A blank page gets a PageWasBlank element with no text; other pages get none.
    EXPECT_EQ(blank.at(u"PageWasBlank"), "");
    Result other = generate(window(false), {.lines = 64, .end = true});
    ASSERT_TRUE(other.ok);
    EXPECT_FALSE(other.has(u"PageWasBlank"));
}

TEST_F(MetaDataTest, AnInterleavedPieceNamesBothSides)
{
    scanDuplex();
    ScanJob &job = driver->m_Job;
    job.m_bInterleaved = true;
    job.m_ulInterleaveLines = 64;
    job.m_Front.lines = 256;
    job.m_errDFDErrWait = 70;
    // Whether or not end is set, an interleaved piece writes neither the multifeed code nor the
    // blank mark, though both are armed here. LineOffset is 256 - 128 = 128.
    for (bool end : {false, true}) {
        SCOPED_TRACE(end);
        Result r = generate(window(true), {.lines = 128, .end = end, .blank = true});
        ASSERT_TRUE(r.ok);
        const std::vector<std::pair<std::u16string, std::string>> expected = {
            {u"Address/Side", "Both"},
            {u"Address/ScanMode", "Duplex"},
            {u"Address/LinesPerSide", "16"},
            {u"Address/SideOrder", "0"},
            {u"Address/LineOffset", "128"},
            {u"Address/NumberOfLines", "128"},
            {u"Address/DocumentSource", "ADF"},
            {u"Address/ImageSource", ""},
            {u"Address/Stream", ""},
            {u"Address/ImageSourceFrontSide", "Front1"},
            {u"Address/ImageSourceBackSide", "Back1"},
            {u"Address/StreamFrontSide", "Gray1"},
            /* The model swaps the black-and-white stream of the side asked for alone. */
            {u"Address/StreamBackSide", "Mono2"},
            {u"Address/ByteOffset", "0"},
            {u"Address/NumberOfBytes", "100"},
            {u"Format/BytesPerLine", "2550"},
            {u"Format/Compression", "None"},
            {u"ImageDimensions/Width", "2550"},
            {u"ImageDimensions/Length", end ? "128" : "0"},
            {u"ImageSize", "11220000"},
        };
        for (const auto &[path, value] : expected)
            EXPECT_EQ(r.at(path), value) << platform::toUtf8(path);
        EXPECT_FALSE(r.has(u"ErrorCode"));
        EXPECT_FALSE(r.has(u"PageWasBlank"));
    }
}

/* FNV-1a of a document's text. */
uint64_t Digest(const std::u16string &text)
{
    // The 64-bit FNV-1a offset basis and prime; each UTF-16 unit is XORed in whole, not byte by
    // byte.
    uint64_t digest = 0xcbf29ce484222325u;
    for (char16_t c : text) {
        digest ^= c;
        digest *= 0x100000001b3u;
    }
    return digest;
}

TEST_F(MetaDataTest, EveryKindOfPieceGivesTheDocumentItAlwaysGave)
{
    scanDuplex();
    struct Case {
        const char *name;
        WindowDescriptor desc;
        Call call;
        void (*job)(ScanJob &);
        uint64_t digest; /* of the document as the driver has always written it */
    } cases[] = {
        {"first piece of a side",
         window(false),
         {.lines = 64},
         [](ScanJob &job) { job.m_Front.lines = 64; },
         0x3006d94308a3be73u},
        {"middle piece",
         window(false),
         {.lines = 64},
         [](ScanJob &job) { job.m_Front.lines = 192; },
         0x458ec0e9f7df6b59u},
        {"end of a side",
         window(false),
         {.lines = 40, .end = true},
         [](ScanJob &job) {
             job.m_Front.lines = 1000;
             job.m_Front.bytes = 1000 * 2550;
         },
         0xfa9f39f603395286u},
        {"duplex front",
         window(true),
         {.lines = 64},
         [](ScanJob &job) { job.m_Front.lines = 128; },
         0x1b676e24ea18c8c3u},
        {"duplex back, first page with a paper flag",
         window(true),
         {.lines = 64},
         [](ScanJob &job) {
             job.m_bBackSide = true;
             job.m_bPaperFlagB = true;
             job.m_Back.lines = 64;
         },
         0x705d8d28b03a7634u},
        {"duplex back at its end",
         window(true),
         {.lines = 64, .end = true},
         [](ScanJob &job) {
             job.m_bBackSide = true;
             job.m_ulJobPage = 2;
             job.m_ulImageNumber = 3;
             job.m_Back.lines = 3300;
             job.m_Back.bytes = 3300 * 2550;
         },
         0x21f87bcf27230c1fu},
        {"JPEG header",
         window(false, 1),
         {.lines = 0, .bytes = 627},
         [](ScanJob &job) { job.m_Front.streamBytes = 627; },
         0x30023239d70b0525u},
        {"JPEG data",
         window(true, 1),
         {.lines = 0, .bytes = 4096},
         [](ScanJob &job) {
             job.m_bBackSide = true;
             job.m_Back.streamBytes = 627 + 4096;
         },
         0xc032006d0f6d148eu},
        {"JPEG end of a side",
         window(false, 3),
         {.lines = 0, .bytes = 2000, .end = true, .senseWidth = 850, .senseLength = 3000},
         [](ScanJob &job) {
             job.m_Front.streamBytes = 90000;
             job.m_Front.bytes = 90000;
         },
         0xd8895886e5900682u},
        {"blank side",
         window(true),
         {.lines = 0, .end = true, .blank = true},
         [](ScanJob &job) { job.m_bBackSide = true; },
         0xf98ceabd50bd05b5u},
        {"multifeed let pass, end of a side",
         window(false),
         {.lines = 64, .end = true},
         [](ScanJob &job) {
             job.m_errDFDErrWait = 70;
             job.m_Front.lines = 640;
             job.m_Front.bytes = 640 * 2550;
         },
         0xff56e790c1cef448u},
        {"cropped end of a side",
         window(false),
         {.lines = 16, .end = true, .senseWidth = 2000, .senseLength = 900},
         [](ScanJob &job) {
             job.m_Front.lines = 900;
             job.m_Front.bytes = 900 * 2550;
         },
         0xb4edafc28c34da42u},
        {"interleaved",
         window(true),
         {.lines = 128},
         [](ScanJob &job) {
             job.m_bInterleaved = true;
             job.m_Front.lines = 256;
         },
         0x7d82079fb222e26fu},
        {"interleaved end",
         window(true),
         {.lines = 128, .end = true},
         [](ScanJob &job) {
             job.m_bInterleaved = true;
             job.m_Front.lines = 6600;
         },
         0x147c5dd4be634e05u},
    };
    // Index 11 is "cropped end of a side". The array has to be built before its descriptor can be
    // changed, so a change in the cases' order must change this index.
    cases[11].desc.set(Ext::CropStraighten, BYTE(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh job for each case, so no side counts carry over. The duplex current settings
        // made at the start do stay for all cases.
        driver->m_Job = ScanJob();
        ScanJob &job = driver->m_Job;
        job.m_ulPageNumber = 7;
        job.m_ulImageNumber = 1;
        job.m_ulJobPage = 1;
        job.setBytesPerLine(2550);
        c.job(job);
        Result r = generate(c.desc, c.call);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(Digest(r.xml), c.digest) << platform::toUtf8(r.xml);
    }
}

TEST_F(MetaDataTest, TextsOfTheSettingsAreWrittenAsTheStoreWritesThem)
{
    // The settings texts carry escaped characters. The Result must read back unescaped, and the
    // digest fixes the form the store writes them in.
    const std::u16string pixels = u"A&amp;B&lt;C&gt;D\"E'&#13;F";
    driver->m_pSettings = std::make_unique<CannedSettings>(
        u"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"A&amp;D&lt;F\" "
        u"IsSet=\"true\"><ImageSources><List><Item Name=\"ImageSource\" ID=\"F&gt;1\" "
        u"Type=\"Front\" IsSet=\"true\"><Streams><List><Item Name=\"Stream\" ID=\"G&#13;1\" "
        u"IsSet=\"true\" BitDepth=\"8\"><Format><Pixels><Enum><Value IsCurrent=\"true\">"
        + pixels
        + u"</Value></Enum></Pixels><Interleaves><Enum><Value IsCurrent=\"true\">Line</Value>"
          u"</Enum></Interleaves><Alignments><Range><Value>1</Value></Range></Alignments>"
          u"<LineOrders><Enum><Value IsCurrent=\"true\">TopDown</Value></Enum></LineOrders>"
          u"<PixelOrders><Enum><Value IsCurrent=\"true\">LeftRight</Value></Enum></PixelOrders>"
          u"<PixelGenders><Enum><Value IsCurrent=\"true\">BlackIsZero</Value></Enum>"
          u"</PixelGenders><BitOrders><Enum><Value IsCurrent=\"true\">MSBFirst</Value></Enum>"
          u"</BitOrders></Format><Frame><Top>0</Top><Left>0</Left></Frame></Item></List>"
          u"</Streams></Item></List></ImageSources></Item></List></DocumentSources></Scanner>");
    // The canned settings are only read after the cache is cleared.
    driver->m_MetaDataCache.Invalidate();
    // The source is given unescaped, and it matches the escaped ID attribute of the canned
    // document.
    Result r = generate(window(false), {.lines = 64, .source = u"A&D<F"});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.at(u"Format/Pixels"), "A&B<C>D\"E'\rF");
    EXPECT_EQ(r.at(u"Address/DocumentSource"), "A&D<F");
    EXPECT_EQ(r.at(u"Address/ImageSource"), "F>1");
    EXPECT_EQ(Digest(r.xml), 0xcd7e949de3bdfcfbu) << platform::toUtf8(r.xml);
}

TEST_F(MetaDataTest, FailuresOfTheDocumentsAreLoggedAndLeaveNoDocument)
{
    const std::u16string stream = u"<Frame><Top>0</Top><Left>0</Left></Frame>";
    const std::u16string format
        = u"<Format><Pixels><Enum><Value IsCurrent=\"true\">SingleChannel</Value></Enum>"
          u"</Pixels><Alignments><Range><Value>1</Value></Range></Alignments>"
          u"<LineOrders><Enum><Value IsCurrent=\"true\">TopDown</Value></Enum></LineOrders>"
          u"<PixelOrders><Enum><Value IsCurrent=\"true\">LeftRight</Value></Enum></PixelOrders>"
          u"<PixelGenders><Enum><Value IsCurrent=\"true\">BlackIsZero</Value></Enum>"
          u"</PixelGenders><BitOrders><Enum><Value IsCurrent=\"true\">MSBFirst</Value></Enum>"
          u"</BitOrders></Format>";
    // Builds a current document with the feeder source ADF and image source Front1 around the
    // stream item given. item builds the set Gray1 stream item with the attributes and content
    // given.
    auto current = [](const std::u16string &streamItem) {
        return u"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" "
               u"IsSet=\"true\"><ImageSources><List><Item Name=\"ImageSource\" ID=\"Front1\" "
               u"Type=\"Front\" IsSet=\"true\"><Streams><List>"
            + streamItem + u"</List></Streams></Item></List></ImageSources></Item></List>"
            + u"</DocumentSources></Scanner>";
    };
    auto item = [](const std::u16string &attributes, const std::u16string &content) {
        return u"<Item Name=\"Stream\" ID=\"Gray1\" IsSet=\"true\"" + attributes + u">" + content
            + u"</Item>";
    };
    const std::u16string prefix = u"GenerateMetaData failed because ";
    struct Case {
        const char *name;
        std::u16string current;
        std::u16string source;
        std::u16string text;
    } cases[] = {
        {"the complete document", current(item(u" BitDepth=\"8\"", format + stream)), u"ADF", u""},
        {"no current document", u"", u"ADF", prefix + u"GetCurrent() failed"},
        {"an unparsable current document", u"<Scanner>", u"ADF",
         prefix + u"ParseXML(strCurrenSet) failed"},
        {"no item for the source ID", current(item(u" BitDepth=\"8\"", format + stream)),
         u"Flatbed",
         prefix + u"SetContext(//Item[@Name=\"DocumentSource\"][@ID=\"Flatbed\"]) failed"},
        {"a source ID that would change the path",
         current(item(u" BitDepth=\"8\"", format + stream)), u"X\"]|//*[@ID=\"ADF",
         prefix
             + u"SetContext(//Item[@Name=\"DocumentSource\"][@ID=\"X\"]|//*[@ID=\"ADF\"]) failed"},
        {"no set stream", current(u""), u"ADF",
         prefix + u"SetContext(.//Item[@Name=\"Stream\"][@IsSet=\"true\"]) failed"},
        {"no Format", current(item(u" BitDepth=\"8\"", stream)), u"ADF",
         prefix + u"SetContext(Format) failed"},
        {"bit depth 0", current(item(u" BitDepth=\"0\"", format + stream)), u"ADF",
         prefix + u"GetAttributeInt(kBITDEPTH) failed"},
        {"no bit depth", current(item(u"", format + stream)), u"ADF",
         prefix + u"GetAttributeInt(kBITDEPTH) failed"},
        {"no frame", current(item(u" BitDepth=\"8\"", format)), u"ADF",
         prefix + u"GetInt(Frame/Left) failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case swaps in its own settings and clears the cache and the log, so one case's
        // failure cannot show in the next.
        driver->m_pSettings = std::make_unique<CannedSettings>(c.current);
        driver->m_MetaDataCache.Invalidate();
        sink->clear();
        Result r = generate(window(false), {.lines = 64, .source = c.source});
        EXPECT_EQ(r.ok, c.text.empty());
        if (!c.text.empty()) {
            EXPECT_TRUE(logged(*sink, c.text));
        }
    }
}

/* A piece that writes an element the template lacks fails with the text of that write; where
 * the write's failure does not count, or the piece does not write it, the document comes
 * without the element. */
TEST_F(MetaDataTest, AnElementTheTemplateLacksFailsThePieceWithTheTextOfItsWrite)
{
    scanDuplex();
    // Only receives the metadata argument. The current text is taken once from the duplex settings
    // and handed to each case's canned settings.
    MSXML6StoreBSTR scratch;
    const platform::UniqueBstr current(driver->m_pSettings->GetCurrent(u"ADF", u"Front", &scratch));
    ASSERT_NE(current.get(), nullptr);
    enum class Piece { Raw, Jpeg, Interleaved };
    const struct {
        const char16_t *element;
        Piece piece;
        const char16_t *text; /* null: the document comes without the element */
    } cases[] = {
        {u"EstimateLength", Piece::Raw, u"SetInt(EstimateLength) failed"},
        {u"EstimateImageSize", Piece::Raw, u"SetInt(EstimateLength) failed"},
        {u"Address/Page", Piece::Raw, nullptr},
        {u"Address/Image", Piece::Raw, u"SetInt(Image) failed"},
        {u"Address/Side", Piece::Raw, u"SetString(Side) failed"},
        {u"Address/OverScan", Piece::Raw, u"SetString(OverScan) failed"},
        {u"Resolutions/Y", Piece::Raw, u"SetInt(Resolutions/Y) failed"},
        {u"Address/Stream", Piece::Raw, u"SetString(Stream) failed"},
        {u"Address/ImageFromTheStream", Piece::Raw, u"SetInt(ImageInTheStream) failed"},
        {u"Format/Alignment", Piece::Raw, u"SetInt(Alignment) failed"},
        {u"ImageDimensions/Length", Piece::Raw, u"SetInt(Length) failed"},
        {u"ImageDimensions/AddLines", Piece::Raw, nullptr},
        {u"Format/Compression", Piece::Raw, u"SetString(Compression) failed"},
        {u"Format/PixelGender", Piece::Raw, u"SetString(PixelGender) failed"},
        {u"ImageDimensions/Width", Piece::Raw, u"SetInt(Width) failed"},
        {u"ImageDimensions/Top", Piece::Raw, u"SetInt(Top) failed"},
        {u"Address/ByteOffset", Piece::Raw, nullptr},
        {u"Address/NumberOfBytes", Piece::Raw, nullptr},
        {u"Address/StreamBackSide", Piece::Raw, nullptr},
        {u"Address/NumberOfLines", Piece::Jpeg, u"SetInt(NumberOfLines) failed"},
        {u"Address/LineOffset", Piece::Jpeg, u"SetInt(LineOffset) failed"},
        {u"Address/ByteOffset", Piece::Jpeg, u"SetInt(ByteOffset) failed"},
        {u"Address/NumberOfBytes", Piece::Jpeg, u"SetInt(ByteOffset) failed"},
        {u"Address/ImageSource", Piece::Interleaved, u"SetString(ImageSource) failed"},
        {u"Address/StreamBackSide", Piece::Interleaved, u"SetString(Stream) failed"},
        {u"ImageSize", Piece::Interleaved, nullptr},
    };
    const std::u16string prefix = u"GenerateMetaData failed because ";
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.element) + " of piece kind "
                     + std::to_string(static_cast<int>(c.piece)));
        driver->m_pSettings = std::make_unique<CannedSettings>(current.get(), c.element);
        driver->m_MetaDataCache.Invalidate();
        // The flag is set for every case because the job persists.
        driver->m_Job.m_bInterleaved = c.piece == Piece::Interleaved;
        sink->clear();
        // Every piece is the last piece of a duplex side with 64 lines and 1200 bytes; the JPEG
        // kind only adds compression type 1.
        Result r = generate(window(true, c.piece == Piece::Jpeg ? 1 : 0),
                            {.lines = 64, .bytes = 1200, .end = true});
        if (c.text) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(logged(*sink, prefix + c.text));
        } else {
            ASSERT_TRUE(r.ok);
            EXPECT_FALSE(r.has(c.element));
            EXPECT_TRUE(r.has(u"Address/Side"));
        }
    }
}

TEST_F(MetaDataTest, TheCacheGivesWhatAFreshLoadGivesAcrossASet)
{
    ScanJob &job = driver->m_Job;
    job.m_Front.lines = 128;
    job.m_Front.streamBytes = 9000;
    job.m_Front.bytes = 9000;
    job.m_errDFDErrWait = 70;
    struct Piece {
        WindowDescriptor desc;
        Call call;
    };
    /* Pieces that add and delete elements, in turn, so an edit kept in the cache shows. */
    const std::vector<Piece> pieces = {
        {window(false), {.lines = 64}},
        {window(false, 1),
         {.lines = 8,
          .bytes = 3000,
          .end = true,
          .senseWidth = 850,
          .senseLength = 1000,
          .blank = true}},
        {window(false), {.lines = 64}},
        {window(false), {.lines = 64, .end = true}},
    };
    // Each piece is made from the cache and then from a fresh load, and both must match. The
    // documents are kept so the second loop can check the refilled cache against them.
    auto run = [&] {
        std::vector<std::u16string> documents;
        for (const Piece &piece : pieces) {
            Result cached = generate(piece.desc, piece.call);
            Result fresh = generateUncached(piece.desc, piece.call);
            EXPECT_TRUE(cached.ok && fresh.ok);
            EXPECT_EQ(platform::toUtf8(cached.xml), platform::toUtf8(fresh.xml));
            documents.push_back(cached.xml);
        }
        /* The cache is filled again by the last fresh load: every piece once more from it. */
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(platform::toUtf8(generate(pieces[i].desc, pieces[i].call).xml),
                      platform::toUtf8(documents[i]))
                << i;
        return documents;
    };
    std::vector<std::u16string> before = run();
    // Switching to the Color1 stream changes the current settings. The pieces must follow them, so
    // the cache cannot keep serving the old document.
    setCurrent({{u"//Item[@ID=\"Mono1\"]", u"false"}, {u"//Item[@ID=\"Color1\"]", u"true"}});
    Result colour = generate(pieces[0].desc, pieces[0].call);
    EXPECT_EQ(colour.at(u"Address/Stream"), "Color1");
    EXPECT_EQ(colour.at(u"Format/BitsPerPixel"), "24");
    std::vector<std::u16string> after = run();
    // The first piece's document differs once the stream is colour.
    EXPECT_NE(before[0], after[0]);
}

TEST_F(MetaDataTest, SettingsMadeAgainFromTheScannersRecordsAreWhatTheNextPieceDescribes)
{
    const std::string first = generate(window(false), {.lines = 64}).at(u"Address/Stream");
    setCurrent({{u"//Item[@ID=\"Mono1\"]", u"false"}, {u"//Item[@ID=\"Color1\"]", u"true"}});
    ASSERT_EQ(generate(window(false), {.lines = 64}).at(u"Address/Stream"), "Color1");
    ASSERT_NE(first, "Color1");
    // Remaking the settings from the scanner's records drops the edit, so the next piece names the
    // first stream again.
    ASSERT_EQ(driver->GetScannerCfg(false), 0u);
    EXPECT_EQ(generate(window(false), {.lines = 64}).at(u"Address/Stream"), first);
}

} // namespace
} // namespace scanlld::test
