#include <string>

#include <gtest/gtest.h>

#include "platform/text/ascii_case.h"

namespace {

TEST(AsciiCase, LowerChangesOnlyAToZ)
{
    EXPECT_EQ(platform::lowerAscii("Pelmora/ScanLLD @[`{ 09"), "pelmora/scanlld @[`{ 09");
    EXPECT_EQ(platform::lowerAscii(std::string()), "");
    /* Letters beyond ASCII stay as they are, whatever the process locale says. */
    EXPECT_EQ(platform::lowerAscii(u"\u00C4\u0130Z\u212A"), u"\u00C4\u0130z\u212A");
    EXPECT_EQ(platform::lowerAscii(std::string("\xC3\x84Z")), "\xC3\x84z");
    const std::u16string text = u"/VE";
    EXPECT_EQ(platform::lowerAscii(text), u"/ve");
    EXPECT_EQ(text, u"/VE");
}

} // namespace
