#include <gtest/gtest.h>

#include "platform/text/hex_digit.h"

namespace {

static_assert(platform::hexDigitValue('f') == 15, "usable at compile time");

/* Every code unit of the ASCII range and the ones just past it: only 0-9, a-f and A-F have a
 * value, the same for each character type. */
TEST(HexDigit, ValueOfEveryCodeUnit)
{
    for (char32_t c = 0; c < 0x180; ++c) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        int expected = -1;
        if (c >= '0' && c <= '9')
            expected = static_cast<int>(c - '0');
        else if (c >= 'a' && c <= 'f')
            expected = static_cast<int>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            expected = static_cast<int>(c - 'A' + 10);
        EXPECT_EQ(platform::hexDigitValue(c), expected);
        EXPECT_EQ(platform::hexDigitValue(static_cast<char16_t>(c)), expected);
        if (c < 0x80) {
            EXPECT_EQ(platform::hexDigitValue(static_cast<char>(c)), expected);
        }
    }
    /* A code unit whose low byte is a digit is no digit. */
    EXPECT_EQ(platform::hexDigitValue(u'\u0141'), -1);
    EXPECT_EQ(platform::hexDigitValue(static_cast<char>(0xC1)), -1);
}

} // namespace
