/*
 * Scanner information and counters: the ZBRScanner document as text, the model's derived
 * roller counter, the information read with and without the scanner, and counter resets
 * written back to the simulated engine's NVRAM.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"
#include "platform/text/wformat.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/tests/strings/StringsTestSupport.h"

namespace scanlld::test {
namespace {

// Byte offsets into the simulated engine's NVRAM image, read back with engineNvram32 to see what a
// reset actually wrote to the scanner rather than what the process's copy holds.
constexpr size_t kNvMultifeed = 77; /* wire offsets of the engine's NVRAM */
constexpr size_t kNvJam = 81;

// Allocates with an explicit length taken from the string's size, so the BSTR holds exactly the
// text's code units; ownership passes to the returned UniqueBstr.
platform::UniqueBstr bstr(const std::u16string &text)
{
    return platform::UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// A null BSTR reads as empty text, so a failed call and an empty document compare the same here;
// Info::result is what tells them apart.
std::u16string text(BSTR value)
{
    return value ? std::u16string(value, SysStringLen(value)) : std::u16string();
}

/* The information document of the object, or the code it answered. */
struct Info {
    // Zero on success; otherwise the driver's error code, and text stays empty.
    DWORD result;
    std::u16string text;
};

Info infoOf(CZBRSorrelLLD &driver)
{
    // Starts non-null so the check below proves that a failing call clears the output rather than
    // leaving it untouched.
    BSTR out = reinterpret_cast<BSTR>(0x1);
    DWORD result = driver.DoControlCode(LLD_CC_INFO, nullptr, &out, nullptr, 0, nullptr, nullptr);
    // Only a successful call hands over a BSTR to free; on failure the output must already be
    // null, so there is nothing to own.
    platform::UniqueBstr owned(result == 0 ? out : nullptr);
    if (result != 0) {
        EXPECT_EQ(out, nullptr);
    }
    return {result, text(owned.get())};
}

/* The number of an element of the document, -1 when there is none. */
int counter(const std::u16string &document, const std::u16string &name)
{
    MSXML6StoreBSTR store;
    // A document that does not parse or has no root gives -2, kept apart from the -1 of a missing
    // element.
    if (!store.LoadXML(document.c_str()) || !store.SelectNode(u"/*"))
        return -2;
    // For example, name "ADFCount" reads /ZBRScanner/ADFCount, and GetIntAt returns the default -1
    // when that element is absent.
    return store.GetIntAt((u"/ZBRScanner/" + name).c_str(), -1);
}

// Sends the counter path as the input string and the value by address; size defaults to
// sizeof(DWORD), and tests pass 3 to reach the size check.
DWORD reset(CZBRSorrelLLD &driver, const WCHAR *path, DWORD value, SIZE_T size = 4)
{
    // A null path leaves the UniqueBstr empty, so the driver receives a null string, which is the
    // "no path" case below.
    auto strIn = path ? bstr(path) : platform::UniqueBstr();
    return driver.DoControlCode(LLD_CC_RESET_SCANNER_COUNTER, strIn.get(), nullptr, &value, size,
                                nullptr, nullptr);
}

class InfoDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink is made before the driver so the driver's error lines are recorded for
        // logged().
        sink = captureDriverErrors();
        driver = bed.makeDriver<StringsTestLLD>();
        /* Warming up: the document comes from the process's copy, without the scanner. */
        driver->m_ulStatus = LLD_STATUS_WARMING_UP;
        driver->m_strSerialNumber = u"ds0a1b2c3d";
        driver->m_strFirmwareVersion = u"1.00";
        driver->m_strDriverVersion = u"1, 2, 3, 4";
        driver->m_strTWAINDSVersion = u"X, X, X, X";
        driver->m_pSettings->m_strDefaultFirmwareVersion = u"1.00";
        // DerivedAndOptionalElements sets this byte to 0x01 instead, and PowerOffTimeout then
        // drops out of the document.
        g_InquiryCopy.set(RecordField<BYTE> {149}, BYTE {0x05}); /* power times */
        // The record is edited on a local copy and assigned back whole to g_NvDataCopy, the copy
        // the warming-up document is read from.
        SorrelNVMData nv = g_NvDataCopy;
        nv.set(SorrelNVMData::PadScanCount, DWORD(1));
        nv.set(SorrelNVMData::ADFSingleModeScanCount, DWORD(100));
        nv.set(SorrelNVMData::ADFDuplexModeScanCount, DWORD(50));
        nv.set(SorrelNVMData::FlatbedScanCount, DWORD(4));
        nv.set(SorrelNVMData::BornYear, WORD(2016));
        nv.set(SorrelNVMData::BornMonth, WORD(3));
        nv.set(SorrelNVMData::BornDay, WORD(1));
        nv.set(SorrelNVMData::FirstScanYear, WORD(2017));
        nv.set(SorrelNVMData::FirstScanMonth, WORD(12));
        nv.set(SorrelNVMData::FirstScanDay, WORD(24));
        nv.set(SorrelNVMData::PowerSavingTime, WORD(15));
        nv.set(kNvOffTimeout, WORD(240));
        // With the counts set here, the document derives ClearRollerScanCount as ADFCount minus
        // MultifeedCount: (100 + 50) - 120 = 30.
        nv.set(SorrelNVMData::RollerCount, DWORD(5));
        nv.set(SorrelNVMData::MultifeedCount, DWORD(120));
        nv.set(SorrelNVMData::JamCount, DWORD(7));
        g_NvDataCopy = nv;
    }

    /* The object was never opened. */
    void TearDown() override { driver->m_ulStatus = LLD_STATUS_CLOSED; }

    // The bed is declared before the driver, so the driver is destroyed first, as DriverTestBed
    // requires.
    std::shared_ptr<RecordingLogSink> sink;
    DriverTestBed bed;
    std::unique_ptr<StringsTestLLD> driver;
};

