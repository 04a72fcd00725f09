/*
 * The driver object base: device key, construction, compiled-in documents, power time-out
 * limits, background data and firmware version, and the named objects within one process.
 */
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/lld/CZBRBaseLLD.h"
#include "scanlld/lld/LLDUtilities.h"
#include "scanlld/lld/tests/LLDTestSupport.h"
#include "scanlld/result/LLDError.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/temp_world.h"

namespace {

using namespace lldtest;
using platform::UniqueBstr;

// Prefix handed to the named-object openers; every semaphore and event name the tests below expect
// begins with it.
constexpr const WCHAR *kPrefix = u"Global\\PQMTLLD_";

// Widens each byte to one UTF-16 unit, so the result is exact only for ASCII text such as the test
// binary's path.
std::u16string toU16(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

// Path of this test executable, used as a data source file with a readable version resource; the
// construction test expects "1, 0, 0, 0" when the 64-bit path points here.
std::u16string ownProgram()
{
    return toU16((scanstack::test::binDir() / "scanlld_lld_test").string());
}

// Joins the text of each error-level entry with a trailing "|", so one comparison checks both the
// messages and how many there were; other levels are skipped, and a sink with no errors gives an
// empty string.
std::u16string errorTexts(const RecordingLogSink &sink)
{
    std::u16string all;
    for (const RecordedLogEntry &entry : sink.entries()) {
        if (entry.level == LOG_ENTRY_ERROR)
            all += entry.text + u"|";
    }
    return all;
}

// Limits the driver's log source to error level, so only failure messages are recorded; the caller
// keeps the returned sink to read the entries back.
std::shared_ptr<RecordingLogSink> captureErrors()
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(u"ZBR Base LLD", LOG_ENTRY_ERROR);
    return sink;
}

// Removes the class key together with every device subkey, so each case starts from no device
// keys; the "no class key" case depends on this.
void clearClassKey()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey);
}

// With a path that matches no device key, the names stay empty and the data source version keeps
// its "X, X, X, X" placeholder; the transfer sizes, segment count, timeout and thread wait hold
// fixed starting values.
TEST(CZBRBaseLLD, MembersStartAtTheirDefaults)
{
    TestLLD lld(u"unknown path");
    EXPECT_EQ(lld.m_strSymbolicName, u"unknown path");
    EXPECT_EQ(lld.m_strFriendlyName, u"");
    EXPECT_EQ(lld.m_strHalModel, u"");
    EXPECT_EQ(lld.m_strTWAINDSVersion, u"X, X, X, X");
    EXPECT_EQ(lld.m_strFirmwareVersion, u"");
    EXPECT_FALSE(lld.m_hSemaphore);
    EXPECT_FALSE(lld.m_hWakeupEvent);
    EXPECT_EQ(lld.m_dwBackgroundSize, 0u);
    EXPECT_EQ(lld.m_ulStatus, 0u);
    EXPECT_EQ(lld.m_ulLargeTransfer, 0x80000u);
    EXPECT_EQ(lld.m_ulSmallTransfer, 0x20000u);
    EXPECT_EQ(lld.m_ulMaxSegment, 9u);
    EXPECT_EQ(lld.m_ulTimeout, 5000u);
    EXPECT_EQ(lld.m_ulThreadWait, 2000u);
}

/* ---- FindDeviceKey ---- */

struct DeviceKeyCase {
    // Labels the case in SCOPED_TRACE output.
    const char *name;
    // Fills the class key for this case; it runs after the key has been cleared.
    std::function<void()> setup;
    std::u16string path;
    // The FriendlyName value the lookup must return, or empty when it must fail.
    std::u16string expected;
};

