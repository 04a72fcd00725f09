/*
 * The scanner's records in the settings: Init, the device-data tests, the time-outs and the
 * values ApplyNvData writes into the supported document.
 */
#include "tests/support/SettingsTestSupport.h"

using namespace settings_test;

namespace {

// Prefix for paths into the HardwareSettings element of the supported document.
const std::u16string kHardware = u"//HardwareSettings/";

} // namespace

TEST(ApplyNvData, WritesTheScannerValues)
{
    Rig<CPQMTScannerSettings> rig(RealDescription());
    // Fields follow PowerTimeoutLimits order: sleep minimum 5, maximum 60, default 20, then off
    // minimum 15, maximum 480, default 240.
    rig.host.limits = PowerTimeoutLimits {5, 60, 20, 15, 480, 240};
    rig.nv.set(SorrelNVMData::FirstScanYear, WORD {2012});
    rig.nv.set(SorrelNVMData::FirstScanMonth, WORD {11});
    rig.nv.set(SorrelNVMData::FirstScanDay, WORD {30});
    // All bits set, to show the counter is written as an unsigned value, 4294967295, not as -1.
    rig.nv.set(SorrelNVMData::RollerCount, DWORD {0xFFFFFFFF});
    rig.nv.set(SorrelNVMData::ADFSingleModeScanCount, DWORD {12});
    // Off time-out of 300 minutes, inside the 15..480 range above, so it is expected as written.
    rig.nv.set(kNvOffTimeout, WORD {300});
    rig.settings.m_strProductName = u"Damsur Orbit Scanner";
    rig.settings.m_strVendorName = u"Damsur Incorporated";
    rig.settings.m_dwProductID = 0x1234;
    rig.settings.m_dwVendorID = 0x0638;
    // A successful init must mark the configuration loaded and pass the supported document to the
    // host's hook exactly once.
    ASSERT_TRUE(rig.init());
    EXPECT_TRUE(g_bConfigLoaded);
    EXPECT_EQ(rig.host.hookCalls, 1);

    Doc doc(Take(rig.settings.GetSupported()));
    ASSERT_TRUE(doc.loaded);
    struct Expect {
        const char16_t *element;
        const char16_t *text;
    } expected[] = {
        {u"SerialNumber", u"ABC"},
        {u"FirmwareVersion", u"1.23"},
        {u"DateOfManufacture", u"2011 03 07"},
        {u"DateOfFirstScan", u"2012 11 30"},
        {u"DriverVersion", u"1.0.0.7"},
        {u"TWAINDSVersion", u"2.0.0.1"},
        {u"ProductName", u"Damsur Orbit Scanner"},
        {u"VendorName", u"Damsur Incorporated"},
        {u"ModelID", u"4660"},
        {u"VendorID", u"1592"},
        {u"ScannerModel", u"PQMT"},
        {u"RollerScanCount", u"4294967295"},
        {u"ADFSimplexCount", u"12"},
        {u"SeparationRollerScanCount", u"0"},
        {u"CanUpdateFirmware", u"0"},
        {u"SleepTimeout/Range/Value", u"15"},
        {u"OffTimeout/Range/Value", u"300"},
    };
    // Texts are narrowed so a failure prints readably, and each failure is tagged with its element
    // name.
    for (const Expect &e : expected)
        EXPECT_EQ(Narrow(doc.text(kHardware + e.element)), Narrow(e.text)) << Narrow(e.element);
    const std::u16string sleep = kHardware + u"SleepTimeout/Range/Value";
    // These attributes come from the limits set above, not from the description.
    EXPECT_EQ(doc.attribute(sleep, u"Minimum"), u"5");
    EXPECT_EQ(doc.attribute(sleep, u"Maximum"), u"60");
    EXPECT_EQ(doc.attribute(sleep, u"Default"), u"20");
    const std::u16string off = kHardware + u"OffTimeout/Range/Value";
    EXPECT_EQ(doc.attribute(off, u"Minimum"), u"15");
    EXPECT_EQ(doc.attribute(off, u"Maximum"), u"480");
    EXPECT_EQ(doc.attribute(off, u"Default"), u"240");
    /* counters the description lacks are not created */
    EXPECT_FALSE(doc.has(u"//PadScanCount"));
    EXPECT_FALSE(doc.has(u"//ADFCount"));
    EXPECT_EQ(rig.settings.GetDefaultFirmwareVersion(), u"0.12");
}