TEST_F(InfoDocumentTest, TheModelDocumentAsText)
{
    Info info = infoOf(*driver);
    ASSERT_EQ(info.result, 0u);
    // ADFCount is the sum of the simplex and duplex counts, 100 + 50 = 150, and dates come out as
    // year, two-digit month, two-digit day.
    EXPECT_EQ(info.text,
              u"<ZBRScanner>\r\n"
              u"\t<ProductName><![CDATA[Damsur Orbit Scanner]]></ProductName>\r\n"
              u"\t<VendorName><![CDATA[Damsur Incorporated]]></VendorName>\r\n"
              u"\t<ModelID><![CDATA[0D5E]]></ModelID>\r\n"
              u"\t<VendorID><![CDATA[F1A5]]></VendorID>\r\n"
              u"\t<ScannerModel><![CDATA[PQMT]]></ScannerModel>\r\n"
              u"\t<SerialNumber><![CDATA[ds0a1b2c3d]]></SerialNumber>\r\n"
              u"\t<FirmwareVersion><![CDATA[1.00]]></FirmwareVersion>\r\n"
              u"\t<DriverVersion><![CDATA[1, 2, 3, 4]]></DriverVersion>\r\n"
              u"\t<TWAINDSVersion><![CDATA[X, X, X, X]]></TWAINDSVersion>\r\n"
              u"\t<DateOfManufacture><![CDATA[2016 03 01]]></DateOfManufacture>\r\n"
              u"\t<DateOfFirstScan><![CDATA[2017 12 24]]></DateOfFirstScan>\r\n"
              u"\t<PowerSaveTimeout>15</PowerSaveTimeout>\r\n"
              u"\t<PowerOffTimeout>240</PowerOffTimeout>\r\n"
              u"\t<PadScanCount>1</PadScanCount>\r\n"
              u"\t<RollerScanCount>5</RollerScanCount>\r\n"
              u"\t<ADFCount>150</ADFCount>\r\n"
              u"\t<ADFSimplexCount>100</ADFSimplexCount>\r\n"
              u"\t<ADFDuplexCount>50</ADFDuplexCount>\r\n"
              u"\t<ADFMultifeedCount>120</ADFMultifeedCount>\r\n"
              u"\t<ADFJamCount>7</ADFJamCount>\r\n"
              u"\t<FlatbedScanCount>4</FlatbedScanCount>"
              u"<ClearRollerScanCount>30</ClearRollerScanCount>\r\n"
              u"\t<CanUpdateFirmware>0</CanUpdateFirmware>\r\n"
              u"\t<DefaultFirmwareVersion><![CDATA[1.00]]></DefaultFirmwareVersion>\r\n"
              u"</ZBRScanner>\r\n");
    // Reading the document while warming up leaves the status as it was.
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_WARMING_UP);
}