// Taken together, the cases give the lookup rules: the match is exact and case-sensitive, keys
// without a SymbolicName are passed over, and the first matching key wins even when it lacks the
// requested value. A SymbolicName that is not a string, or is too long, never matches.
TEST(FindDeviceKey, FindsTheKeyWhoseSymbolicNameMatchesExactly)
{
    // 600 characters take 1202 bytes with the terminator, which is past the 1024-byte limit the
    // case name gives.
    const std::u16string longPath(600, u'p');
    const DeviceKeyCase cases[] = {
        {"match after other keys, one without SymbolicName",
         [] {
             addDeviceKey(u"0000",
                          {{u"SymbolicName", u"\\\\?\\usb#other"}, {u"FriendlyName", u"Other"}});
             addDeviceKey(u"0001", {{u"FriendlyName", u"No symbolic name"}});
             addDeviceKey(u"0002", {{u"SymbolicName", kDevicePath}, {u"FriendlyName", u"Ours"}});
         },
         kDevicePath, u"Ours"},
        {"first of two matches",
         [] {
             addDeviceKey(u"0000", {{u"SymbolicName", kDevicePath}, {u"FriendlyName", u"A"}});
             addDeviceKey(u"0001", {{u"SymbolicName", kDevicePath}, {u"FriendlyName", u"B"}});
         },
         kDevicePath, u"A"},
        {"case differs",
         [] {
             addDeviceKey(u"0000", {{u"SymbolicName", kDevicePath}, {u"FriendlyName", u"A"}});
         },
         u"\\\\?\\USB#VID_1234&PID_5678#5&1A2B&0&1#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", u""},
        {"prefix of the path",
         [] {
             addDeviceKey(u"0000", {{u"SymbolicName", kDevicePath}, {u"FriendlyName", u"A"}});
         },
         u"\\\\?\\usb#vid_1234&pid_5678", u""},
        {"value missing in the matching key",
         [] {
             addDeviceKey(u"0000", {{u"SymbolicName", kDevicePath}});
         },
         kDevicePath, u""},
        {"value missing there although a later key has it",
         [] {
             addDeviceKey(u"0000", {{u"SymbolicName", kDevicePath}});
             addDeviceKey(u"0001", {{u"SymbolicName", kDevicePath}, {u"FriendlyName", u"B"}});
         },
         kDevicePath, u""},
        {"SymbolicName is no string",
         [] {
             // Written directly instead of through addDeviceKey, so that SymbolicName can be
             // stored as a DWORD.
             platform::UniqueHkey key = createKey(std::u16string(kClassKey) + u"\\0000");
             setDword(key.get(), u"SymbolicName", 7);
             setString(key.get(), u"FriendlyName", u"A");
         },
         u"\a", u""},
        {"SymbolicName longer than 1024 bytes",
         [&] {
             addDeviceKey(u"0000", {{u"SymbolicName", longPath}, {u"FriendlyName", u"A"}});
         },
         longPath, u""},
        {"no device keys", [] { createKey(kClassKey); }, kDevicePath, u""},
        {"no class key", [] {}, kDevicePath, u""},
    };
    // The class key is cleared before each setup, so keys left by an earlier case cannot produce a
    // match.
    for (const DeviceKeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        clearClassKey();
        c.setup();
        EXPECT_EQ(CZBRBaseLLD::FindDeviceKey(u"FriendlyName", c.path), c.expected);
    }
}

TEST(FindDeviceKey, ReadsTheLongestValueThatFits)
{
    // With the 600-character case above, this brackets the size limit: a value of exactly 1024
    // bytes must still come back whole.
    const std::u16string value(511, u'v'); /* 1024 bytes with its terminator */
    addDeviceKey(u"0000", {{u"SymbolicName", kDevicePath}, {u"FriendlyName", value}});
    EXPECT_EQ(CZBRBaseLLD::FindDeviceKey(u"FriendlyName", kDevicePath), value);
}

/* ---- construction ---- */

TEST(CZBRBaseLLD, ReadsIdentityAndVersionsFromTheDeviceKey)
{
    // TWAIN_DS_PATH points at no file, so reading the version from it would have left the
    // placeholder; the expected "1, 0, 0, 0" shows which of the two paths the constructor used.
    addDeviceKey(u"0000",
                 {{u"SymbolicName", kDevicePath},
                  {u"FriendlyName", u"Damsur Orbit Scanner #2"},
                  {u"HAL_MODEL", u"PQMT"},
                  {u"TWAIN_64_PATH", ownProgram()},
                  {u"TWAIN_DS_PATH", u"/nonexistent/ds32"}});
    TestLLD lld;
    EXPECT_EQ(lld.m_strFriendlyName, u"Damsur Orbit Scanner #2");
    EXPECT_EQ(lld.m_strHalModel, u"PQMT");
    /* A 64-bit build reads the 64-bit data source's path. */
    EXPECT_EQ(lld.m_strTWAINDSVersion, u"1, 0, 0, 0");
    // The next test expects the same driver version with no device key at all, so this value does
    // not come from the key.
    EXPECT_EQ(lld.m_strDriverVersion, u"1, 0, 0, 0");
}

