/*
 * SetCurrent over the device description: the Enum, List, Range, Frame, table and time-out
 * rules as tables of one change each to the current document, hostile client documents, and
 * refused changes that leave every document and parameter set as it was.
 */
#include <algorithm>
#include <functional>

#include "platform/text/wformat.h"

#include "tests/support/SettingsTestSupport.h"

using namespace settings_test;

namespace {

// Return codes as these tests see them: accepted, adjusted to fit, conversion failed or not
// initialised, unusable document, and bad gamma or matrix text.
constexpr DWORD kOk = 0;
constexpr DWORD kAdjusted = 0x800C;
constexpr DWORD kUnexpected = 0x8002;
constexpr DWORD kInvalidXml = 0x8004;
constexpr DWORD kInvalidValue = 0x8006;

const std::u16string kMono1 = u"//Item[@ID=\"Mono1\"]";
const std::u16string kMono10 = u"//Item[@ID=\"Mono10\"]";
// The trailing slash lets a frame element name be appended directly.
const std::u16string kAdfFrame = kMono1 + u"/Frame/";
const std::u16string kAdfResolution = kMono1 + u"/Resolutions/Enum";
// Sleep and off time-outs live in HardwareSettings as Range values.
const std::u16string kSleep = u"//HardwareSettings/SleepTimeout/Range/Value";
const std::u16string kOff = u"//HardwareSettings/OffTimeout/Range/Value";

/* A settings object whose next conversion can be made to fail. */
class FailingSettings : public CPQMTScannerSettings
{
public:
    bool ConvertCurrentSettings(MSXML6StoreBSTR &current) override
    {
        // With `failConversion` set, the base conversion is never called and the override reports
        // failure.
        return !failConversion && CPQMTScannerSettings::ConvertCurrentSettings(current);
    }
    bool failConversion = false;
};

struct Snapshot {
    std::u16string supported, current;
    // Copies of the three parameter sets, so a later SetCurrent cannot alter what was captured.
    ScanParameterSet sets[3];
    // Validity flags of the second and third sets only.
    bool valid[2];

    explicit Snapshot(CScannerSettings_SR &s)
        : supported(Take(s.GetSupported())), current(Take(s.GetCurrent())),
          sets {s.m_Set1, s.m_Set2, s.m_Set3}, valid {s.m_bSecondSetValid, s.m_bThirdSetValid}
    {
    }
};

void expectUnchanged(CScannerSettings_SR &settings, const Snapshot &before)
{
    Snapshot after(settings);
    EXPECT_TRUE(after.supported == before.supported);
    EXPECT_TRUE(after.current == before.current);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(after.sets[i] == before.sets[i]) << "set " << i + 1;
    EXPECT_EQ(after.valid[0], before.valid[0]);
    EXPECT_EQ(after.valid[1], before.valid[1]);
}

/* A document's text with the attributes of every start tag in name order. */
std::string canonical(const std::u16string &xml)
{
    // Sorts the attributes inside each start tag so documents that differ only in attribute order
    // compare equal. For example, `<a z="1" b="2"/>` becomes `<a b="2" z="1"/>`. Values are
    // located by their double quotes, so every attribute must be double-quoted.
    std::string text = Narrow(xml), out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('<', i);
        if (open == std::string::npos || open + 1 >= text.size()) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        size_t close = text.find('>', open);
        std::string tag = text.substr(open, close - open + 1);
        i = close + 1;
        // End tags, comments and declarations are copied unchanged.
        if (tag[1] == '/' || tag[1] == '!' || tag[1] == '?') {
            out += tag;
            continue;
        }
        // For a self-closing tag the body drops "<" and "/>"; otherwise it drops "<" and ">".
        bool empty = tag[tag.size() - 2] == '/';
        std::string body = tag.substr(1, tag.size() - (empty ? 3 : 2));
        // The element name ends at the first blank. Without one, `space` is npos: the loop does
        // not run and `substr(0, npos)` keeps the whole name.
        size_t space = body.find(' ');
        std::vector<std::string> attributes;
        for (size_t a = space; a != std::string::npos && a < body.size();) {
            size_t start = body.find_first_not_of(' ', a);
            if (start == std::string::npos)
                break;
            // Each attribute runs from its first non-blank character to its closing quote.
            size_t q1 = body.find('"', start);
            size_t q2 = body.find('"', q1 + 1);
            attributes.push_back(body.substr(start, q2 - start + 1));
            a = q2 + 1;
        }
        std::sort(attributes.begin(), attributes.end());
        out += '<';
        out += body.substr(0, space);
        for (const std::string &attribute : attributes) {
            out += ' ';
            out += attribute;
        }
        out += empty ? "/>" : ">";
    }
    return out;
}

