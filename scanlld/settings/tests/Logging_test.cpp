/*
 * What the settings log, under the most derived class's feature name and at which level.
 */
#include "tests/support/RecordingLogSink.h"
#include "tests/support/SettingsTestSupport.h"

using namespace settings_test;

namespace {

// The feature name the settings log under. `setLevel` and the filter in `logged` both match on it,
// so entries logged under any other feature name never reach the comparisons.
const std::u16string kFeature = u"CPQMTScannerSettings LLD settings";

// Returns level and text of each recorded entry under `kFeature`, in recorded order, except
// entries whose text contains "PaperHandling". The tests compare these lists position by position,
// so the order matters.
std::vector<std::pair<LogEntryClass, std::u16string>> logged(RecordingLogSink &sink)
{
    std::vector<std::pair<LogEntryClass, std::u16string>> out;
    for (const RecordedLogEntry &e : sink.entries())
        if (e.featureName == kFeature && e.text.find(u"PaperHandling") == std::u16string::npos)
            out.emplace_back(e.level, e.text);
    return out;
}

} // namespace

// Sends a client document that has an element the description lacks and a resolution Enum with two
// current values. Then checks the exact level and text SetCurrent logs for each.
TEST(SettingsLog, SetCurrentTexts)
{
    auto sink = RecordingLogSink::install();
    // Info has to be enabled as well as error, or the "skipping" entry would not be recorded and
    // the count below would be one short.
    RecordingLogSink::setLevel(kFeature, LOG_ENTRY_ERROR | LOG_ENTRY_INFO);
    Rig<CPQMTScannerSettings> rig(RealDescription());
    ASSERT_TRUE(rig.init());
    // The path reported for the resolution Enum. Each Item step carries its ID predicate in double
    // quotes, the form GetNodeXPath builds.
    const std::u16string resolution
        = u"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]/ImageSources/List/"
          u"Item[@ID=\"Front1\"]/Streams/List/Item[@ID=\"Mono1\"]/Resolutions/Enum";
    // The Nothing element has no counterpart in the description. The Resolutions Enum marks both
    // 600 and 300 as current.
    const WCHAR client[]
        = u"<Scanner><Nothing><Enum><Value IsCurrent=\"true\">1</Value></Enum></Nothing>"
          u"<DocumentSources><List><Item ID=\"ADF\"><ImageSources><List><Item ID=\"Front1\">"
          u"<Streams><List><Item ID=\"Mono1\"><Resolutions><Enum>"
          u"<Value IsCurrent=\"true\">600</Value><Value IsCurrent=\"true\">300</Value></Enum>"
          u"</Resolutions></Item></List></Streams></Item></List></ImageSources></Item></List>"
          u"</DocumentSources></Scanner>";
    // Two current values are kept as an adjusted choice rather than refused, so the call returns
    // 0x800C, the code SetCurrent_test names kAdjusted.
    EXPECT_EQ(rig.settings.SetCurrent(client), 0x800Cu);
    auto entries = logged(*sink);
    std::vector<std::pair<LogEntryClass, std::u16string>> expected = {
        {LOG_ENTRY_INFO, u"SetCurrent skipping /Scanner/Nothing/Enum"},
        {LOG_ENTRY_ERROR,
         u"SetCurrent failed because of bad Enum (more then one current value)- " + resolution},
    };
    std::vector<std::pair<LogEntryClass, std::u16string>> interesting;
    // `rfind(x, 0) == 0` is a prefix test. It keeps entries that start with "SetCurrent" but drops
    // the Entered and Exited trace lines, whose number could vary.
    for (const auto &entry : entries)
        if (entry.second.rfind(u"SetCurrent", 0) == 0
            && entry.second.rfind(u"SetCurrent Entered", 0) != 0
            && entry.second.rfind(u"SetCurrent Exited", 0) != 0) /* the trace */
            interesting.push_back(entry);
    // The counts are compared first so that the loop below cannot index past the end of
    // `interesting`.
    ASSERT_EQ(interesting.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(interesting[i].first, expected[i].first);
        EXPECT_EQ(Narrow(interesting[i].second), Narrow(expected[i].second));
    }
}

// With no description, init fails through Reset. Each parser call with a short text or a null
// table then logs one error, and the five texts must appear in exactly this order.
TEST(SettingsLog, ResetAndParserTexts)
{
    auto sink = RecordingLogSink::install();
    // Only errors are enabled, so any info entry from init or the parsers stays out of the list.
    RecordingLogSink::setLevel(kFeature, LOG_ENTRY_ERROR);
    Rig<CPQMTScannerSettings> rig(u"");
    // Empty description text plus `haveDescription = false` makes the resource fetch inside Reset
    // fail.
    rig.host.haveDescription = false;
    // A failed Reset logs its own reason first and then Init logs that Reset failed, giving the
    // first two expected texts.
    EXPECT_FALSE(rig.init());
    BYTE table[kGammaTableSize];
    WORD matrix[kMatrixWords];
    // "0x00" is a single token, far short of the 256-token gamma text, so the length check fails.
    rig.settings.ParseGamma(u"0x00", table);
    // One matrix token instead of nine gives the matrix length error.
    rig.settings.ParseMatrix(u"0x400", matrix);
    // The text is as short as before, yet the logged reason is the null table. So the null check
    // comes before the length check.
    rig.settings.ParseGamma(u"0x00", nullptr);
    std::vector<std::u16string> texts;
    for (const auto &entry : logged(*sink))
        texts.push_back(entry.second);
    EXPECT_EQ(texts,
              (std::vector<std::u16string> {
                  u"Reset failed because "
                  u"CZBRBaseLLD::GetXMLfromResources(IDR_XML_SUPPORTED_SETTINGS) failed",
                  u"Init failed because Reset() failed",
                  u"ParseGamma failed because of wrong string length",
                  u"ParseMatrix failed because of wrong string length",
                  u"ParseGamma failed because of invalid pbyData",
              }));
}