// Two stages: first with no device key, then with a key whose 64-bit data source path names a
// missing file; in both stages the version placeholder survives.
TEST(CZBRBaseLLD, MissingDeviceKeyOrDataSourceKeepsTheDefaults)
{
    {
        TestLLD lld;
        EXPECT_EQ(lld.m_strFriendlyName, u"");
        EXPECT_EQ(lld.m_strHalModel, u"");
        EXPECT_EQ(lld.m_strTWAINDSVersion, u"X, X, X, X");
        EXPECT_EQ(lld.m_strDriverVersion, u"1, 0, 0, 0");
    }
    // This key has no FriendlyName or HAL_MODEL; only the data source path is under test.
    addDeviceKey(
        u"0000",
        {{u"SymbolicName", kDevicePath}, {u"TWAIN_64_PATH", u"C:\\Windows\\twain_32\\missing.ds"}});
    TestLLD lld;
    EXPECT_EQ(lld.m_strTWAINDSVersion, u"X, X, X, X");
}

/* ---- compiled-in documents ---- */

TEST(GetXMLfromResources, AcceptsOnlyTextBehindTheUtf16Mark)
{
    struct Case {
        UINT id;
        bool loads;
        const char16_t *start; /* the text's first characters */
    };
    // Each id is a resource compiled into the driver module. Only the two texts that begin with
    // the UTF-16 mark load, and the mark alone yields an empty text.
    const Case cases[] = {
        {110, true, u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Settings"},
        {111, false, nullptr}, /* UTF-16 without the mark */
        {112, false, nullptr}, /* a single byte */
        {113, true, u""}, /* the mark alone */
        {114, false, nullptr}, /* UTF-8 with its mark */
        {119, false, nullptr}, /* no such resource */
    };
    // A sentinel pointer shows that a failed load leaves the caller's output pointer as it was,
    // rather than setting it to null.
    BSTR sentinel = SysAllocString(u"untouched");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        BSTR xml = sentinel;
        bool loaded = CZBRBaseLLD::GetXMLfromResources(CZBRBaseLLD::GetDriverModule(), &xml, c.id);
        ASSERT_EQ(loaded, c.loads);
        if (!c.loads) {
            EXPECT_EQ(xml, sentinel);
            continue;
        }
        // Ownership is taken before the assertions, so the string is freed even when one of them
        // ends the loop early.
        UniqueBstr owned(xml);
        ASSERT_NE(xml, nullptr);
        // Compares only as many characters as the expected start holds; the empty start of the
        // mark-only case makes this comparison hold trivially.
        EXPECT_EQ(std::u16string(xml).substr(0, std::char_traits<char16_t>::length(c.start)),
                  c.start);
    }
    // A null output pointer is refused even for a resource that loads.
    EXPECT_FALSE(CZBRBaseLLD::GetXMLfromResources(CZBRBaseLLD::GetDriverModule(), nullptr, 110));
    // No case took ownership of the sentinel, so it is freed here.
    SysFreeString(sentinel);
}

TEST(GetXMLfromResources, GivesTheWholeTextAfterTheMark)
{
    BSTR xml = nullptr;
    ASSERT_TRUE(CZBRBaseLLD::GetXMLfromResources(CZBRBaseLLD::GetDriverModule(), &xml, 110));
    UniqueBstr owned(xml);
    // Built from SysStringLen rather than up to the first null, so a mark or text past an embedded
    // null would still be seen.
    std::u16string text(xml, SysStringLen(xml));
    // The mark is stripped from the returned text.
    EXPECT_EQ(text.find(u'\uFEFF'), std::u16string::npos);
    // 13 is the length of "</Settings>\r\n" (11 characters plus CR and LF), so nothing is cut from
    // the end.
    EXPECT_EQ(text.substr(text.size() - 13), u"</Settings>\r\n");
}

