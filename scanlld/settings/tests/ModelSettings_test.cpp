/*
 * The model's own settings: the gray-stream description of a black-and-white stream for the
 * metadata path, and the roller counter.
 */
#include "tests/support/SettingsTestSupport.h"

using namespace settings_test;

// For ADF Front with a metadata store, GetCurrent answers the gray stream in place of the set mono
// one: Mono1 unset, Gray1 set. It also appends the stream's black-and-white threshold to the
// store.
TEST(ModelGetCurrent, MonoIsDescribedAsGrayWithItsThreshold)
{
    Rig<CPQMTScannerSettings> rig(RealDescription());
    ASSERT_TRUE(rig.init());
    MSXML6StoreBSTR out;
    ASSERT_TRUE(settings::LoadDocument(out, u"<Metadata/>"));
    Doc doc(Take(rig.settings.GetCurrent(u"ADF", u"Front", &out)));
    ASSERT_TRUE(doc.loaded);
    EXPECT_EQ(doc.attribute(u"//Item[@ID=\"Mono1\"]", u"IsSet"), u"false");
    EXPECT_EQ(doc.attribute(u"//Item[@ID=\"Gray1\"]", u"IsSet"), u"true");
    // The answer carries Limits, so it is built from the supported document and not the trimmed
    // current one.
    EXPECT_TRUE(doc.has(u"//Limits")); /* the whole supported document */
    std::u16string outText;
    settings::DocumentText(out, outText);
    // The threshold element is added under the store's existing root, which keeps its name.
    EXPECT_EQ(outText, u"<Metadata><ConvertToBWThreshold>128</ConvertToBWThreshold></Metadata>");
    _bstr_t name;
    // After the call the store's cursor is on the root element again, so GetNodeName reads
    // "Metadata".
    out.GetNodeName(name);
    EXPECT_EQ(settings::Text(name), u"Metadata");

    /* the threshold comes from the stream, an empty one counts as 128 */
    const std::u16string threshold = u"//Item[@ID=\"Mono10\"]//Threshold/Range/Value";
    // Each pass edits Mono10's threshold in a fresh copy of the description. "77" is passed
    // through as is, and an empty text becomes 128.
    for (auto [text, expected] : {std::pair {u"77", u"77"}, std::pair {u"", u"128"}}) {
        Doc description(RealDescription());
        ASSERT_TRUE(description.set(threshold, text));
        Rig<CPQMTScannerSettings> edited(description.xml());
        ASSERT_TRUE(edited.init());
        MSXML6StoreBSTR store;
        settings::LoadDocument(store, u"<M/>");
        // Flatbed Front reaches the Mono10 stream. Only the store is checked here, so the returned
        // text is discarded.
        Take(edited.settings.GetCurrent(u"Flatbed", u"Front", &store));
        std::u16string value;
        settings::TextAt(store, u"/M/ConvertToBWThreshold", value);
        EXPECT_EQ(Narrow(value), Narrow(expected));
    }
}

// For a side without a stream, an unknown source, or a source text that carries quotes and an "or"
// clause, GetCurrent with arguments returns the same text as GetCurrent without them. It also
// leaves the store as `<M/>`.
TEST(ModelGetCurrent, OtherSidesAnswerTheCurrentDocument)
{
    Rig<CPQMTScannerSettings> rig(RealDescription());
    ASSERT_TRUE(rig.init());
    const std::u16string current = Take(rig.settings.GetCurrent());
    for (auto [source, side] : {std::pair {u"Flatbed", u"Back"}, std::pair {u"Nothing", u"Front"},
                                std::pair {u"ADF' or '1'='1", u"Front"}}) {
        MSXML6StoreBSTR out;
        settings::LoadDocument(out, u"<M/>");
        EXPECT_TRUE(Take(rig.settings.GetCurrent(source, side, &out)) == current)
            << Narrow(source) << " " << Narrow(side);
        std::u16string text;
        settings::DocumentText(out, text);
        EXPECT_EQ(text, u"<M/>");
    }

    /* a gray stream set instead of mono */
    Doc client(Take(rig.settings.GetSupported()));
    client.setAttribute(u"//Item[@ID=\"Mono1\"]", u"IsSet", u"false");
    client.setAttribute(u"//Item[@ID=\"Gray1\"]", u"IsSet", u"true");
    ASSERT_EQ(rig.settings.SetCurrent(client.xml().c_str()), 0u);
    MSXML6StoreBSTR out;
    settings::LoadDocument(out, u"<M/>");
    EXPECT_TRUE(Take(rig.settings.GetCurrent(u"ADF", u"Front", &out))
                == Take(rig.settings.GetCurrent()));

    /* the generic class ignores its arguments */
    Rig<CScannerSettings_SR> generic(RealDescription());
    ASSERT_TRUE(generic.init());
    EXPECT_TRUE(Take(generic.settings.GetCurrent(u"ADF", u"Front", nullptr))
                == Take(generic.settings.GetCurrent()));
}

// The description gains a ClearRollerScanCount element placed just before RollerScanCount. Init
// fills it from the three NV counters set below, and 117 is the text expected for these counter
// values.
TEST(ModelApplyNvData, ClearRollerScanCount)
{
    std::u16string description = RealDescription();
    const std::u16string anchor = u"<RollerScanCount>";
    size_t at = description.find(anchor);
    ASSERT_NE(at, std::u16string::npos);
    description.insert(at, u"<ClearRollerScanCount>0</ClearRollerScanCount>");
    Rig<CPQMTScannerSettings> rig(description);
    // The counters are set before init because init reads them.
    rig.nv.set(SorrelNVMData::ADFSingleModeScanCount, DWORD {100});
    rig.nv.set(SorrelNVMData::ADFDuplexModeScanCount, DWORD {20});
    rig.nv.set(SorrelNVMData::MultifeedCount, DWORD {3});
    ASSERT_TRUE(rig.init());
    Doc doc(Take(rig.settings.GetSupported()));
    EXPECT_EQ(doc.text(u"//ClearRollerScanCount"), u"117");

    // Without the element in the description, init does not add one.
    Rig<CPQMTScannerSettings> plain(RealDescription());
    ASSERT_TRUE(plain.init());
    EXPECT_FALSE(Doc(Take(plain.settings.GetSupported())).has(u"//ClearRollerScanCount"));
}
