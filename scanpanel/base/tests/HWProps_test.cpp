/*
 * HWProps.ini as the panel writes it (the byte-order mark only on a missing or empty file,
 * line breaks refused, other sections kept, the owner's alone) and the firmware updater's
 * per-user question.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"
#include "platform/world/profile.h"
#include "platform/world/world.h"

#include "scanpanel/base/tests/TestPanel.h"

namespace {

// Each char16_t becomes two bytes, low byte first (UTF-16LE with no mark), so u'[' (0x5B) gives 5B
// 00.
std::string utf16(const std::u16string &text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

class HWPropsTest : public testing::Test
{
protected:
    HWPropsTest()
    {
        // An absolute path under the world's root, so the file's place does not depend on the
        // working directory.
        folder = std::filesystem::absolute(platform::world::root()) / "Model";
        std::filesystem::create_directories(folder);
        panel.setModelFolder(platform::toUtf16(folder.string() + "/"));
    }

    std::filesystem::path file() const { return folder / "HWProps.ini"; }
    void writeFile(const std::string &bytes) const
    {
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::string fileBytes() const
    {
        std::ifstream in(file(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path folder;
    TestPanel panel;
};

} // namespace

TEST_F(HWPropsTest, MarkOnlyOnAMissingOrEmptyFile)
{
    // The expected new section as plain bytes, used where it is appended after UTF-8 content.
    const std::string entry = "[TWAIN]\r\nDriversProfile=_\r\n";
    // Only a missing or empty file gets FF FE and UTF-16LE. Existing content keeps its encoding:
    // the section is appended in UTF-8 after UTF-8 text and in UTF-16LE after a marked file.
    const struct {
        const char *name;
        std::optional<std::string> before;
        std::string after;
    } cases[] = {
        {"missing", std::nullopt, "\xFF\xFE" + utf16(u"[TWAIN]\r\nDriversProfile=_\r\n")},
        {"empty", "", "\xFF\xFE" + utf16(u"[TWAIN]\r\nDriversProfile=_\r\n")},
        {"UTF-8 content", "[HAL]\r\nX=1\r\n", "[HAL]\r\nX=1\r\n" + entry},
        {"UTF-16 content", "\xFF\xFE" + utf16(u"[HAL]\r\nX=1\r\n"),
         "\xFF\xFE" + utf16(u"[HAL]\r\nX=1\r\n[TWAIN]\r\nDriversProfile=_\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed so the "missing" case starts without one; removing an absent file
        // only returns false.
        std::filesystem::remove(file());
        if (c.before)
            writeFile(*c.before);
        EXPECT_TRUE(panel.WriteHWPropsString(u"DriversProfile", u"_", u"TWAIN"));
        EXPECT_EQ(fileBytes(), c.after);
        /* The world's file is its owner's alone, made here or found open to others. */
        EXPECT_EQ(std::filesystem::status(file()).permissions(), std::filesystem::perms(0600));
    }
}

/* The HAL reads its own keys from [HAL] of the same file: a value with a line break must not
 * write one there. */
TEST_F(HWPropsTest, LineBreaksAreRefusedAndOtherSectionsKept)
{
    // A marked file with a [HAL] key whose value must stay 0.
    const std::string before = "\xFF\xFE" + utf16(u"[HAL]\r\nUpdateCountersInRegistry=0\r\n");
    writeFile(before);
    // A CRLF in the value, or a bare \n in the key, is refused with false, and the file's bytes
    // are left exactly as they were.
    EXPECT_FALSE(panel.WriteHWPropsString(u"DriversProfile",
                                          u"x\r\n[HAL]\r\nUpdateCountersInRegistry=1", u"TWAIN"));
    EXPECT_FALSE(panel.WriteHWPropsString(u"Drivers\nProfile", u"x", u"TWAIN"));
    EXPECT_EQ(fileBytes(), before);

    // The int write lands in [TWAIN], as the expected bytes show, and a negative number keeps its
    // minus sign.
    EXPECT_TRUE(panel.WriteHWPropsInt(u"TWAIN_AutoXfer", -3));
    EXPECT_TRUE(panel.WriteHWPropsString(u"DriversProfile", u"My preset", u"TWAIN"));
    // The new section is appended after [HAL], with its keys in write order.
    EXPECT_EQ(fileBytes(),
              "\xFF\xFE"
                  + utf16(u"[HAL]\r\nUpdateCountersInRegistry=0\r\n"
                          u"[TWAIN]\r\nTWAIN_AutoXfer=-3\r\nDriversProfile=My preset\r\n"));
    const std::u16string path = platform::toUtf16(file().string());
    // Read back through the profile API, the HAL's key is still 0.
    EXPECT_EQ(GetPrivateProfileIntW(u"HAL", u"UpdateCountersInRegistry", 9, path.c_str()), 0u);
}

