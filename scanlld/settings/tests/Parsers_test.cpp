/*
 * The shared parsers: node paths, gamma and matrix texts, the tone curve, numbers, and the
 * gamma-table accessor's size.
 */
#include <cmath>
#include <limits>

#include "tests/support/SettingsTestSupport.h"

using namespace settings_test;

namespace {

// Builds `count` tokens of "0x" followed by `value(i)` in upper-case hex, zero-padded to `digits`,
// joined by `separator`. For example, count 3, digits 2 and the identity give "0x00 0x01 0x02". A
// value wider than `digits` is not cut.
std::u16string hexTokens(int count, int digits, const std::u16string &separator,
                         unsigned (*value)(int))
{
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += separator;
        char buffer[16];
        // The `*` takes the field width from `digits`. The 16-byte buffer holds "0x" plus all
        // eight hex digits of an unsigned.
        snprintf(buffer, sizeof buffer, "0x%0*X", digits, value(i));
        // The formatted text is ASCII, so widening byte by byte to char16_t keeps it.
        text += std::u16string(buffer, buffer + strlen(buffer));
    }
    return text;
}

// 256 tokens of four characters with 255 single-blank separators make 256×4 + 255 = 1279
// characters, as TextForms asserts.
std::u16string identityGamma(const std::u16string &separator = u" ")
{
    return hexTokens(256, 2, separator, [](int i) { return unsigned(i); });
}

// Nine three-digit tokens, 0x400 at indexes 0, 4 and 8, giving 9×5 + 8 = 53 characters. That makes
// the 52-character case one short.
const std::u16string kIdentityMatrix = u"0x400 0x000 0x000 0x000 0x400 0x000 0x000 0x000 0x400";

/* Gamma form chosen by the Inquiry record's shading table type. */
struct GammaRig {
    // `settings` is constructed before this body runs. `IsGamma16Bit` and `ParseGamma` must
    // therefore read the table type when they are called, not when the object is built.
    explicit GammaRig(BYTE tableType)
    {
        ResetSettingsDeviceData();
        g_InquiryCopy.set(SorrelInq::ASICShadingTableType, tableType);
    }
    CScannerSettings_SR settings;
};

} // namespace

// GetNodeXPath writes an absolute path from the root to the store's cursor. ID and DependsOnValue
// attributes become predicates in double quotes.
TEST(GetNodeXPath, PathsCarryIdAndDependsOnValuePredicates)
{
    Doc doc(u"<Scanner><DocumentSources><List><Item ID=\"ADF\"><ImageQuality>"
            u"<Brightness DependsOnValue='Red'><Range/></Brightness></ImageQuality></Item>"
            u"</List></DocumentSources></Scanner>");
    ASSERT_TRUE(doc.loaded);
    std::u16string path;
    // A freshly loaded store's cursor is on the root element.
    ASSERT_TRUE(CZBRScannerSettingsBase::GetNodeXPath(doc.store, path));
    EXPECT_EQ(path, u"/Scanner");

    ASSERT_TRUE(doc.store.SelectNode(u"//Range"));
    ASSERT_TRUE(CZBRScannerSettingsBase::GetNodeXPath(doc.store, path));
    EXPECT_EQ(path,
              u"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]/ImageQuality"
              u"/Brightness[@DependsOnValue=\"Red\"]/Range");
    _bstr_t name;
    ASSERT_TRUE(doc.store.GetNodeName(name));
    EXPECT_EQ(settings::Text(name), u"Range"); /* the cursor stays */
    EXPECT_TRUE(doc.has(path));
}

// A predicate value containing a double quote cannot be written inside "…", so GetNodeXPath
// returns false and leaves `path` untouched. Here the ID's quotes would otherwise turn the path
// into a union.
TEST(GetNodeXPath, AQuoteInAPredicateValueGivesNoPath)
{
    Doc doc(u"<Scanner><Item ID='ADF\"] | //*[@ID=\"Flatbed'><Value/></Item>"
            u"<Item DependsOnValue='a\"b'/></Scanner>");
    ASSERT_TRUE(doc.loaded);
    std::u16string path = u"unchanged";
    for (const char16_t *node : {u"//Value", u"//Item[@DependsOnValue]"}) {
        ASSERT_TRUE(doc.store.SelectNode(node));
        EXPECT_FALSE(CZBRScannerSettingsBase::GetNodeXPath(doc.store, path));
        EXPECT_EQ(path, u"unchanged");
    }
}

