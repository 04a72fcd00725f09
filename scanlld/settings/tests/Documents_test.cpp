/*
 * The supported and current documents: Reset with the DisableButtons pruning, the current
 * document's pruning, the ModuleID removal and the DisableButtons registry value.
 */
#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"

#include "tests/support/SettingsTestSupport.h"

using namespace settings_test;

namespace {

// XPath for every document source item; kModes selects the DocumentSourceModes values.
const std::u16string kSources = u"//Item[@Name=\"DocumentSource\"]";
const std::u16string kModes = u"//DocumentSourceModes/Enum/Value";

using PruningSettings = AlwaysConvertingSettings;

} // namespace

// Bit 15 (0x8000) prunes the ADF and bit 14 (0x4000) prunes the flatbed. With both bits set, only
// the flatbed remains. Bit 0 leaves both sources.
TEST(Reset, DisableButtonsPrunesADocumentSource)
{
    struct Case {
        DWORD disableButtons;
        std::vector<std::u16string> types;
        bool adfWithFlatbed;
    } cases[] = {
        {0, {u"ADF", u"Flatbed"}, true}, {0x0001, {u"ADF", u"Flatbed"}, true},
        {0x8000, {u"Flatbed"}, false},   {0xC000, {u"Flatbed"}, false},
        {0x4000, {u"ADF"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.disableButtons);
        Rig<CPQMTScannerSettings> rig(RealDescription());
        rig.host.disableButtons = c.disableButtons;
        ASSERT_TRUE(rig.init());
        EXPECT_EQ(rig.host.lastModelCode, u"PQMT");
        EXPECT_EQ(rig.settings.m_bAdfWithFlatbed, c.adfWithFlatbed);
        Doc doc(Take(rig.settings.GetSupported()));
        ASSERT_EQ(doc.count(kSources), int(c.types.size()));
        for (size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(doc.attribute(kSources + u"[" + std::u16string(1, u'1' + i) + u"]", u"Type"),
                      c.types[i]);
        // With one source left, FixedMultiSource must be gone and SingleSource must become current
        // and default. A second parameter set is valid only while two sources stay.
        bool pruned = c.types.size() == 1;
        EXPECT_EQ(doc.has(kModes + u"[.=\"FixedMultiSource\"]"), !pruned);
        // Unpruned descriptions keep SingleSource without these attributes; the helper then
        // answers "<missing>".
        EXPECT_EQ(doc.attribute(kModes + u"[.=\"SingleSource\"]", u"IsCurrent"),
                  pruned ? u"true" : u"<missing>");
        EXPECT_EQ(doc.attribute(kModes + u"[.=\"SingleSource\"]", u"IsDefault"),
                  pruned ? u"true" : u"<missing>");
        Doc current(Take(rig.settings.GetCurrent()));
        EXPECT_EQ(current.text(u"//DocumentSourceModes"),
                  pruned ? u"SingleSource" : u"FixedMultiSource");
        EXPECT_EQ(rig.settings.m_bSecondSetValid, !pruned);
    }
}

// A description without ADF or flatbed types: bit 14 removes the tray and keeps the feeder.
TEST(Reset, TheFlatbedOrElseTheTrayIsPrunedWithBit14)
{
    const std::u16string description
        = u"<Scanner><DocumentSourceModes><Enum><Value IsCurrent=\"true\">FixedMultiSource</Value>"
          u"<Value>SingleSource</Value></Enum></DocumentSourceModes><DocumentSources><List>"
          u"<Item Name=\"DocumentSource\" ID=\"F\" Type=\"Feeder\" IsSet=\"true\"/>"
          u"<Item Name=\"DocumentSource\" ID=\"T\" Type=\"Tray\" IsSet=\"true\"/>"
          u"</List></DocumentSources></Scanner>";
    Rig<PruningSettings> rig(description);
    rig.host.disableButtons = 0x4000;
    ASSERT_TRUE(rig.init());
    Doc doc(Take(rig.settings.GetSupported()));
    EXPECT_EQ(doc.count(kSources), 1);
    EXPECT_EQ(doc.attribute(kSources, u"ID"), u"F");
    EXPECT_FALSE(rig.settings.m_bAdfWithFlatbed);

    /* bit 15 without an ADF: nothing is pruned */
    Rig<PruningSettings> noAdf(description);
    noAdf.host.disableButtons = 0x8000;
    ASSERT_TRUE(noAdf.init());
    Doc kept(Take(noAdf.settings.GetSupported()));
    EXPECT_EQ(kept.count(kSources), 2);
    EXPECT_TRUE(kept.has(kModes + u"[.=\"FixedMultiSource\"]"));
}

// Each case must fail before anything is marked loaded. The cases are: the loader reports no
// description, an unclosed root, no document source, and a first source with no Type attribute.
TEST(Reset, Failures)
{
    struct Case {
        const char *name;
        std::u16string description;
        bool load;
    } cases[] = {
        {"no description", u"", false},
        {"not XML", u"<Scanner>", true},
        {"no document source", u"<Scanner/>", true},
        {"first source without a type",
         u"<Scanner><Item Name=\"DocumentSource\" ID=\"ADF\"/></Scanner>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig<PruningSettings> rig(c.description);
        rig.host.haveDescription = c.load;
        EXPECT_FALSE(rig.init());
        EXPECT_FALSE(g_bConfigLoaded);
    }
    // A settings object with no loader wired in cannot load the description, so Reset fails.
    PruningSettings unwired;
    EXPECT_FALSE(unwired.Reset()); /* no loader */
}

TEST(UpdateCurrent, TheCurrentDocumentHoldsOnlyWhatIsChosen)
{
    Rig<CPQMTScannerSettings> rig(RealDescription());
    ASSERT_TRUE(rig.init());
    Doc doc(Take(rig.settings.GetCurrent()));
    ASSERT_TRUE(doc.loaded);
    // The current document drops these whole sections, while the supported document below keeps
    // them.
    for (const char16_t *gone :
         {u"//Limits", u"//Buttons", u"//Indicators", u"//Sensors", u"//Controls"})
        EXPECT_FALSE(doc.has(gone)) << Narrow(gone);
    // Of the nine Stream items, only the two chosen ones stay; the same holds for the two
    // ImageSource items.
    EXPECT_EQ(doc.count(u"//Item[@Name=\"Stream\"]"), 2);
    EXPECT_TRUE(doc.has(u"//Item[@ID=\"Mono1\"]"));
    EXPECT_TRUE(doc.has(u"//Item[@ID=\"Mono10\"]"));
    EXPECT_EQ(doc.count(u"//Item[@Name=\"ImageSource\"]"), 2);
    EXPECT_TRUE(doc.has(u"//Item[@ID=\"Front1\"]"));
    EXPECT_TRUE(doc.has(u"//Item[@ID=\"Front10\"]"));
    EXPECT_EQ(doc.count(kSources), 2);
    /* every Enum keeps its one current value */
    EXPECT_EQ(doc.count(u"//Enum"), doc.count(u"//Enum/Value[@IsCurrent=\"true\"]"));
    EXPECT_EQ(doc.count(u"//Enum/Value"), doc.count(u"//Enum"));
    /* the supported document still has everything */
    Doc supported(Take(rig.settings.GetSupported()));
    EXPECT_EQ(supported.count(u"//Limits"), 2);
    EXPECT_EQ(supported.count(u"//Item[@Name=\"Stream\"]"), 9);
}

// Items stay when IsSet is exactly "true" (d) or Usage is "Setup" (e). "True" (f) does not count.
// Lists with no kept item vanish, along with ancestors left empty (Outer).
TEST(RemoveNonCurrentItems, ContainersAndTheirEmptiedAncestorsDisappear)
{
    Rig<PruningSettings> rig(u"<Scanner/>");
    Doc doc(u"<Scanner>\n"
            u"  <Outer><Inner><List><Item ID=\"a\"/><Item ID=\"b\"/></List></Inner></Outer>\n"
            u"  <Keep><List><!-- note --><Item ID=\"c\"/><Item ID=\"d\" IsSet=\"true\">"
            u"<Sub><Enum><Value>x</Value><Value IsCurrent=\"true\">y</Value></Enum></Sub></Item>"
            u"<Item ID=\"e\" Usage=\"Setup\"/><Item ID=\"f\" IsSet=\"True\"/></List></Keep>\n"
            u"  <Mixed><Text>t</Text><Enum><Value>z</Value></Enum></Mixed>\n"
            u"</Scanner>");
    ASSERT_TRUE(doc.loaded);
    bool emptied = true;
    EXPECT_TRUE(rig.settings.RemoveNonCurrentItems(doc.store, &emptied));
    EXPECT_FALSE(emptied);
    _bstr_t name;
    doc.store.GetNodeName(name);
    EXPECT_EQ(settings::Text(name), u"Scanner"); /* the cursor is back */
    EXPECT_FALSE(doc.has(u"//Outer"));
    EXPECT_EQ(doc.count(u"//Keep/List/Item"), 2);
    EXPECT_TRUE(doc.has(u"//Item[@ID=\"d\"]"));
    EXPECT_TRUE(doc.has(u"//Item[@ID=\"e\"]"));
    // Inside a kept item, an Enum keeps only its current value. An Enum with no current value is
    // removed while its sibling Text stays.
    EXPECT_EQ(doc.count(u"//Sub/Enum/Value"), 1);
    EXPECT_EQ(doc.text(u"//Sub/Enum/Value"), u"y");
    EXPECT_TRUE(doc.has(u"//Mixed/Text"));
    EXPECT_FALSE(doc.has(u"//Mixed/Enum"));

    // When every item goes, the root is emptied, *emptied is set, and only "<Scanner/>" remains.
    Doc all(u"<Scanner><A><List><Item/></List></A></Scanner>");
    EXPECT_TRUE(rig.settings.RemoveNonCurrentItems(all.store, &emptied));
    EXPECT_TRUE(emptied);
    EXPECT_EQ(all.xml(), u"<Scanner/>");
}

// Each element carrying a ModuleID attribute goes with its subtree, even when the attribute is
// empty. The cursor stays on its node, and a document with no such element still succeeds.
TEST(RemoveModuleItems, EveryModuleElementGoes)
{
    PruningSettings settings;
    Doc doc(u"<Scanner><A ModuleID=\"1\"><B ModuleID=\"2\"/></A><C/><D ModuleID=\"\"/></Scanner>");
    ASSERT_TRUE(doc.store.SelectNode(u"//C"));
    EXPECT_TRUE(settings.RemoveModuleItems(doc.store));
    _bstr_t name;
    doc.store.GetNodeName(name);
    EXPECT_EQ(settings::Text(name), u"C");
    EXPECT_EQ(doc.xml(), u"<Scanner><C/></Scanner>");
    Doc none(u"<Scanner><C/></Scanner>");
    EXPECT_TRUE(settings.RemoveModuleItems(none.store));
}

TEST(RegistryDisableButtonsReader, ReadsTheModelKey)
{
    RegistryDisableButtonsReader reader;
    EXPECT_EQ(reader.ReadDisableButtons(u"PQMT"), 0u);
    HKEY key = nullptr;
    // KEY_WOW64_32KEY writes into the same 32-bit view the reader uses.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmora\\PQMT", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The key exists but has no value yet, so the answer is still 0.
    EXPECT_EQ(reader.ReadDisableButtons(u"PQMT"), 0u);
    DWORD value = 0xC001;
    ASSERT_EQ(RegSetValueExW(key, u"DisableButtons", 0, REG_DWORD,
                             reinterpret_cast<const BYTE *>(&value), sizeof value),
              ERROR_SUCCESS);
    EXPECT_EQ(reader.ReadDisableButtons(u"PQMT"), 0xC001u);
    EXPECT_EQ(reader.ReadDisableButtons(u"OTHER"), 0u);
    // A REG_SZ value of the same name reads as 0, so only a REG_DWORD counts. The 4 bytes are "1"
    // and its terminator.
    ASSERT_EQ(
        RegSetValueExW(key, u"DisableButtons", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"1"), 4),
        ERROR_SUCCESS);
    EXPECT_EQ(reader.ReadDisableButtons(u"PQMT"), 0u);
    ASSERT_EQ(RegSetValueExW(key, u"DisableButtons", 0, REG_DWORD,
                             reinterpret_cast<const BYTE *>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
    PruningSettings settings;
    settings.m_strModelCode = u"PQMT";
    // The settings hand on 0xC000 of the stored 0xC001, so bit 0 is masked away.
    EXPECT_EQ(settings.GetDisableButtons(), 0xC000u); /* the registry reader by default */
}
