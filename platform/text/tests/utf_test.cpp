#include <string>

#include <gtest/gtest.h>

#include "platform/text/utf.h"

namespace {

using namespace std::string_literals;

struct Utf8Case {
    const char *name;
    std::string utf8;
    std::u16string utf16;
};

/* UTF-8 in, UTF-16 out; ill-formed parts become one U+FFFD per maximal subpart. */
const Utf8Case kUtf8Cases[] = {
    {"ascii", "abc", u"abc"},
    {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     u"\u00E9\u20AC\U0001F600"},
    {"embedded NUL", "a\0b"s, u"a\0b"s},
    {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
    {"overlong two-byte NUL", "\xC0\x80", u"\uFFFD\uFFFD"},
    {"overlong three-byte slash", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"five-byte form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"truncated at end", "ok\xE2\x82", u"ok\uFFFD"},
    {"truncated four-byte at end", "\xF0\x9F\x98", u"\uFFFD"},
    {"cut sequence keeps the next character",
     "\xE2\x82"
     "A",
     u"\uFFFDA"},
    {"lead byte before a lead byte", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
    {"literal U+FFFD is kept", "\xEF\xBF\xBD", u"\uFFFD"},
};

TEST(Utf, Utf8ToUtf16Table)
{
    for (const auto &c : kUtf8Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::toUtf16(c.utf8), c.utf16);
    }
}

struct Utf16Case {
    const char *name;
    std::u16string utf16;
    std::string utf8;
};

const Utf16Case kUtf16Cases[] = {
    {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone high surrogate at end", u"a\xD83D", "a\xEF\xBF\xBD"},
    {"lone low surrogate at start", u"\xDE00z", "\xEF\xBF\xBDz"},
    {"high surrogate before a non-surrogate", u"\xD83Dx", "\xEF\xBF\xBDx"},
    {"two high surrogates then a low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"embedded NUL", u"a\0b"s, "a\0b"s},
    {"BMP edge", u"\uFFFF\u0800\u07FF", "\xEF\xBF\xBF\xE0\xA0\x80\xDF\xBF"},
};

TEST(Utf, Utf16ToUtf8Table)
{
    for (const auto &c : kUtf16Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::toUtf8(c.utf16), c.utf8);
    }
}

TEST(Utf, RoundTripOfEveryScalarValueClass)
{
    const std::u16string text = u"A\u00FF\u0100\u07FF\u0800\uD7FF\uE000\uFFFD\U00010000\U0010FFFF";
    EXPECT_EQ(platform::toUtf16(platform::toUtf8(text)), text);
}

TEST(Utf, NeverReadsPastTheView)
{
    /* The bytes after the view would complete the sequence; they must not be read. */
    const char bytes[] = "\xE2\x82\xAC";
    EXPECT_EQ(platform::toUtf16(std::string_view(bytes, 2)), u"\uFFFD");
    const char16_t units[] = u"\xD83D\xDE00";
    EXPECT_EQ(platform::toUtf8(std::u16string_view(units, 1)), "\xEF\xBF\xBD");
}

TEST(Utf, NullPointers)
{
    EXPECT_EQ(platform::wideLength(nullptr), 0u);
    EXPECT_EQ(platform::wideLength(u"abc"), 3u);
    EXPECT_EQ(platform::toUtf8(static_cast<const WCHAR *>(nullptr)), "");
}

} // namespace