struct SetCurrentTest : ::testing::Test {
    // Each test gets its own rig on the real description, initialised in SetUp.
    Rig<FailingSettings> rig {RealDescription()};

    void SetUp() override { ASSERT_TRUE(rig.init()); }

    /* A fresh supported document with the sleep time-out of the description. */
    void reset()
    {
        // The NV sleep and off values are written before Reset, so every case starts from sleep 15
        // and off 0. 15 is the sleep value later cases expect when nothing was applied.
        g_NvDataCopy.set(SorrelNVMData::PowerSavingTime, WORD {15});
        g_NvDataCopy.set(kNvOffTimeout, WORD {0});
        ASSERT_TRUE(rig.settings.Reset());
    }

    Doc current() { return Doc(Take(rig.settings.GetCurrent())); }
    Doc supported() { return Doc(Take(rig.settings.GetSupported())); }
    DWORD send(const std::u16string &text) { return rig.settings.SetCurrent(text.c_str()); }
};

} // namespace

// Sending the current document back unchanged returns kOk. Its only trace is OverScan="Off" on all
// 8 frame elements. Without them the supported document equals the earlier one up to attribute
// order, and the NV sleep stays 15.
TEST_F(SetCurrentTest, TheUnchangedCurrentDocumentOnlyMarksTheOverscans)
{
    Doc before = supported();
    EXPECT_EQ(send(Take(rig.settings.GetCurrent())), kOk);
    Doc after = supported();
    EXPECT_EQ(after.count(u"//Frame/*[@OverScan=\"Off\"]"), 8);
    EXPECT_EQ(after.count(u"//Frame/*[@OverScan]"), 8);
    // Each SelectNode finds the next still-marked element, and the loop ends when none remain.
    while (after.store.SelectNode(u"//Frame/*[@OverScan]"))
        after.store.RemoveAttribute(u"OverScan");
    EXPECT_TRUE(canonical(after.xml()) == canonical(before.xml()));
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), 15);
}

