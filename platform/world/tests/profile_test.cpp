/*
 * Profile files: UTF-16 and UTF-8 files, case and blanks in names, the Windows rules for
 * missing keys, numbers with trailing text and negative values.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/profile.h"
#include "platform/world/world.h"

namespace {

std::u16string writeProfile(const char *name, const std::string &bytes)
{
    const std::filesystem::path path = std::filesystem::absolute(platform::world::root()) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return platform::toUtf16(path.string());
}

std::string utf16File(const std::u16string &text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

} // namespace

TEST(Profile, ReadsIntegersByWindowsRules)
{
    const std::u16string text = u"[TWAIN]\r\nUpdateCountersInRegistry=5\r\n"
                                u" [ hal ] \r\n  updatecountersinregistry = 1 \r\n"
                                u"Trailing=42abc\r\nNegative=-3\r\nWord=abc\r\nEmpty=\r\n";
    const std::u16string utf16 = writeProfile("utf16.ini", utf16File(text));
    const std::u16string utf8 = writeProfile("utf8.ini", platform::toUtf8(text));
    const struct {
        const char16_t *section;
        const char16_t *key;
        UINT expected;
    } cases[] = {
        {u"HAL", u"UpdateCountersInRegistry", 1},
        {u"TWAIN", u"UpdateCountersInRegistry", 5},
        {u"HAL", u"Trailing", 42},
        {u"HAL", u"Negative", 0},
        {u"HAL", u"Word", 0},
        {u"HAL", u"Empty", 0},
        {u"HAL", u"Missing", 77},
        {u"Other", u"UpdateCountersInRegistry", 77},
    };
    for (const std::u16string &file : {utf16, utf8}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(platform::toUtf8(file) + " " + platform::toUtf8(c.section) + "/"
                         + platform::toUtf8(c.key));
            EXPECT_EQ(GetPrivateProfileIntW(c.section, c.key, 77, file.c_str()), c.expected);
        }
    }
}

TEST(Profile, MissingFileGivesDefault)
{
    EXPECT_EQ(GetPrivateProfileIntW(u"HAL", u"Key", 9, u"C:\\no\\such\\HWProps.ini"), 9u);
    EXPECT_EQ(GetPrivateProfileIntW(u"HAL", u"Key", 9, nullptr), 9u);
}

namespace {

std::string fileBytes(const std::u16string &path)
{
    std::ifstream file(platform::world::fromWindowsPath(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::u16string readString(const std::u16string &file, const char16_t *section, const char16_t *key)
{
    WCHAR buffer[64] {};
    GetPrivateProfileStringW(section, key, u"<default>", buffer, 64, file.c_str());
    return buffer;
}

} // namespace

TEST(Profile, ReadsStringsWithDefaultAndTruncation)
{
    const std::u16string file
        = writeProfile("strings.ini", utf16File(u"[TWAIN]\r\nDriversProfile = My preset \r\n"));
    EXPECT_EQ(readString(file, u"twain", u"driversprofile"), u"My preset");
    EXPECT_EQ(readString(file, u"TWAIN", u"Missing"), u"<default>");
    EXPECT_EQ(readString(u"C:\\no\\such.ini", u"TWAIN", u"DriversProfile"), u"<default>");

    WCHAR small[4] {};
    EXPECT_EQ(
        GetPrivateProfileStringW(u"TWAIN", u"DriversProfile", nullptr, small, 4, file.c_str()), 3u);
    EXPECT_EQ(std::u16string(small), u"My ");
    EXPECT_EQ(GetPrivateProfileStringW(u"TWAIN", u"Missing", nullptr, small, 4, file.c_str()), 0u);
    EXPECT_EQ(std::u16string(small), u"");
}

/* The write keeps every other line and the file's encoding, changes a key in place, adds a
 * key at the end of its section and a section at the end of the file. */