TEST_F(InfoDocumentTest, DerivedAndOptionalElements)
{
    /* More pages cleaned than fed reads negative; no power-time support, no off time. */
    g_InquiryCopy.set(RecordField<BYTE> {149}, BYTE {0x01});
    // 200 exceeds the ADF total of 150, so the derived count becomes 150 - 200 = -50.
    g_NvDataCopy.set(SorrelNVMData::MultifeedCount, DWORD(200));
    Info info = infoOf(*driver);
    ASSERT_EQ(info.result, 0u);
    EXPECT_EQ(counter(info.text, u"ClearRollerScanCount"), -50);
    // -1 is counter's value for a missing element; the find below confirms that the name is absent
    // from the text entirely.
    EXPECT_EQ(counter(info.text, u"PowerOffTimeout"), -1);
    EXPECT_EQ(info.text.find(u"PowerOffTimeout"), std::u16string::npos);

    /* The engine family's own document has no derived counter. */
    BSTR out = nullptr;
    // The qualified call runs CZBRSorrelLLD's own implementation without virtual dispatch, so the
    // derived model's additions are left out.
    ASSERT_EQ(driver->CZBRSorrelLLD::GetScannerInfoString(&out), 0u);
    platform::UniqueBstr base(out);
    EXPECT_EQ(text(base.get()).find(u"ClearRollerScanCount"), std::u16string::npos);
}

TEST_F(InfoDocumentTest, DeviceTextsCannotBreakTheDocument)
{
    // The serial ends a CDATA section early and carries a control character; the firmware text is
    // bare markup.
    driver->m_strSerialNumber = u"a]]><ADFCount>9</ADFCount>\x01";
    driver->m_strFirmwareVersion = u"<FlatbedScanCount>";
    // An unpaired high surrogate and U+FFFF, which XML cannot carry, sit next to a valid surrogate
    // pair.
    driver->m_strDriverVersion = u"1\xD800, 2\xFFFF, \xD83D\xDE00";
    Info info = infoOf(*driver);
    ASSERT_EQ(info.result, 0u);
    MSXML6StoreBSTR store;
    ASSERT_TRUE(store.LoadXML(info.text.c_str()) && store.SelectNode(u"/*"));
    _bstr_t serial;
    ASSERT_TRUE(store.GetTextAt(u"/ZBRScanner/SerialNumber", serial));
    // The markup survives as plain text, and the control character arrives as '?'.
    EXPECT_EQ(std::u16string(static_cast<const WCHAR *>(serial)), u"a]]><ADFCount>9</ADFCount>?");
    _bstr_t version;
    ASSERT_TRUE(store.GetTextAt(u"/ZBRScanner/DriverVersion", version));
    // Each character XML cannot hold becomes '?', while the valid pair is kept as it is.
    EXPECT_EQ(std::u16string(static_cast<const WCHAR *>(version)), u"1?, 2?, \xD83D\xDE00");
    // Exactly one ADFCount element exists, so the injected markup built no element of its own.
    ASSERT_TRUE(store.SelectNode(u"//ADFCount"));
    EXPECT_FALSE(store.MoveToNextSelected());
    EXPECT_EQ(counter(info.text, u"ADFCount"), 150);
    EXPECT_EQ(counter(info.text, u"ClearRollerScanCount"), 30);
}

TEST_F(InfoDocumentTest, TheTraceShowsTheDocument)
{
    // Info level on the feature and on its .Data sub-feature is needed for the trace line carrying
    // the output to be recorded.
    RecordingLogSink::setLevel(kDriverFeature, LOG_ENTRY_INFO);
    RecordingLogSink::setLevel(kDriverFeature + u".Data", LOG_ENTRY_INFO);
    Info info = infoOf(*driver);
    ASSERT_EQ(info.result, 0u);
    auto entries = sink->entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const RecordedLogEntry &entry) {
        // rfind with position 0 can only match at the start, so this is a prefix test on the trace
        // line.
        return entry.text.rfind(u"GetScannerInfoString: *pstrOut = ", 0) == 0
            && entry.text.find(u"<ZBRScanner>") != std::u16string::npos
            && entry.text.find(u"</ZBRScanner>") != std::u16string::npos;
    }));
}

TEST_F(InfoDocumentTest, ClosedObjectHasNoDocument)
{
    driver->m_ulStatus = LLD_STATUS_CLOSED;
    EXPECT_EQ(infoOf(*driver).result, LLD_ERR_WRONG_SEQUENCE);
    EXPECT_TRUE(logged(*sink, u"GetScannerInfoString failed because m_ulStatus is 0"));
    // The status is still closed here, yet a null output pointer answers
    // LLD_ERR_INVALID_PARAMETER, so the parameter check comes before the state check.
    EXPECT_EQ(driver->GetScannerInfoString(nullptr), LLD_ERR_INVALID_PARAMETER);
}