/* ---- power time-out limits ---- */

void expectLimits(const PowerTimeoutLimits &l, WORD sleepMin, WORD sleepMax, WORD sleepDefault,
                  WORD offMin, WORD offMax, WORD offDefault)
{
    // Checks all six fields of the process-wide record in one call: the sleep range first, then
    // the off range.
    EXPECT_EQ(l.sleepMinimum, sleepMin);
    EXPECT_EQ(l.sleepMaximum, sleepMax);
    EXPECT_EQ(l.sleepDefault, sleepDefault);
    EXPECT_EQ(l.offMinimum, offMin);
    EXPECT_EQ(l.offMaximum, offMax);
    EXPECT_EQ(l.offDefault, offDefault);
}

TEST(PowerTimeoutLimits, StartAtTheProcessDefaults)
{
    // Before any driver object computes them, the process record holds sleep 0–240 with default
    // 15, and off 0–4320 with default 0.
    expectLimits(GetProcessPowerTimeoutLimits(), 0, 240, 15, 0, 4320, 0);
}

// One object recomputes the limits for each region named by SCANSTACK_GEOID. The sleep range and
// the off maximum stay fixed, while the off minimum and default are 0/0 for the first four cases
// and 15/240 for the last three.
TEST(PowerTimeoutLimits, OffRangeDependsOnTheRegion)
{
    addTestScanner();
    struct Case {
        const char *geoId; /* null: unset, the world's default region */
        WORD offMinimum;
        WORD offDefault;
    };
    const Case cases[] = {
        {nullptr, 0, 0}, {"244", 0, 0},    {"39", 0, 0},   {"166", 0, 0},
        {"94", 15, 240}, {"242", 15, 240}, {"1", 15, 240},
    };
    TestLLD lld;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.geoId ? c.geoId : "unset");
        if (c.geoId)
            setenv("SCANSTACK_GEOID", c.geoId, 1);
        else
            unsetenv("SCANSTACK_GEOID");
        // Both flags report that both ranges were set.
        EXPECT_EQ(lld.GetPowerTimeoutLimits(), POWER_LIMITS_OFF_RANGE | POWER_LIMITS_SLEEP_RANGE);
        // Sleep 1–120 with default 5 and an off maximum of 480 differ from the process defaults,
        // which shows the call overwrote the shared record.
        expectLimits(GetProcessPowerTimeoutLimits(), 1, 120, 5, c.offMinimum, 480, c.offDefault);
    }
}

// Traced through the cases: Min is required and must be a DWORD, or the built-in 1–120/5 stays. A
// missing Max then behaves as 0, so Min 0 alone gives 0–0 and pulls the default 5 down to 0. Min
// 10 with Max 60 raises the default to 10, and Max 70000 is capped at 65535.
TEST(PowerTimeoutLimits, RegistryOverridesTheSleepRangeOnlyWhenItIsWhole)
{
    addTestScanner();
    // In this region the off range is 0–480 with default 0, so only the sleep numbers vary between
    // cases.
    setenv("SCANSTACK_GEOID", "244", 1);
    const std::u16string sleepKey = u"Software\\Pelmora\\PQMT\\SleepTime";
    struct Case {
        const char *name;
        std::function<void(HKEY)> values;
        WORD sleepMin, sleepMax, sleepDefault;
    };
    const Case cases[] = {
        {"no values", [](HKEY) {}, 1, 120, 5},
        {"Min above Max",
         [](HKEY k) {
             setDword(k, u"Min", 5);
             setDword(k, u"Max", 3);
         },
         1, 120, 5},
        {"Min 0 alone", [](HKEY k) { setDword(k, u"Min", 0); }, 0, 0, 0},
        {"Max alone", [](HKEY k) { setDword(k, u"Max", 60); }, 1, 120, 5},
        {"default raised to Min",
         [](HKEY k) {
             setDword(k, u"Min", 10);
             setDword(k, u"Max", 60);
         },
         10, 60, 10},
        {"Min equal to Max",
         [](HKEY k) {
             setDword(k, u"Min", 30);
             setDword(k, u"Max", 30);
         },
         30, 30, 30},
        {"Min as text",
         [](HKEY k) {
             setString(k, u"Min", u"5");
             setDword(k, u"Max", 60);
         },
         1, 120, 5},
        {"Max beyond 16 bits",
         [](HKEY k) {
             setDword(k, u"Min", 0);
             setDword(k, u"Max", 70000);
         },
         0, 65535, 5},
    };
    TestLLD lld;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the whole tree above the override key, so values from the previous case are
        // gone.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Pelmora");
        {
            // The inner scope closes the key handle before the driver object reads the values.
            platform::UniqueHkey key = createKey(sleepKey);
            c.values(key.get());
        }
        // The return flags are not checked here; only the stored record matters.
        lld.GetPowerTimeoutLimits();
        expectLimits(GetProcessPowerTimeoutLimits(), c.sleepMin, c.sleepMax, c.sleepDefault, 0, 480,
                     0);
    }
}