TEST_F(SetCurrentTest, OneChangeEach)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::u16string, std::u16string>> edits; /* path, new text */
        DWORD code;
        std::u16string readBack; /* in the new current document */
        std::u16string expected;
    };
    const std::u16string gamma = kMono1 + u"//GammaCorrection/Range/Value";
    const std::u16string brightness = kMono1 + u"//Brightness/Range/Value";
    // Traced results: gamma is held to 0.5–4.0 with one decimal, and "1.00" is kept as sent.
    // Brightness is capped at 255 and cut to whole numbers. Sleep is capped at 240. An off value
    // under sleep rises to 15, while 0 stays. Resolution 1200 is not offered and gives 300. Width
    // is capped at 8500. Left 6000 plus width 3000 is 9000, so left goes to 0. Left 5000 plus 4000
    // cuts width to 3500. Length runs from 5900 to 59000 at 600 dpi.
    const Case cases[] = {
        {"gamma 1.23", {{gamma, u"1.23"}}, kAdjusted, gamma, u"1.2"},
        {"gamma 5", {{gamma, u"5"}}, kAdjusted, gamma, u"4.0"},
        {"gamma 0.1", {{gamma, u"0.1"}}, kAdjusted, gamma, u"0.5"},
        {"gamma 1.00", {{gamma, u"1.00"}}, kOk, gamma, u"1.00"},
        {"brightness 300", {{brightness, u"300"}}, kAdjusted, brightness, u"255"},
        {"brightness 12.5", {{brightness, u"12.5"}}, kAdjusted, brightness, u"12"},
        {"brightness 1e1", {{brightness, u"1e1"}}, kAdjusted, brightness, u"10"},
        {"sleep 500", {{kSleep, u"500"}}, kAdjusted, kSleep, u"240"},
        {"sleep 12abc", {{kSleep, u"12abc"}}, kAdjusted, kSleep, u"12"},
        {"off 5 below sleep 15", {{kOff, u"5"}}, kOk, kOff, u"15"},
        {"off 0 stays", {{kOff, u"0"}}, kOk, kOff, u"0"},
        {"resolution 1200",
         {{kAdfResolution + u"/Value", u"1200"}},
         kAdjusted,
         kAdfResolution + u"/Value",
         u"300"},
        {"resolution 600",
         {{kAdfResolution + u"/Value", u"600"}},
         kOk,
         kAdfResolution + u"/Value",
         u"600"},
        {"width 9000", {{kAdfFrame + u"Width", u"9000"}}, kAdjusted, kAdfFrame + u"Width", u"8500"},
        {"left 6000",
         {{kAdfFrame + u"Left", u"6000"}, {kAdfFrame + u"Width", u"3000"}},
         kAdjusted,
         kAdfFrame + u"Left",
         u"0"},
        {"left 5000 width 4000",
         {{kAdfFrame + u"Left", u"5000"}, {kAdfFrame + u"Width", u"4000"}},
         kAdjusted,
         kAdfFrame + u"Width",
         u"3500"},
        {"length 20000 at 300 dpi",
         {{kAdfFrame + u"Length", u"20000"}},
         kOk,
         kAdfFrame + u"Length",
         u"20000"},
        {"length 20000 at 600 dpi",
         {{kAdfResolution + u"/Value", u"600"}, {kAdfFrame + u"Length", u"20000"}},
         kOk,
         kAdfFrame + u"Length",
         u"20000"},
        {"length 60000 at 600 dpi",
         {{kAdfResolution + u"/Value", u"600"}, {kAdfFrame + u"Length", u"60000"}},
         kAdjusted,
         kAdfFrame + u"Length",
         u"59000"},
        {"length 3000",
         {{kAdfFrame + u"Length", u"3000"}},
         kAdjusted,
         kAdfFrame + u"Length",
         u"5900"},
        {"top 100 with the largest length",
         {{kAdfFrame + u"Top", u"100"}, {kAdfFrame + u"Length", u"2147483647"}},
         kAdjusted,
         kAdfFrame + u"Length",
         u"117900"},
        {"flatbed length 12000",
         {{kMono10 + u"/Frame/Length", u"12000"}},
         kAdjusted,
         kMono10 + u"/Frame/Length",
         u"11700"},
    };
    // Each case resets, edits the current document, sends it, and reads one value back from the
    // new current document.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        Doc client = current();
        for (const auto &[path, text] : c.edits)
            ASSERT_TRUE(client.set(path, text)) << Narrow(path);
        EXPECT_EQ(send(client.xml()), c.code);
        EXPECT_EQ(Narrow(current().text(c.readBack)), Narrow(c.expected));
    }
}

// The time-outs reach the NV copy only once a SetCurrent commits. Sleep 500 is cut to 240, and off
// 30 is raised to 240.
TEST_F(SetCurrentTest, TimeoutsReachTheNvramCopyAfterTheCommit)
{
    Doc client = current();
    client.set(kSleep, u"500");
    client.set(kOff, u"30");
    EXPECT_EQ(send(client.xml()), kAdjusted);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), 240);
    EXPECT_EQ(g_NvDataCopy.get(kNvOffTimeout), 240); /* raised to the sleep time-out */
    EXPECT_EQ(supported().text(kOff), u"240");

    client.set(kSleep, u"20");
    client.set(kOff, u"0");
    // With the conversion failing, the second send returns kUnexpected and the NV sleep stays 240
    // instead of taking 20.
    rig.settings.failConversion = true;
    EXPECT_EQ(send(client.xml()), kUnexpected);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), 240);
}