/* Against the engine. */
class CountersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sink = captureDriverErrors();
        driver = bed.makeDriver<StringsTestLLD>();
        // Every test starts with the object open and locked with a zero wait.
        ASSERT_EQ(driver->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*driver, 0), 0u);
        // Puts the counts into the scanner's record (ADF 150 in total, multifeed 120, jam 7),
        // which the tests read back from the engine.
        editNvram(*driver, [](SorrelNVMData &nv) {
            nv.set(SorrelNVMData::ADFSingleModeScanCount, DWORD(100));
            nv.set(SorrelNVMData::ADFDuplexModeScanCount, DWORD(50));
            nv.set(SorrelNVMData::MultifeedCount, DWORD(120));
            nv.set(SorrelNVMData::JamCount, DWORD(7));
            nv.set(SorrelNVMData::BornYear, WORD(2016));
            nv.set(SorrelNVMData::BornMonth, WORD(3));
            nv.set(SorrelNVMData::BornDay, WORD(1));
        });
        // Clearing the log makes the command counts in the tests cover only their own calls, not
        // the setup.
        bed.engine().clearCommandLog();
    }

    void TearDown() override
    {
        // Both objects go before the bed, other first, because the bed's end checks the engine.
        other.reset();
        driver.reset();
    }

    // Counts NVRAM sends since the log was last cleared.
    size_t nvramWrites() { return commandsOfType(bed.engine(), SR_DTC_SEND_NVRAM); }

    std::shared_ptr<RecordingLogSink> sink;
    DriverTestBed bed;
    std::unique_ptr<StringsTestLLD> driver;
    std::unique_ptr<StringsTestLLD> other;
};

TEST_F(CountersTest, InformationInStateOneReadsFreshCountersAndStaysOpen)
{
    // Open but unlocked, the information call must take a temporary lock itself to read from the
    // scanner.
    ASSERT_EQ(driver->UnlockScanner(), 0u);
    Info info = infoOf(*driver);
    ASSERT_EQ(info.result, 0u);
    EXPECT_EQ(counter(info.text, u"ADFCount"), 150);
    EXPECT_EQ(counter(info.text, u"ADFMultifeedCount"), 120);
    EXPECT_EQ(counter(info.text, u"ClearRollerScanCount"), 30);
    EXPECT_NE(info.text.find(u"<![CDATA[2016 03 01]]>"), std::u16string::npos);
    EXPECT_EQ(commandsOfType(bed.engine(), SR_DTC_READ_NVRAM), 2u); /* head, then record */
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
    // The fresh read also refreshed the process's copy.
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::JamCount), 7u);

    /* The temporary lock was given back: another object can lock. */
    other = bed.makeDriver<StringsTestLLD>();
    ASSERT_EQ(other->OpenScanner(), 0u);
    EXPECT_EQ(LockWithWait(*other, 0), 0u);
}

TEST_F(CountersTest, WithTheScannerHeldByAnotherProcessTheDocumentComesFromTheCache)
{
    // The first call fills the cache with jam count 7; the scanner is then moved to 9 without the
    // object knowing.
    ASSERT_EQ(infoOf(*driver).result, 0u); /* the cache holds jam count 7 */
    editNvram(*driver, [](SorrelNVMData &nv) { nv.set(SorrelNVMData::JamCount, DWORD(9)); });
    ASSERT_EQ(driver->UnlockScanner(), 0u);
    ScannerHeldElsewhere holder(bed.path());
    ASSERT_TRUE(holder.holds());
    // Cleared only now, so the empty-log check covers the information call alone.
    bed.engine().clearCommandLog();

    Info info = infoOf(*driver);
    ASSERT_EQ(info.result, 0u);
    // The value is 7, not the scanner's 9: with the lock held elsewhere, the document is served
    // from the cache without any command.
    EXPECT_EQ(counter(info.text, u"ADFJamCount"), 7);
    EXPECT_TRUE(bed.engine().commandLog().empty()) << bed.engine().commandLogText();
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
}