// The override key sits under the PQMT path but the device's model is OTHER, so its Min 0 is
// ignored and the built-in 1–120 sleep range applies; the override is looked up under the device's
// own model.
TEST(PowerTimeoutLimits, OverrideBelongsToTheDevicesModel)
{
    setenv("SCANSTACK_GEOID", "244", 1);
    addDeviceKey(u"0000", {{u"SymbolicName", kDevicePath}, {u"HAL_MODEL", u"OTHER"}});
    platform::UniqueHkey key = createKey(u"Software\\Pelmora\\PQMT\\SleepTime");
    setDword(key.get(), u"Min", 0);
    TestLLD lld;
    lld.GetPowerTimeoutLimits();
    expectLimits(GetProcessPowerTimeoutLimits(), 1, 120, 5, 0, 480, 0);
}

/* ---- firmware version, background data, fallback dispatch ---- */

TEST(CZBRBaseLLD, FallbackDispatchAnswersFirmwareAndBackgroundOnly)
{
    // Of the base object's dispatch, the firmware version and background codes are the ones
    // answered. Every other code listed, including an unknown one, returns
    // LLD_ERR_NOT_IMPLEMENTED.
    TestLLD lld;
    lld.m_strFirmwareVersion = u"1.07";
    BSTR out = nullptr;
    EXPECT_EQ(
        lld.DoControlCode(LLD_CC_GET_FIRMWARE_VERSION, nullptr, &out, nullptr, 0, nullptr, nullptr),
        0u);
    UniqueBstr version(out);
    EXPECT_EQ(std::u16string(out, SysStringLen(out)), u"1.07");

    // Both size and buffer are sixteen bytes, so the test can see that refused codes leave the
    // size unchanged and the output null.
    SIZE_T size = 16;
    BYTE buffer[16] = {};
    for (DWORD code : {LLD_CC_GET_SCHEMA, LLD_CC_LOCK_SCANNER, LLD_CC_STATUS, LLD_CC_GET_SUPPORTED,
                       LLD_CC_SET_PAGE_NUMBER, LLD_CC_GET_DFD_INFO, 0x80000099u}) {
        SCOPED_TRACE(code);
        out = nullptr;
        EXPECT_EQ(lld.DoControlCode(code, nullptr, &out, buffer, sizeof(buffer), buffer, &size),
                  LLD_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 16u);
    }
    DWORD boundary = 0;
    // Read is likewise unimplemented in the base object.
    EXPECT_EQ(lld.Read(buffer, &size, &out, &boundary), LLD_ERR_NOT_IMPLEMENTED);
}

// An empty version still yields an allocated, zero-length BSTR rather than null; a null output
// pointer is refused.
TEST(CZBRBaseLLD, EmptyFirmwareVersionIsAnEmptyString)
{
    TestLLD lld;
    BSTR out = nullptr;
    EXPECT_EQ(lld.GetFirmwareVersion(&out), 0u);
    UniqueBstr version(out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SysStringLen(out), 0u);
    EXPECT_EQ(lld.GetFirmwareVersion(nullptr), LLD_ERR_INVALID_PARAMETER);
}

