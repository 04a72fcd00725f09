/*
 * The string helpers and the "C"-locale FormatString.
 */
#include <clocale>

#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "foundation/util/StringUtil.h"

namespace {

TEST(FormatString, FollowsWideRulesInTheCLocale)
{
    /* A process locale with a decimal comma must not reach the text. */
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    const struct {
        std::u16string got;
        std::u16string expected;
    } cases[] = {
        {FormatString(u"%s=%d", u"Count", -12), u"Count=-12"},
        {FormatString(u"%S", "narrow"), u"narrow"},
        {FormatString(u"%08X", 0x1F4u), u"000001F4"},
        {FormatString(u"%.2f", 1.5), u"1.50"},
        {FormatString(u"%I64d", 1234567890123LL), u"1234567890123"},
        {FormatString(u"%s", static_cast<const WCHAR *>(nullptr)), u"(null)"},
        {FormatString(u"%-4s|", u"ab"), u"ab  |"},
        {FormatString(u"no arguments"), u"no arguments"},
        {FormatString(u""), u""},
        {FormatString(u"bad %"), u""},
        {FormatString(nullptr), u""},
    };
    std::setlocale(LC_NUMERIC, saved.c_str());
    for (const auto &c : cases)
        EXPECT_EQ(platform::toUtf8(c.got), platform::toUtf8(c.expected));
}

TEST(ContainsString, MatchesWholeElementsExactly)
{
    const std::vector<std::u16string> list = {u"Alpha", u"beta", u""};
    const struct {
        std::u16string text;
        bool expected;
    } cases[] = {
        {u"Alpha", true}, {u"beta", true},    {u"", true},      {u"alpha", false},
        {u"Alph", false}, {u"Alpha ", false}, {u"Beta", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.text));
        EXPECT_EQ(ContainsString(list, c.text), c.expected);
    }
    EXPECT_FALSE(ContainsString({}, u""));
    /* An embedded NUL makes a longer, different string. */
    EXPECT_FALSE(ContainsString(list, std::u16string(u"beta\0x", 6)));
}

TEST(ReplaceChar, ReplacesEveryOccurrenceAndCounts)
{
    const struct {
        std::u16string text;
        WCHAR from;
        WCHAR to;
        std::u16string expected;
        size_t count;
    } cases[] = {
        {u"C:\\Log\\a\\", u'\\', u'/', u"C:/Log/a/", 3},
        {u"none", u'x', u'y', u"none", 0},
        {u"", u'a', u'b', u"", 0},
        {u"aaa", u'a', u'a', u"aaa", 3},
        {u"\u00e9t\u00e9", u'\u00e9', u'e', u"ete", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.text));
        std::u16string text = c.text;
        EXPECT_EQ(ReplaceChar(text, c.from, c.to), c.count);
        EXPECT_EQ(platform::toUtf8(text), platform::toUtf8(c.expected));
    }
}

TEST(MakeUpper, ChangesOnlyAsciiLetters)
{
    const struct {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"scanhal.dll", u"SCANHAL.DLL"},
        {u"Already UPPER 123_{}", u"ALREADY UPPER 123_{}"},
        {u"\u00e9cole \u00fcber \u00df", u"\u00e9COLE \u00fcBER \u00df"},
        {u"\u0430\u0431", u"\u0430\u0431"},
        {u"`az{", u"`AZ{"},
        {u"", u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.text));
        EXPECT_EQ(platform::toUtf8(MakeUpper(c.text)), platform::toUtf8(c.expected));
    }
}

} // namespace