TEST_F(CountersTest, AnUnreadableRecordFailsTheInformationAndGivesTheLockBack)
{
    ASSERT_EQ(infoOf(*driver).result, 0u);
    ASSERT_EQ(driver->UnlockScanner(), 0u);
    // Occurrence 0 makes every NVRAM read fail with CHECK.
    bed.failCommand(SR_OP_READ_NEW, SR_DTC_READ_NVRAM, sim::senses::invalidParameterField(), 0);

    Info info = infoOf(*driver);
    EXPECT_NE(info.result, 0u);
    EXPECT_EQ(info.result, driver->EngineError());
    // The record never arrived, so the log shows the unread BornDay as 0.
    EXPECT_TRUE(logged(*sink, u"GetScannerInfoString failed because SorrelNVMData.BornDay=0"));
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::JamCount), 7u);
    // Rules are cleared so the second object's open is not failed by the injected read errors.
    bed.engine().clearRules();
    other = bed.makeDriver<StringsTestLLD>();
    ASSERT_EQ(other->OpenScanner(), 0u);
    EXPECT_EQ(LockWithWait(*other, 0), 0u);
}

TEST_F(CountersTest, ResetsWriteTheFieldBackToTheScanner)
{
    struct Case {
        const WCHAR *path;
        size_t wireOffset;
        DWORD value;
    } cases[] = {
        {u"/ZBRScanner/ADFJamCount", kNvJam, 0},
        {u"//ADFMultifeedCount", kNvMultifeed, 3},
        {u"ADFSimplexCount", 4, 11}, /* relative to the document element */
        {u"/ZBRScanner/ADFDuplexCount", 8, 12},
        {u"/ZBRScanner/FlatbedScanCount", 12, 13},
        {u"/ZBRScanner/PadScanCount", 0, 14},
        {u"/ZBRScanner/RollerScanCount", 73, 15},
        {u"/ZBRScanner/*[last()]/preceding-sibling::ADFJamCount", kNvJam, 16},
    };
    // Each case writes a distinct value, so the offset read back proves which field the path
    // reached; the last case reaches the jam count again through a predicate and an axis.
    for (const Case &c : cases) {
        // The paths are ASCII, so narrowing each code unit to a char gives a readable trace name.
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        ASSERT_EQ(reset(*driver, c.path, c.value), 0u);
        EXPECT_EQ(engineNvram32(bed.engine(), c.wireOffset), c.value);
    }
    // The cache keeps the last value written for each field: jam 16 from the final case, roller
    // 15.
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::JamCount), 16u);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::RollerCount), 15u);
    /* The rest of the record went back as read. */
    EXPECT_EQ(engineNvram16(bed.engine(), 32), 2016);
}

TEST_F(CountersTest, ClearRollerResetStoresTheAdfCount)
{
    // The reset copies the ADF count, 150, into the multifeed count, so the derived count becomes
    // 150 - 150 = 0.
    ASSERT_EQ(reset(*driver, u"/ZBRScanner/ClearRollerScanCount", 0), 0u);
    EXPECT_EQ(engineNvram32(bed.engine(), kNvMultifeed), 150u);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::MultifeedCount), 150u);
    Info info = infoOf(*driver);
    EXPECT_EQ(counter(info.text, u"ClearRollerScanCount"), 0);
    EXPECT_EQ(counter(info.text, u"ADFMultifeedCount"), 150);
}