TEST(Profile, WriteKeepsOtherSectionsAndEncoding)
{
    const std::u16string before = u"; comment\r\n[HAL]\r\nUpdateCountersInRegistry=1\r\n\r\n"
                                  u"[TWAIN]\r\nTWAIN_AutoXfer=0\r\nTWAIN_Topmost=1\r\n\r\n"
                                  u"[Other]\r\nKept=yes";
    const struct {
        const char *name;
        const char16_t *section;
        const char16_t *key;
        const char16_t *value;
        std::u16string after;
    } cases[] = {
        {"in place", u"twain", u"TWAIN_AUTOXFER", u"1",
         u"; comment\r\n[HAL]\r\nUpdateCountersInRegistry=1\r\n\r\n"
         u"[TWAIN]\r\nTWAIN_AUTOXFER=1\r\nTWAIN_Topmost=1\r\n\r\n[Other]\r\nKept=yes"},
        {"new key", u"TWAIN", u"DriversProfile", u"_",
         u"; comment\r\n[HAL]\r\nUpdateCountersInRegistry=1\r\n\r\n"
         u"[TWAIN]\r\nTWAIN_AutoXfer=0\r\nTWAIN_Topmost=1\r\nDriversProfile=_\r\n\r\n"
         u"[Other]\r\nKept=yes"},
        {"new key in the last section", u"Other", u"Added", u"2",
         u"; comment\r\n[HAL]\r\nUpdateCountersInRegistry=1\r\n\r\n"
         u"[TWAIN]\r\nTWAIN_AutoXfer=0\r\nTWAIN_Topmost=1\r\n\r\n[Other]\r\nKept=yes\r\nAdded="
         u"2\r\n"},
        {"new section", u"New", u"Key", u"x y",
         u"; comment\r\n[HAL]\r\nUpdateCountersInRegistry=1\r\n\r\n"
         u"[TWAIN]\r\nTWAIN_AutoXfer=0\r\nTWAIN_Topmost=1\r\n\r\n[Other]\r\nKept=yes\r\n"
         u"[New]\r\nKey=x y\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string utf16 = writeProfile("w16.ini", utf16File(before));
        ASSERT_TRUE(WritePrivateProfileStringW(c.section, c.key, c.value, utf16.c_str()));
        EXPECT_EQ(fileBytes(utf16), utf16File(c.after));
        const std::u16string utf8 = writeProfile("w8.ini", platform::toUtf8(before));
        ASSERT_TRUE(WritePrivateProfileStringW(c.section, c.key, c.value, utf8.c_str()));
        EXPECT_EQ(fileBytes(utf8), platform::toUtf8(c.after));
    }
}

TEST(Profile, WriteCreatesFileAndFillsBareMark)
{
    const std::u16string fresh = writeProfile("dir/fresh.ini", "");
    std::filesystem::remove(platform::world::fromWindowsPath(fresh));
    ASSERT_TRUE(WritePrivateProfileStringW(u"TWAIN", u"Key", u"1", fresh.c_str()));
    EXPECT_EQ(fileBytes(fresh), "[TWAIN]\r\nKey=1\r\n");

    const std::u16string marked = writeProfile("marked.ini", "\xFF\xFE");
    ASSERT_TRUE(WritePrivateProfileStringW(u"TWAIN", u"Key", u"1", marked.c_str()));
    EXPECT_EQ(fileBytes(marked), utf16File(u"[TWAIN]\r\nKey=1\r\n"));
    EXPECT_EQ(GetPrivateProfileIntW(u"TWAIN", u"Key", 0, marked.c_str()), 1u);

    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(u"TWAIN", u"Key", u"1", u"C:\\no\\such\\x.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

/* A line break in a name or value would write a line of its own: a key or section the caller
 * never named (a preset name from a file name could add [HAL] keys). */
TEST(Profile, WriteRefusesLineBreaks)
{
    const std::string before = "[TWAIN]\r\nDriversProfile=_\r\n";
    const std::u16string file = writeProfile("refuse.ini", before);
    const struct {
        const char16_t *section;
        const char16_t *key;
        const char16_t *value;
    } cases[] = {
        {u"TWAIN", u"DriversProfile", u"x\r\n[HAL]\r\nUpdateCountersInRegistry=1"},
        {u"TWAIN", u"DriversProfile", u"x\ny"},
        {u"TWAIN", u"Drivers\rProfile", u"x"},
        {u"TW\nAIN", u"DriversProfile", u"x"},
        {u"TWAIN", u"DriversProfile", nullptr},
        {u"TWAIN", nullptr, u"x"},
    };
    for (const auto &c : cases) {
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, file.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(fileBytes(file), before);
}

/* A file the profile functions make is its owner's alone whatever the umask, as everything in
 * the world is. */
TEST(Profile, ANewFileIsTheOwnersAlone)
{
    const mode_t previous = umask(002);
    ASSERT_TRUE(platform::world::ensure());
    const std::u16string path = u"C:\\Windows\\modes.ini";
    EXPECT_TRUE(WritePrivateProfileStringW(u"Section", u"Key", u"Value", path.c_str()));
    struct stat info {
    };
    ASSERT_EQ(stat(platform::world::fromWindowsPath(path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << info.st_mode;
    umask(previous);
}