TEST_F(SetCurrentTest, EnumRule)
{
    const std::u16string enumPath = kAdfResolution;
    struct Case {
        const char *name;
        std::u16string values; /* the client's Enum content */
        DWORD code;
        std::u16string current;
    } cases[] = {
        {"two current values keep the first",
         u"<Value IsCurrent=\"true\">600</Value><Value IsCurrent=\"true\">300</Value>", kAdjusted,
         u"600"},
        {"no current value gives the default", u"<Value>600</Value>", kAdjusted, u"300"},
        {"a current value that does not exist", u"<Value IsCurrent=\"true\">75</Value>", kAdjusted,
         u"300"},
        {"comments are no values", u"<!-- c --><Value IsCurrent=\"true\">600</Value>", kOk, u"600"},
        {"an empty Enum", u"", kInvalidXml, u"300"},
        {"only a comment", u"<!-- c -->", kInvalidXml, u"300"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        Snapshot before(rig.settings);
        Doc client = current();
        ASSERT_TRUE(client.store.SelectNode(enumPath.c_str()));
        // The resolution Enum is deleted and a parsed replacement appended, so only its content
        // differs from the current document.
        ASSERT_TRUE(client.store.DeleteNode());
        Doc replacement(u"<Enum>" + c.values + u"</Enum>");
        ASSERT_TRUE(client.store.AppendClone(&replacement.store));
        EXPECT_EQ(send(client.xml()), c.code);
        if (c.code == kInvalidXml)
            expectUnchanged(rig.settings, before);
        EXPECT_EQ(current().text(enumPath + u"/Value"), c.current);
    }
}

TEST_F(SetCurrentTest, ListRuleFallsBackToTheDefaultItem)
{
    // Unsetting Front1 is accepted, but the supported document keeps Front1 set, its default item.
    Doc client = current();
    ASSERT_TRUE(client.setAttribute(u"//Item[@ID=\"Front1\"]", u"IsSet", u"false"));
    EXPECT_EQ(send(client.xml()), kOk);
    EXPECT_EQ(supported().attribute(u"//Item[@ID=\"Front1\"]", u"IsSet"), u"true");

    /* setting the back side as well gives a duplex ADF */
    Doc duplex(Take(rig.settings.GetSupported()));
    // Setting Back1 as well makes its streams, including Mono2, appear in the current document.
    ASSERT_TRUE(duplex.setAttribute(u"//Item[@ID=\"Back1\"]", u"IsSet", u"true"));
    ASSERT_TRUE(duplex.setAttribute(u"//Item[@ID=\"Back1\"]", u"IsSelected", u"true"));
    EXPECT_EQ(send(duplex.xml()), kOk);
    Doc now = current();
    EXPECT_TRUE(now.has(u"//Item[@ID=\"Back1\"]"));
    EXPECT_EQ(now.attribute(u"//Item[@ID=\"Back1\"]", u"IsSelected"), u"true");
    EXPECT_TRUE(now.has(u"//Item[@ID=\"Mono2\"]"));

    /* a set item without ID */
    Doc noId = current();
    ASSERT_TRUE(noId.store.SelectNode(u"//Item[@ID=\"Front1\"]"));
    // A set Item without an ID is refused as kInvalidXml and changes nothing.
    ASSERT_TRUE(noId.store.RemoveAttribute(u"ID"));
    Snapshot before(rig.settings);
    EXPECT_EQ(send(noId.xml()), kInvalidXml);
    expectUnchanged(rig.settings, before);
}

// Each case also changes sleep to 100. An unchanged NV sleep then shows that a refused document
// commits none of its parts, valid ones included.
TEST_F(SetCurrentTest, RefusedChangesLeaveEverythingAsItWas)
{
    const std::u16string identityGray = current().text(kMono1 + u"//Gamma/EightBit/Gray");
    struct Case {
        const char *name;
        std::function<void(Doc &)> edit;
        DWORD code;
    } cases[] = {
        {"a bad gamma token",
         [&](Doc &d) {
             std::u16string bad = identityGray;
             // The first token "0x00" becomes "0xZZ", which is not hex.
             bad.replace(0, 4, u"0xZZ");
             d.set(kMono1 + u"//Gamma/EightBit/Gray", bad);
         },
         kInvalidValue},
        {"a short gamma table",
         [&](Doc &d) { d.set(kMono1 + u"//Gamma/EightBit/Gray", u"0x00 0x01"); }, kInvalidValue},
        {"a bad matrix", [](Doc &d) { d.set(kMono1 + u"//TwelveBitMatrix", u"0x400\t 0x000"); },
         kInvalidValue},
        {"a Range without Value", [](Doc &d) { d.remove(kMono1 + u"//Brightness/Range/Value"); },
         kInvalidXml},
        {"a bad gamma after good changes",
         [&](Doc &d) {
             // A valid brightness and width before a bad gamma on another stream are dropped along
             // with it.
             d.set(kMono1 + u"//Brightness/Range/Value", u"300");
             d.set(kAdfFrame + u"Width", u"4000");
             d.set(kMono10 + u"//Gamma/EightBit/Gray", u"junk");
         },
         kInvalidValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        Snapshot before(rig.settings);
        WORD sleep = g_NvDataCopy.get(SorrelNVMData::PowerSavingTime);
        Doc client = current();
        client.set(kSleep, u"100");
        c.edit(client);
        EXPECT_EQ(send(client.xml()), c.code);
        expectUnchanged(rig.settings, before);
        EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), sleep);
    }
}

