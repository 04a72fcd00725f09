#include <string>

#include <gtest/gtest.h>

#include "platform/text/trim.h"
#include "platform/text/utf.h"

namespace {

TEST(Trim, BlanksAtBothEndsOnly)
{
    struct Case {
        const char *text;
        const char *trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r", ""},
        {"key", "key"},
        {" \tkey = value\r", "key = value"},
        {"\rkey\r\r", "key"},
        {"a \t b", "a \t b"},
        {"\nkey\n", "\nkey\n"}, /* a line break is no blank: lines are split before */
        {"\vkey\f", "\vkey\f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::trimBlanks(std::string_view(c.text)), c.trimmed);
        const std::u16string wide = platform::toUtf16(c.text);
        EXPECT_EQ(platform::trimBlanks(wide), platform::toUtf16(c.trimmed));
    }
}

TEST(Trim, AViewIntoTheSameText)
{
    const std::u16string line = u"  [HKEY_CURRENT_USER\\Software]\r";
    const std::u16string_view trimmed = platform::trimBlanks(line);
    EXPECT_EQ(trimmed.data(), line.data() + 2);
    EXPECT_EQ(trimmed.size(), line.size() - 3);
}

} // namespace