TEST(ParseGamma, IdentityIn8BitAnd16BitForm)
{
    // 0x80 and 0x81 select the 8-bit form; 0x82 and 0x00 select 16-bit.
    for (BYTE type : {BYTE {0x80}, BYTE {0x81}, BYTE {0x82}, BYTE {0x00}}) {
        SCOPED_TRACE(int(type));
        GammaRig rig(type);
        bool wide = type != 0x80 && type != 0x81;
        EXPECT_EQ(rig.settings.IsGamma16Bit(), wide);
        BYTE table[kGammaTableSize];
        // 0xEE marks bytes the parser never wrote.
        std::fill(std::begin(table), std::end(table), BYTE {0xEE});
        ASSERT_TRUE(rig.settings.ParseGamma(identityGamma().c_str(), table));
        for (int i = 0; i < 256; ++i) {
            if (wide) {
                // In 16-bit form each value takes two bytes, high byte first. For example, i = 5
                // gives `table[10] = 0` and `table[11] = 5`.
                ASSERT_EQ(table[2 * i], 0);
                ASSERT_EQ(table[2 * i + 1], i);
            } else {
                ASSERT_EQ(table[i], i);
                // In 8-bit form the second 256 bytes are zeroed, not left at 0xEE.
                ASSERT_EQ(table[256 + i], 0);
            }
        }
        BYTE *red, *green, *blue;
        WORD size = 0;
        rig.settings.GetGammaTable(&red, &green, &blue, &size);
        // The size is per channel in bytes. The three channel pointers are 512 apart in both
        // forms.
        EXPECT_EQ(size, wide ? 512 : 256);
        EXPECT_EQ(green - red, 512);
        EXPECT_EQ(blue - green, 512);
    }
}

TEST(ParseGamma, TextForms)
{
    const std::u16string oneLine = identityGamma();
    ASSERT_EQ(oneLine.size(), 1279u);
    std::u16string threeDigit = oneLine;
    // Position 5 is where the second token "0x01" starts (first token at 0–3, blank at 4). Putting
    // "0xFFF" there gives that token three digits.
    threeDigit.replace(5, 4, u"0xFFF");
    std::u16string noPrefix = oneLine;
    // "  01" keeps the length at 1279 but leaves the token without its "0x".
    noPrefix.replace(5, 4, u"  01");
    struct Case {
        const char *name;
        std::u16string text;
        bool ok;
    } cases[] = {
        {"one line, single blanks", oneLine, true},
        {"one token fewer", oneLine.substr(0, 1274), false},
        {"line breaks, tabs and repeated blanks", identityGamma(u" \t\n  "), true},
        {"line breaks and tabs collapse", identityGamma(u"\r\n\t"), true},
        {"lower-case digits", identityGamma().replace(5 * 255, 4, u"0xff"), true},
        {"a three-digit token", threeDigit, false},
        {"a token without 0x", noPrefix, false},
        {"upper-case X", identityGamma().replace(0, 4, u"0X00"), false},
        {"empty", u"", false},
    };
    GammaRig rig(0x80);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BYTE table[kGammaTableSize] {};
        // A successful identity parse would write 0 here, so 0x55 surviving shows a failure wrote
        // nothing.
        table[0] = 0x55;
        EXPECT_EQ(rig.settings.ParseGamma(c.text.c_str(), table), c.ok);
        if (!c.ok) {
            EXPECT_EQ(table[0], 0x55); /* written only on success */
        }
    }
    // A null table fails even with a valid text.
    EXPECT_FALSE(rig.settings.ParseGamma(oneLine.c_str(), nullptr));
}

TEST(ParseGamma, LeadingBlankBeforeTheFirstTokenFails)
{
    /* " 0x00 ..." is read at character 0: the blank is no "0x" */
    GammaRig rig(0x80);
    BYTE table[kGammaTableSize];
    EXPECT_FALSE(rig.settings.ParseGamma((std::u16string(u" ") + identityGamma()).c_str(), table));
}