// The serial field is zero-filled before each case, so shorter serials end at a zero byte. The
// literal is split after each hex escape so that "\x01B" is not read as one longer escape.
TEST(ApplyNvData, SerialNumberForms)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"24 bytes", "ABCDEFGHIJKLMNOPQRSTUVWX", u"ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"three bytes", "ABC", u"ABC"},
        {"control bytes",
         std::string("A\x01"
                     "B\x1f"
                     "C\x7f",
                     6),
         u"A?B?C\x7f"},
        {"markup", "<a&b>", u"<a&b>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig<CPQMTScannerSettings> rig(RealDescription());
        std::fill(rig.nv.bytes + SorrelNVMData::SN.offset,
                  rig.nv.bytes + SorrelNVMData::SN.offset + SorrelNVMData::SN.length, 0);
        // Per the expectations, 0x01 and 0x1f come back as '?' while 0x7f is kept, and markup
        // characters survive a parse unchanged.
        std::copy(c.bytes.begin(), c.bytes.end(), rig.nv.bytes + SorrelNVMData::SN.offset);
        ASSERT_TRUE(rig.init());
        Doc doc(Take(rig.settings.GetSupported()));
        EXPECT_EQ(doc.text(u"//SerialNumber"), c.text);
        /* the supported document goes on re-parsing */
        EXPECT_TRUE(rig.settings.Reset());
        EXPECT_FALSE(Take(rig.settings.GetCurrent()).empty());
    }
}

// Before init there is no data, no supported document, and UpdateCurrent fails. A BornDay of 0 in
// the NVRAM record or a ProductQualifier of 0 in the Inquiry record makes init fail and leaves
// nothing loaded; qualifier 6 with BornDay 1 succeeds.
TEST(HasDeviceData, NeedsBothRecords)
{
    Rig<CPQMTScannerSettings> rig(RealDescription());
    EXPECT_FALSE(rig.settings.HasDeviceData());
    EXPECT_EQ(rig.settings.GetSupported(), nullptr);
    EXPECT_FALSE(rig.settings.UpdateCurrent());

    rig.nv.set(SorrelNVMData::BornDay, WORD {0});
    EXPECT_FALSE(rig.init());
    EXPECT_FALSE(rig.settings.HasDeviceData());
    EXPECT_FALSE(g_bConfigLoaded);
    EXPECT_EQ(rig.settings.GetSupported(), nullptr);
    EXPECT_EQ(rig.settings.GetCurrent(), nullptr);

    rig.nv.set(SorrelNVMData::BornDay, WORD {1});
    rig.inquiry.set(SorrelInq::ProductQualifier, BYTE {0});
    EXPECT_FALSE(rig.init());

    rig.inquiry.set(SorrelInq::ProductQualifier, BYTE {6});
    EXPECT_TRUE(rig.init());
    EXPECT_TRUE(rig.settings.HasDeviceData());
}

TEST(Timeouts, StoredInTheNvramCopy)
{
    // Clears the process-wide copies so records from earlier tests do not leak into this one.
    ResetSettingsDeviceData();
    CScannerSettings_SR settings;
    settings.SetSleepTimeout(240);
    // Only the low 16 bits fit the WORD field, so 0x12345 is stored as 0x2345.
    settings.SetOffTimeout(0x12345);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), 240);
    EXPECT_EQ(g_NvDataCopy.get(kNvOffTimeout), 0x2345);
    const SorrelNVMData nv = g_NvDataCopy;
    EXPECT_EQ(nv.bytes[70], 240);
    // The off time-out's low byte sits at offset 122, which shows the word is stored low byte
    // first.
    EXPECT_EQ(nv.bytes[122], 0x45);
}

TEST(ApplyNvData, TimeoutValuesAreWrittenOnlyWhereTheirRangeExists)
{
    // SleepTimeout has no Range and OffTimeout is absent, so neither time-out value has a place to
    // go.
    Rig<CScannerSettings_SR> rig(
        u"<Scanner><HardwareSettings><SleepTimeout/><PadScanCount>0</PadScanCount>"
        u"<ADFCount>0</ADFCount><FlatbedScanCount>-1</FlatbedScanCount></HardwareSettings>"
        u"<DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" Type=\"ADF\"/>"
        u"</List></DocumentSources></Scanner>");
    rig.nv.set(SorrelNVMData::PadScanCount, DWORD {9});
    rig.nv.set(SorrelNVMData::ADFSingleModeScanCount, DWORD {0xFFFFFFFF});
    rig.nv.set(SorrelNVMData::ADFDuplexModeScanCount, DWORD {2});
    rig.nv.set(SorrelNVMData::FlatbedScanCount, DWORD {4});
    // The process-wide copies and the host are wired by hand instead of through init, so Reset
    // runs on exactly these records.
    g_InquiryCopy = rig.inquiry;
    g_NvDataCopy = rig.nv;
    rig.settings.m_pLLD = &rig.host;
    /* no source is set, so the current document fails: read what ApplyNvData left */
    EXPECT_FALSE(rig.settings.Reset());
    EXPECT_EQ(rig.host.hookCalls, 1);
    Doc doc(Take(rig.settings.GetSupported()));
    ASSERT_TRUE(doc.loaded);
    EXPECT_FALSE(doc.has(u"//SleepTimeout/Range"));
    EXPECT_FALSE(doc.has(u"//OffTimeout"));
    EXPECT_EQ(doc.text(u"//PadScanCount"), u"9");
    // 0xFFFFFFFF plus 2 gives 4294967297, which shows the single and duplex counts are summed
    // without 32-bit wrap.
    EXPECT_EQ(doc.text(u"//ADFCount"), u"4294967297");
    // The description's -1 stays even though the record holds 4.
    EXPECT_EQ(doc.text(u"//FlatbedScanCount"), u"-1");
}
