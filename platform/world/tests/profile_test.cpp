/*
 * Profile files: UTF-16 and UTF-8 files, case and blanks in names, the Windows rules for
 * missing keys, numbers with trailing text and negative values.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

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
