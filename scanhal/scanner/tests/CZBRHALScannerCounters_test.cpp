/*
 * The scan counters copied into the registry: when HWProps.ini asks for it, after the service
 * object's open, a counter reset and a job's end; the serial number that names the key.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/util/MakerFolders.h"

#include "scanhal/scanner/tests/ScannerTestSupport.h"

using namespace scanhal::test;

namespace {

// Builds an INFO document with the serial in CDATA and three counters; PadScanCount is always 7.
std::u16string info(const std::u16string &serial, int adf, int flatbed)
{
    const auto number = Decimal;
    return u"<ZBRScanner><SerialNumber><![CDATA[" + serial
        + u"]]></SerialNumber><Counters><PadScanCount>7</PadScanCount><ADFCount>" + number(adf)
        + u"</ADFCount><FlatbedScanCount>" + number(flatbed)
        + u"</FlatbedScanCount></Counters></ZBRScanner>";
}

// Reads a DWORD counter under the serial's key; nullopt when the key or the value is absent or is
// not REG_DWORD.
std::optional<DWORD> counter(const std::u16string &serial, const char16_t *name)
{
    const std::u16string key = u"Software\\Pelmora\\PQMT\\Info\\" + serial;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

class CountersTest : public ScannerTest
{
protected:
    // Writes HWProps.ini into the model's Program Files (x86) folder, creating the folder first.
    void writeHWProps(const std::string &text)
    {
        std::u16string folder;
        ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", folder));
        const std::filesystem::path path = platform::toUtf8(folder);
        std::filesystem::create_directories(path);
        std::ofstream(path / "HWProps.ini") << text;
    }
};

} // namespace

// A service open with UpdateCountersInRegistry=1 under [HAL] asks INFO once, with empty XML in.
// ADFJamCount is not in the document and is still written, as 0.
TEST_F(CountersTest, ServiceOpenCopiesTheCounters)
{
    writeHWProps("[HAL]\r\nUpdateCountersInRegistry=1\r\n");
    script_->answer(LLD_CC_INFO, {{TRUE, info(u"SN0042", 120, 3), {}, {}}});
    auto service = makeScanner(true);
    ASSERT_TRUE(service->OpenScanner());
    EXPECT_EQ(counter(u"SN0042", u"ADFCount"), 120u);
    EXPECT_EQ(counter(u"SN0042", u"FlatbedScanCount"), 3u);
    EXPECT_EQ(counter(u"SN0042", u"PadScanCount"), 7u);
    EXPECT_EQ(counter(u"SN0042", u"ADFJamCount"), 0u);
    const auto infos = script_->callsOf(LLD_CC_INFO);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].strIn, u"");
}

// A client open copies nothing. A counter reset copies the first INFO answer (1), and a read
// ending with boundary 6 copies the second (2).
TEST_F(CountersTest, CounterResetAndJobEndCopyThem)
{
    writeHWProps("[HAL]\r\nUpdateCountersInRegistry=1\r\n");
    script_->answer(LLD_CC_INFO,
                    {{TRUE, info(u"SN0042", 1, 1), {}, {}}, {TRUE, info(u"SN0042", 2, 1), {}, {}}});
    auto client = makeScanner();
    ASSERT_TRUE(client->OpenScanner());
    EXPECT_FALSE(counter(u"SN0042", u"ADFCount"));

    ControlArguments reset;
    reset.dword(0);
    ASSERT_EQ(control(*client, 19, reset, u"/Counters/ADFCount"), S_OK);
    EXPECT_EQ(counter(u"SN0042", u"ADFCount"), 1u);

    script_->queueReads({{TRUE, 10, 0, u"<Result/>", 6}});
    BYTE buffer[16];
    SIZE_T size = sizeof buffer;
    BSTR meta = nullptr;
    DWORD boundary = 0;
    EXPECT_TRUE(client->LLDRead(buffer, &size, &meta, &boundary));
    SysFreeString(meta);
    EXPECT_EQ(counter(u"SN0042", u"ADFCount"), 2u);
}

/* A refused read ended no job, whatever boundary the caller handed in. */
TEST_F(CountersTest, RefusedReadCopiesNothing)
{
    writeHWProps("[HAL]\r\nUpdateCountersInRegistry=1\r\n");
    auto client = makeScanner();
    ASSERT_TRUE(client->OpenScanner());
    script_->reset();
    script_->queueReads({{FALSE, 0, 0, FakeResultDocument(0x8007), std::nullopt},
                         {FALSE, 0, 0, std::nullopt, std::nullopt}});
    for (int call = 0; call < 2; ++call) {
        BYTE buffer[16];
        SIZE_T size = sizeof buffer;
        BSTR meta = nullptr;
        // The caller hands in boundary 6; each refusal sets it back to 0 and asks no INFO.
        DWORD boundary = 6;
        EXPECT_FALSE(client->LLDRead(buffer, &size, &meta, &boundary));
        SysFreeString(meta);
        EXPECT_EQ(boundary, 0u);
    }
    EXPECT_TRUE(script_->callsOf(LLD_CC_INFO).empty());
}

// An empty file, a value of 0, and the key under another section each leave INFO unasked.
TEST_F(CountersTest, NothingIsCopiedUnlessAskedFor)
{
    for (const char *ini : {"", "[HAL]\r\nUpdateCountersInRegistry=0\r\n",
                            "[TWAIN]\r\nUpdateCountersInRegistry=1\r\n"}) {
        SCOPED_TRACE(ini);
        writeHWProps(ini);
        script_->reset();
        auto service = makeScanner(true);
        ASSERT_TRUE(service->OpenScanner());
        EXPECT_TRUE(script_->callsOf(LLD_CC_INFO).empty());
    }
}

// An empty serial, serials with backslashes or "..", and a 70-character serial each get no counter
// written.
TEST_F(CountersTest, SerialNumberMustNameOneKey)
{
    writeHWProps("[HAL]\r\nUpdateCountersInRegistry=1\r\n");
    for (const char16_t *serial :
         {u"", u"..\\..\\Evil", u"A\\B",
          u"0123456789012345678901234567890123456789012345678901234567890123456789"}) {
        SCOPED_TRACE(platform::toUtf8(serial));
        script_->answer(LLD_CC_INFO, {{TRUE, info(serial, 5, 5), {}, {}}});
        auto service = makeScanner(true);
        ASSERT_TRUE(service->OpenScanner());
        EXPECT_FALSE(counter(serial, u"ADFCount"));
    }
    // subkeys stays 0 when the Info key cannot be opened, so the check holds whether the key is
    // missing or empty.
    DWORD subkeys = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmora\\PQMT\\Info", 0, KEY_READ, &key)
        == ERROR_SUCCESS) {
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
    }
    EXPECT_EQ(subkeys, 0u);
}