TEST_F(HWPropsTest, ReadsGiveTheDefaultForNothing)
{
    writeFile("[TWAIN]\r\nDriversProfile=\r\nTWAIN_Topmost=1\r\nName=Preset A\r\n");
    // A key present with an empty value gives the default, just like an absent key.
    EXPECT_EQ(panel.GetHWPropsString(u"DriversProfile", u"@Last@used@", u"TWAIN"), u"@Last@used@");
    EXPECT_EQ(panel.GetHWPropsString(u"Name", u"@Last@used@", u"TWAIN"), u"Preset A");
    // A key that exists only in another section gives the default.
    EXPECT_EQ(panel.GetHWPropsString(u"Name", u"d", u"HAL"), u"d");
    EXPECT_EQ(panel.GetHWPropsInt(u"TWAIN_Topmost", 0, u"TWAIN"), 1);
    EXPECT_EQ(panel.GetHWPropsInt(u"TWAIN_Lock", 5, u"TWAIN"), 5);
}

TEST_F(HWPropsTest, WriteIntoAMissingFolderFails)
{
    // Points at a folder that does not exist; the write reports false.
    panel.setModelFolder(platform::toUtf16((folder / "none").string() + "/"));
    EXPECT_FALSE(panel.WriteHWPropsInt(u"TWAIN_AutoXfer", 1));
}

/* The updater keys its question by the device's name without the instance number. */
TEST(FirmwareUpdateAsking, KeyedByTheNameBeforeTheNumber)
{
    // The name is cut just before the character that precedes '#': "AB#1" has '#' at index 2 and
    // keeps one character, "A". With '#' at index 0 or 1, or no '#' at all, the whole name is
    // kept.
    const struct {
        const char16_t *friendlyName;
        const char16_t *keyName;
    } cases[] = {
        {u"Orbit Scanner #2", u"Orbit Scanner"},
        {u"AB#1", u"A"},
        {u"A#1", u"A#1"},
        {u"#2 Orbit", u"#2 Orbit"},
        {u"Orbit", u"Orbit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.friendlyName));
        TestPanel panel;
        panel.setFriendlyName(c.friendlyName);
        const std::u16string key = std::u16string(u"Software\\Pelmora\\FWUpdater\\") + c.keyName;
        // Deletes the whole subtree so each case starts with no flag, which reads as asking.
        RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Pelmora\\FWUpdater");
        EXPECT_TRUE(panel.GetFirmwareUpdateAsking()) << "missing";
        // Written as a DWORD under the user's key named from the cut friendly name.
        panel.setNotAsking(2);
        DWORD value = 0;
        DWORD size = sizeof(value);
        EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), u"NotAsking", RRF_RT_REG_DWORD,
                               nullptr, &value, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, 2u);
        EXPECT_FALSE(panel.GetFirmwareUpdateAsking());
        // Only the value 2 stops the asking; 0, 1 and 3 all ask.
        for (int asking : {0, 1, 3}) {
            panel.setNotAsking(asking);
            EXPECT_TRUE(panel.GetFirmwareUpdateAsking()) << asking;
        }
    }
}

/* The updater may store its flag as text, binary or a wider number: it is read as an integer,
 * binary data as the UTF-16 text of all its bytes. */
TEST(FirmwareUpdateAsking, ReadsTheFlagWhateverItsForm)
{
    // "Orbit Scanner #1", set below, cuts to this key name.
    const std::u16string key = u"Software\\Pelmora\\FWUpdater\\Orbit Scanner";
    // The string's bytes, its terminating zero included.
    const auto text = [](const std::u16string &value) {
        std::vector<BYTE> bytes((value.size() + 1) * sizeof(char16_t));
        std::memcpy(bytes.data(), value.c_str(), bytes.size());
        return bytes;
    };
    const unsigned long long two = 2;
    // Text is parsed as an integer, blanks allowed, and anything else counts as no flag. Binary is
    // taken as UTF-16: {'2',0} is "2", while text(u"2") adds a zero character and {2,0,0,0} gives
    // control characters, so neither is 2. A QWORD of 2 stops asking.
    const struct {
        const char *name;
        DWORD type;
        std::vector<BYTE> data;
        bool asking;
    } cases[] = {
        {"text 2", REG_SZ, text(u"2"), false},
        {"text 2 with blanks", REG_SZ, text(u" 2 "), false},
        {"text 0", REG_SZ, text(u"0"), true},
        {"text not a number", REG_SZ, text(u"never"), true},
        {"empty text", REG_SZ, text(u""), true},
        {"binary text 2", REG_BINARY, {'2', 0}, false},
        {"binary text 2 with its zero", REG_BINARY, text(u"2"), true},
        {"binary bytes of the number 2", REG_BINARY, {2, 0, 0, 0}, true},
        {"qword 2", REG_QWORD,
         std::vector<BYTE>(reinterpret_cast<const BYTE *>(&two),
                           reinterpret_cast<const BYTE *>(&two) + sizeof(two)),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestPanel panel;
        panel.setFriendlyName(u"Orbit Scanner #1");
        HKEY created = nullptr;
        // Only KEY_SET_VALUE is needed, since the panel does its own read; each case overwrites
        // the same value.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &created, nullptr),
                  ERROR_SUCCESS);
        const platform::UniqueHkey opened(created);
        ASSERT_EQ(RegSetValueExW(opened.get(), u"NotAsking", 0, c.type, c.data.data(),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
        EXPECT_EQ(panel.GetFirmwareUpdateAsking(), c.asking);
    }
}