TEST(ParseGamma, ATextWithLineBreaksReadThroughTheStoreParses)
{
    // A leading blank fails, as the previous test shows. Passing here therefore means the text
    // read back from the store no longer starts with the line break and indentation.
    Doc doc(u"<Gray>\n    " + identityGamma(u"\n      ") + u"\n</Gray>");
    ASSERT_TRUE(doc.loaded);
    GammaRig rig(0x80);
    BYTE table[kGammaTableSize];
    EXPECT_TRUE(rig.settings.ParseGamma(doc.text(u"/Gray").c_str(), table));
    EXPECT_EQ(table[255], 255);
}

// Nine three-digit tokens with exactly one separator between them. A blank, a tab or CR LF is
// accepted, but a tab followed by a blank is not.
TEST(ParseMatrix, TextForms)
{
    struct Case {
        const char *name;
        std::u16string text;
        bool ok;
    } cases[] = {
        {"identity", kIdentityMatrix, true},
        {"line breaks between tokens",
         u"0x400\r\n0x000 0x000\n0x000 0x400 0x000 0x000 0x000 "
         u"0x400",
         true},
        {"single tabs as separators",
         u"0x400\t0x000\t0x000\t0x000\t0x400\t0x000\t0x000\t0x000"
         u"\t0x400",
         true},
        {"a tab and a blank", u"0x400\t 0x000 0x000 0x000 0x400 0x000 0x000 0x000 0x400", false},
        {"52 characters", kIdentityMatrix.substr(0, 52), false},
        {"a four-digit token", u"0x4000 0x000 0x000 0x000 0x400 0x000 0x000 0x000 0x400", false},
    };
    GammaRig rig(0x80);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 7 is a sentinel: a failed parse must leave `matrix[0]` at 7.
        WORD matrix[kMatrixWords] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(rig.settings.ParseMatrix(c.text.c_str(), matrix), c.ok);
        if (c.ok) {
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(matrix[i], i % 4 == 0 ? 0x400 : 0) << i;
        } else {
            EXPECT_EQ(matrix[0], 7);
        }
    }
    EXPECT_FALSE(rig.settings.ParseMatrix(kIdentityMatrix.c_str(), nullptr));
}

// Results stay in 0–255 for levels outside that range and for infinite intermediate values.
// Brightness 128, contrast 128 and gamma 1.0 map every level to itself, checked for all 256 levels
// below.
TEST(CalcToneCurve, KnownPoints)
{
    struct Case {
        int level, brightness, contrast;
        double gamma;
        int expected;
    } cases[] = {
        {0, 255, 128, 1.0, 253},   {255, 0, 128, 1.0, 0},     {64, 128, 128, 2.0, 127},
        {255, 255, 255, 1.0, 255}, {128, 128, 256, 1.0, 177}, /* contrast limited to 255: no
                                                                 division by zero */
        {128, 128, 255, 1.0, 177}, {-5, 128, 128, 1.0, 0},    {300, 128, 128, 1.0, 255},
        {0, 128, 128, -1.0, 255}, /* infinite results stay in the byte range */
        {100, 128, 128, 0.0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            CZBRScannerSettingsBase::CalcToneCurve(c.level, c.brightness, c.contrast, c.gamma),
            c.expected)
            << c.level << " " << c.brightness << " " << c.contrast << " " << c.gamma;
    for (int level = 0; level < 256; ++level)
        ASSERT_EQ(CZBRScannerSettingsBase::CalcToneCurve(level, 128, 128, 1.0), level);
}

// Only a leading number with '.' as decimal point is read: "12abc" gives 12 and "1,5" gives 1.
// Text that is not a number, nan, inf, an out-of-range value, an empty text and null all give 0.
TEST(ParseDouble, CLocaleAndNonNumbers)
{
    struct Case {
        const char16_t *text;
        double expected;
    } cases[] = {
        {u"1.5", 1.5}, {u"  -2.25", -2.25}, {u"1e1", 10}, {u"12abc", 12}, {u"abc", 0},
        {u"", 0},      {u"1,5", 1},         {u"nan", 0},  {u"inf", 0},    {u"-1e400", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CZBRScannerSettingsBase::ParseDouble(c.text), c.expected) << Narrow(c.text);
    EXPECT_EQ(CZBRScannerSettingsBase::ParseDouble(nullptr), 0);
}