// Sets the size, a copy of the image bytes and the XML (null when none is given); an empty image
// still gets a zero-length allocation.
void storeBackground(TestLLD &lld, const std::vector<BYTE> &image, const WCHAR *xml)
{
    lld.m_dwBackgroundSize = static_cast<DWORD>(image.size());
    lld.m_pBackground = std::make_unique<BYTE[]>(image.size());
    std::copy(image.begin(), image.end(), lld.m_pBackground.get());
    lld.m_bstrBackgroundXml.reset(xml ? SysAllocString(xml) : nullptr);
}

// Both the image and its XML must be stored. With either missing, the call fails with
// LLD_ERR_WRONG_SEQUENCE, leaves size and xml untouched, and logs one error.
TEST(GetBackgroundData, WithoutAStoredImageIsOutOfSequence)
{
    auto sink = captureErrors();
    struct Case {
        const char *name;
        std::vector<BYTE> image;
        const WCHAR *xml;
    };
    const Case cases[] = {
        {"nothing stored", {}, nullptr},
        {"image without XML", {1, 2, 3}, nullptr},
        {"XML without image", {}, u"<Background/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLLD lld;
        // In the "nothing stored" case storeBackground is skipped, so the members keep their
        // constructed state.
        if (!c.image.empty() || c.xml)
            storeBackground(lld, c.image, c.xml);
        BYTE buffer[8] = {};
        SIZE_T size = sizeof(buffer);
        BSTR xml = nullptr;
        EXPECT_EQ(
            lld.DoControlCode(LLD_CC_GET_BACKGROUND_DATA, nullptr, &xml, nullptr, 0, buffer, &size),
            LLD_ERR_WRONG_SEQUENCE);
        EXPECT_EQ(size, sizeof(buffer));
        EXPECT_EQ(xml, nullptr);
    }
    // Three cases, three logged errors.
    EXPECT_EQ(errorTexts(*sink),
              u"GetBackgroundData failed because |"
              u"GetBackgroundData failed because |"
              u"GetBackgroundData failed because |");
}

// Five stored bytes against a size of 4: the call writes the needed 5 into size, leaves the buffer
// untouched (still 0xEE), and returns no XML.
TEST(GetBackgroundData, ReportsTheNeededSizeWhenTheBufferIsTooSmall)
{
    auto sink = captureErrors();
    TestLLD lld;
    storeBackground(lld, {10, 20, 30, 40, 50}, u"<Background Width=\"5\"/>");
    BYTE buffer[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    SIZE_T size = 4;
    BSTR xml = nullptr;
    EXPECT_EQ(
        lld.DoControlCode(LLD_CC_GET_BACKGROUND_DATA, nullptr, &xml, nullptr, 0, buffer, &size),
        LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(xml, nullptr);
    EXPECT_EQ(errorTexts(*sink), u"GetBackgroundData failed because |");

    /* The code carries no buffer flag: a caller may pass no size or no buffer at all. */
    EXPECT_EQ(
        lld.DoControlCode(LLD_CC_GET_BACKGROUND_DATA, nullptr, &xml, nullptr, 0, buffer, nullptr),
        LLD_ERR_INVALID_PARAMETER);
    // Reset because the first call wrote the needed 5 into size.
    size = sizeof(buffer);
    EXPECT_EQ(
        lld.DoControlCode(LLD_CC_GET_BACKGROUND_DATA, nullptr, &xml, nullptr, 0, nullptr, &size),
        LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(xml, nullptr);
}

// With room for 8 bytes, the five image bytes are copied and size becomes the 5 written. The
// remaining three bytes stay zero, and the XML comes back as a string the caller owns.
TEST(GetBackgroundData, CopiesImageAndXml)
{
    TestLLD lld;
    storeBackground(lld, {10, 20, 30, 40, 50}, u"<Background Width=\"5\"/>");
    BYTE buffer[8] = {};
    SIZE_T size = sizeof(buffer);
    BSTR xml = nullptr;
    ASSERT_EQ(
        lld.DoControlCode(LLD_CC_GET_BACKGROUND_DATA, nullptr, &xml, nullptr, 0, buffer, &size),
        0u);
    UniqueBstr owned(xml);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 8),
              (std::vector<BYTE> {10, 20, 30, 40, 50, 0, 0, 0}));
    ASSERT_NE(xml, nullptr);
    // The returned pointer differs from the stored one, so freeing the caller's string leaves the
    // object's copy intact.
    EXPECT_NE(xml, lld.m_bstrBackgroundXml.get());
    EXPECT_EQ(std::u16string(xml), u"<Background Width=\"5\"/>");
}

/* ---- named objects in one process ---- */

TEST(NamedSemaphore, IsNamedByThePrefixAndTheUsbInstanceId)
{
    struct Case {
        const WCHAR *path;
        const WCHAR *instanceId; /* null: the path gives none */
    };
    // Traced through the cases, the instance id is the text between the '#' after the first
    // lowercase "pid_" and the next '#'. The search is case-sensitive, a missing closing '#' gives
    // no id, and "##" gives an empty id, which is refused just like no id.
    const Case cases[] = {
        {kDevicePath, u"5&1a2b&0&1"},
        {u"\\\\?\\usb#vid_1234&pid_5678#ABC#{guid}#pid_9#x#", u"ABC"},
        {u"vid_1#v#pid_2#inst#rest", u"inst"},
        {u"pid_5678##tail", u""},
        {u"\\\\?\\usb#vid_1234&pid_5678#5&1a2b&0&1", nullptr},
        {u"\\\\?\\usb#vid_1234&pid_5678", nullptr},
        {u"\\\\?\\USB#VID_1234&PID_5678#5&1a2b&0&1#{guid}", nullptr},
        {u"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.path));
        auto sink = captureErrors();
        TestLLD lld(c.path);
        DWORD result = lld.OpenNamedSemaphore(kPrefix);
        // Without a usable id, the open fails with LLD_ERR_OUT_OF_MEMORY and logs the name it
        // tried: the prefix plus whatever id was found.
        if (!c.instanceId || !*c.instanceId) {
            EXPECT_EQ(result, LLD_ERR_OUT_OF_MEMORY);
            EXPECT_FALSE(lld.m_hSemaphore);
            EXPECT_EQ(errorTexts(*sink),
                      u"OpenScanner failed to create named semaphore - Global\\PQMTLLD_"
                          + std::u16string(c.instanceId ? c.instanceId : u"") + u"|");
            continue;
        }
        EXPECT_EQ(result, 0u);
        // The id found is also kept as the serial number.
        EXPECT_EQ(lld.m_strSerialNumber, c.instanceId);
        std::u16string name = std::u16string(kPrefix) + c.instanceId;
        // Opening by name through a second handle shows the semaphore was created under that name.
        platform::UniqueKernelHandle other(
            OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()));
        EXPECT_TRUE(other) << "the semaphore exists under its name";
        EXPECT_EQ(errorTexts(*sink), u"");
    }
}

// Two objects for the same device share one named semaphore whose single count only one of them
// can hold.
TEST(NamedSemaphore, AdmitsOneHolderAtATime)
{
    auto sink = captureErrors();
    TestLLD first;
    TestLLD second;
    first.m_strObjectPrefix = kPrefix;
    second.m_strObjectPrefix = kPrefix;

    /* Reserve opens the semaphore when no handle is held. */
    ASSERT_EQ(first.ReserveNamedSemaphore(0), 0u);
    EXPECT_TRUE(first.m_hSemaphore);
    // The second object is refused while the first holds the count, and the refusal is logged
    // once.
    EXPECT_EQ(second.ReserveNamedSemaphore(50), LLD_ERR_IN_USE);
    EXPECT_TRUE(second.m_hSemaphore) << "the handle is held from the open to the close";
    EXPECT_EQ(errorTexts(*sink), u"OpenScanner failed to reserve the semaphore because is in use|");

    /* Later refusals keep the handle and the serial number the configuration gave. */
    second.m_strSerialNumber = u"ds0a1b2c3d";
    EXPECT_EQ(second.ReserveNamedSemaphore(0), LLD_ERR_IN_USE);
    // Releasing the first object's count directly lets the second reserve it, after which the
    // first is refused.
    ASSERT_TRUE(ReleaseSemaphore(first.m_hSemaphore.get(), 1, nullptr));
    EXPECT_EQ(second.ReserveNamedSemaphore(0), 0u);
    EXPECT_EQ(second.m_strSerialNumber, u"ds0a1b2c3d");
    EXPECT_EQ(first.ReserveNamedSemaphore(0), LLD_ERR_IN_USE);

    /* The count never exceeds one. */
    ASSERT_TRUE(ReleaseSemaphore(second.m_hSemaphore.get(), 1, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(second.m_hSemaphore.get(), 1, nullptr));
    // Releasing through the object drops its handle.
    second.ReleaseNamedSemaphore();
    EXPECT_FALSE(second.m_hSemaphore);
}

TEST(NamedSemaphore, ReservationWithoutANameableDeviceFails)
{
    // This path has no "pid_" field, so no name can be built, and reservation fails the same way
    // the open does.
    TestLLD lld(u"no product id");
    lld.m_strObjectPrefix = kPrefix;
    EXPECT_EQ(lld.ReserveNamedSemaphore(0), LLD_ERR_OUT_OF_MEMORY);
}

// The event name is the prefix, then "WakeupTransaction", then the friendly name with its first
// '#' removed. Later '#' characters stay, and a name of only "#" leaves the bare suffix.
TEST(WakeupEvent, NameDropsOnlyTheFirstHashOfTheFriendlyName)
{
    struct Case {
        const WCHAR *friendlyName;
        const WCHAR *eventName;
    };
    const Case cases[] = {
        {u"Orbit#1#2", u"Global\\PQMTLLD_WakeupTransactionOrbit1#2"},
        {u"Damsur Orbit Scanner #2", u"Global\\PQMTLLD_WakeupTransactionDamsur Orbit Scanner 2"},
        {u"NoHash", u"Global\\PQMTLLD_WakeupTransactionNoHash"},
        {u"#", u"Global\\PQMTLLD_WakeupTransaction"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.friendlyName));
        // Cleared so that each case's friendly name is the only device key present.
        clearClassKey();
        addTestScanner(c.friendlyName);
        TestLLD lld;
        ASSERT_EQ(lld.OpenNamedEvent(kPrefix), 0u);
        // SYNCHRONIZE access is enough to wait on the event.
        platform::UniqueKernelHandle observer(OpenEventW(SYNCHRONIZE, FALSE, c.eventName));
        ASSERT_TRUE(observer);
        EXPECT_EQ(WaitForSingleObject(observer.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "created unsignalled";
        // One signal satisfies exactly one zero-length wait, as the next two checks show.
        EXPECT_EQ(lld.SignalNamedEvent(), 0u);
        EXPECT_EQ(WaitForSingleObject(observer.get(), 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(observer.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "auto-reset";
    }
}

TEST(WakeupEvent, OpensAnExistingEventAndNeedsAHandleToSignal)
{
    addTestScanner(u"Orbit#1");
    platform::UniqueKernelHandle existing(
        CreateEventW(nullptr, TRUE, FALSE, u"Global\\PQMTLLD_WakeupTransactionOrbit1"));
    ASSERT_TRUE(existing);
    TestLLD lld;
    // Before OpenNamedEvent no handle is held, and signalling fails with LLD_ERR_OUT_OF_MEMORY.
    EXPECT_EQ(lld.SignalNamedEvent(), LLD_ERR_OUT_OF_MEMORY);
    ASSERT_EQ(lld.OpenNamedEvent(kPrefix), 0u);
    EXPECT_EQ(lld.SignalNamedEvent(), 0u);
    /* The existing manual-reset event was opened, not replaced. */
    EXPECT_EQ(WaitForSingleObject(existing.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(existing.get(), 0), WAIT_OBJECT_0);
}

TEST(WakeupEvent, UnnameableEventIsReported)
{
    auto sink = captureErrors();
    // A 300-character friendly name gives an event name that cannot be created; the log carries
    // the full attempted name.
    addTestScanner(std::u16string(300, u'n'));
    TestLLD lld;
    EXPECT_EQ(lld.OpenNamedEvent(kPrefix), LLD_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(errorTexts(*sink),
              u"OpenNamedEvent failed to create named event - "
              u"Global\\PQMTLLD_WakeupTransaction"
                  + std::u16string(300, u'n') + u"|");
}

} // namespace