// A failed conversion returns kUnexpected and leaves everything as it was. The same document is
// accepted once the flag is cleared, so the document itself was valid.
TEST_F(SetCurrentTest, AFailedConversionCommitsNothing)
{
    Snapshot before(rig.settings);
    Doc client = current();
    client.set(kAdfFrame + u"Width", u"4000");
    rig.settings.failConversion = true;
    EXPECT_EQ(send(client.xml()), kUnexpected);
    expectUnchanged(rig.settings, before);
    rig.settings.failConversion = false;
    EXPECT_EQ(send(client.xml()), kOk);
    EXPECT_EQ(supported().text(kAdfFrame + u"Width"), u"4000");
}

TEST_F(SetCurrentTest, HostileClientDocuments)
{
    const std::u16string sleepDoc
        = u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>%s</Value></Range>"
          u"</SleepTimeout></HardwareSettings></Scanner>";
    // Fills the `%s` of `sleepDoc` with `value`, giving a document that holds only the sleep
    // time-out.
    auto sleep
        = [&](const char16_t *value) { return platform::formatWide(sleepDoc.c_str(), value); };
    struct Case {
        const char *name;
        std::u16string text;
        DWORD code;
        std::u16string sleepAfter; /* the sleep value of the supported document after */
    } cases[] = {
        {"empty", u"", kInvalidXml, u"15"},
        {"not well-formed", u"<Scanner><HardwareSettings>", kInvalidXml, u"15"},
        {"a DOCTYPE with entities",
         u"<!DOCTYPE Scanner [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
         u"<Scanner>&b;</Scanner>",
         kInvalidXml, u"15"},
        {"an external entity",
         u"<!DOCTYPE Scanner [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Scanner>&x;</Scanner>",
         kInvalidXml, u"15"},
        {"an undeclared entity", u"<Scanner>&x;</Scanner>", kInvalidXml, u"15"},
        {"another root", u"<Other><Enum><Value IsCurrent=\"true\">x</Value></Enum></Other>", kOk,
         u"15"},
        {"a partial document", sleep(u"30"), kOk, u"30"},
        {"1e1", sleep(u"1e1"), kAdjusted, u"10"},
        {"nan", sleep(u"nan"), kAdjusted, u"0"},
        {"inf", sleep(u"inf"), kAdjusted, u"0"},
        {"1e300", sleep(u"1e300"), kAdjusted, u"240"},
        {"-1e300", sleep(u"-1e300"), kAdjusted, u"0"},
        {"a huge digit string", sleep(u"99999999999999999999999999999999"), kAdjusted, u"240"},
        /* a set item whose ID cannot be matched is a bad tag */
        {"an ID that is a union",
         u"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" "
         u"ID='ADF\"] | //*[@ID=\"Flatbed' IsSet=\"true\"><OperatingModes><Enum>"
         u"<Value IsCurrent=\"true\">Single</Value></Enum></OperatingModes></Item></List>"
         u"</DocumentSources></Scanner>",
         kInvalidXml, u"15"},
        {"a DependsOnValue with a quote",
         u"<Scanner><X DependsOnValue='a\"b'><Range><Value>1</Value></Range></X></Scanner>", kOk,
         u"15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        Snapshot before(rig.settings);
        EXPECT_EQ(send(c.text), c.code);
        if (c.code == kInvalidXml)
            expectUnchanged(rig.settings, before);
        Doc after = supported();
        EXPECT_EQ(Narrow(after.text(kSleep)), Narrow(c.sleepAfter));
        // In every case the ADF keeps Continuous and the Flatbed keeps Single, so an ID built as a
        // union never reaches another source.
        EXPECT_EQ(after.text(u"//Item[@ID=\"ADF\"]/OperatingModes/Enum/Value[@IsCurrent]"),
                  u"Continuous");
        EXPECT_EQ(after.text(u"//Item[@ID=\"Flatbed\"]/OperatingModes/Enum/Value[@IsCurrent]"),
                  u"Single");
    }
    // A null text is refused like an empty one.
    EXPECT_EQ(rig.settings.SetCurrent(nullptr), kInvalidXml);
}

TEST_F(SetCurrentTest, BeforeInitNothingCommits)
{
    // Without init, SetCurrent returns kUnexpected.
    Rig<CPQMTScannerSettings> fresh(RealDescription());
    EXPECT_EQ(fresh.settings.SetCurrent(u"<Scanner/>"), kUnexpected);
}
