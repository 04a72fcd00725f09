/*
 * The time stamp and the formatters of the log paths.
 */
#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "foundation/logging/LogFormat.h"

namespace {

TEST(GetLogTimestamp, Format)
{
    std::time_t before = std::time(nullptr);
    std::string stamp = platform::toUtf8(GetLogTimestamp());
    std::time_t after = std::time(nullptr);

    ASSERT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})")))
        << stamp;
    /* The seconds are local time: one of the two readings around the call. */
    char expected[2][32];
    for (int i = 0; i < 2; ++i) {
        std::tm local {};
        std::time_t t = i ? after : before;
        localtime_r(&t, &local);
        std::strftime(expected[i], sizeof(expected[i]), "%Y-%m-%d %H:%M:%S", &local);
    }
    std::string seconds = stamp.substr(0, 19);
    EXPECT_TRUE(seconds == expected[0] || seconds == expected[1]) << stamp;
}

TEST(FormatLogText, FormatsWideRules)
{
    EXPECT_EQ(FormatLogText(nullptr, u"%s=%d 0x%08X %.2f", u"hr", -3, 0x1F4u, 1.5),
              u"hr=-3 0x000001F4 1.50");
    EXPECT_EQ(FormatLogText(nullptr, u"plain"), u"plain");
    EXPECT_EQ(FormatLogText(nullptr, u""), u"");
}

TEST(FormatLogText, InvalidFormatGivesEmpty)
{
    EXPECT_EQ(FormatLogText(nullptr, u"bad %"), u"");
    EXPECT_EQ(FormatLogText(nullptr, nullptr), u"");
}

TEST(FormatStringBuf, WritesOrFailsEmpty)
{
    WCHAR buffer[8];
    EXPECT_EQ(FormatStringBuf(buffer, 8, u"%04d-%s", 7, u"ab"), 7);
    EXPECT_EQ(std::u16string(buffer), u"0007-ab");

    EXPECT_LT(FormatStringBuf(buffer, 8, u"%04d-%s", 7, u"abc"), 0) << "8 with the terminator";
    EXPECT_EQ(buffer[0], u'\0');

    EXPECT_EQ(FormatStringBuf(buffer, 8, u"%.3f", 0.5), 5);
    EXPECT_EQ(std::u16string(buffer), u"0.500");
}

} // namespace