TEST_F(CountersTest, RefusedResetsSendNothing)
{
    struct Case {
        const char *name;
        const WCHAR *path;
        DWORD value;
        SIZE_T size;
        DWORD code;
        std::u16string text;
    } cases[] = {
        {"derived ADF count", u"/ZBRScanner/ADFCount", 0, 4, LLD_ERR_INVALID_XML_VALUE,
         u"ResetScannerCounter failed because of unsupported counter - ADFCount"},
        {"clear roller with 5", u"/ZBRScanner/ClearRollerScanCount", 5, 4,
         LLD_ERR_INVALID_XML_VALUE, u"ResetScannerCounter failed because *pIn = 5"},
        {"clear roller with 3 bytes", u"/ZBRScanner/ClearRollerScanCount", 0, 3,
         LLD_ERR_INVALID_PARAMETER, u"ResetScannerCounter failed because stSizeIn = 3"},
        {"counter with 3 bytes", u"/ZBRScanner/ADFJamCount", 0, 3, LLD_ERR_INVALID_PARAMETER,
         u"ResetScannerCounter failed because stSizeIn = 3"},
        {"the root", u"/ZBRScanner", 0, 4, LLD_ERR_INVALID_XML_VALUE,
         u"ResetScannerCounter failed because of unsupported counter - ZBRScanner"},
        {"a text node", u"/ZBRScanner/ADFJamCount/text()", 0, 4, LLD_ERR_INVALID_XML_VALUE,
         u"ResetScannerCounter failed because of unsupported counter - #text"},
        {"no node", u"/Other/ADFJamCount", 0, 4, LLD_ERR_INVALID_XML_VALUE,
         u"ResetScannerCounter failed because SetContext failed - /Other/ADFJamCount"},
        {"not a node set", u"count(//*)", 0, 4, LLD_ERR_INVALID_XML_VALUE,
         u"ResetScannerCounter failed because SetContext failed - count(//*)"},
        {"not XPath", u"/ZBRScanner[", 0, 4, LLD_ERR_INVALID_XML_VALUE,
         u"ResetScannerCounter failed because SetContext failed - /ZBRScanner["},
        {"no path", nullptr, 0, 4, LLD_ERR_INVALID_XML_VALUE,
         u"ResetScannerCounter failed because SetContext failed - "},
    };
    // Only 0 is accepted for ClearRollerScanCount, the value must be four bytes, and the path must
    // select a single counter element of the document.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty sink, so the message checked is the one that case
        // produced.
        sink->clear();
        EXPECT_EQ(reset(*driver, c.path, c.value, c.size), c.code);
        EXPECT_TRUE(logged(*sink, c.text));
    }

    /* Open but not locked: the roller reset answers the failure of its write. */
    ASSERT_EQ(driver->UnlockScanner(), 0u);
    EXPECT_EQ(reset(*driver, u"/ZBRScanner/ClearRollerScanCount", 0), LLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(reset(*driver, u"/ZBRScanner/ADFJamCount", 0), LLD_ERR_WRONG_SEQUENCE);
    // No refused call sent NVRAM, and the multifeed count is still the 120 from setup.
    EXPECT_EQ(nvramWrites(), 0u);
    EXPECT_EQ(engineNvram32(bed.engine(), kNvMultifeed), 120u);
}

TEST_F(CountersTest, AFailedWriteKeepsScannerAndCache)
{
    // Only the first NVRAM send fails, since that is the default occurrence.
    bed.failCommand(SR_OP_SEND_NEW, SR_DTC_SEND_NVRAM, sim::senses::invalidParameterField());
    DWORD result = reset(*driver, u"/ZBRScanner/ADFJamCount", 0);
    EXPECT_NE(result, 0u);
    // The error passed up is the scanner's last error, unchanged.
    EXPECT_EQ(result, DWORD(driver->m_SorrelScanner.LastError()));
    EXPECT_TRUE(logged(*sink, u"ResetScannerCounter failed because SendNVRAM failed"));
    // Neither the scanner nor the cache took the new jam count.
    EXPECT_EQ(engineNvram32(bed.engine(), kNvJam), 7u);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::JamCount), 7u);
}

TEST(CountersClassicTest, ARecordFromAFailedReadIsShownButNeverWrittenBack)
{
    auto sink = captureDriverErrors();
    // Classic generation, so SetNewProtocol receives 0 for this object.
    DriverTestBed bed(sim::Generation::Classic);
    auto driver = bed.makeDriver<StringsTestLLD>();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    /* The record arrives, then the command reports a failure. */
    sim::InjectionRule rule;
    rule.opcode = SR_OP_READ;
    rule.dataType = SR_DTC_READ_NVRAM;
    // Occurrence 0 applies the rule to every NVRAM read.
    rule.occurrence = 0;
    rule.action.kind = sim::Action::Kind::StatusByte;
    rule.action.value = 2;
    bed.engine().addRule(rule);
    bed.engine().clearCommandLog();

    Info info = infoOf(*driver);
    ASSERT_EQ(info.result, 0u);
    // The document is still returned, but the record is marked as not fresh.
    EXPECT_FALSE(driver->m_FreshNvData);
    // A reset needs a fresh record, so it fails with the engine error and sends nothing.
    EXPECT_EQ(reset(*driver, u"/ZBRScanner/ADFJamCount", 5), driver->EngineError());
    EXPECT_EQ(commandsOfType(bed.engine(), SR_DTC_SEND_NVRAM), 0u);
    EXPECT_TRUE(logged(*sink, u"ResetScannerCounter failed because ReadNVRAM failed"));
    driver.reset();
}

} // namespace
} // namespace scanlld::test
