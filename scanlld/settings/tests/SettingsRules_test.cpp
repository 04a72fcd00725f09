/*
 * The Range and Frame arithmetic of SetCurrent, as tables.
 */
#include <gtest/gtest.h>

#include "scanlld/settings/SettingsRules.h"
#include "tests/support/SettingsTestSupport.h"

using settings_test::Narrow;

// The expected values fit a step count taken down from the minimum and then clamped. For example,
// 1.23 on 0.5/0.1 gives 0.5 + 7 × 0.1 = 1.2, 2.7 on 1/0.5 gives 1 + 3 × 0.5 = 2.5, and 12 on 0/5
// gives 10. Texts that are not plain decimals, such as "1e1" or "0x10", are flagged even when
// their value lies in range. Empty text and "nan" fall to the minimum.
TEST(SnapRangeValue, GridAndBounds)
{
    // One row per SnapRangeValue call: bounds and step, the text a client sent, and the expected
    // flag and resulting text. Rows with adjusted false expect the client's text back unchanged,
    // surrounding spaces included, as with " 15 ".
    struct Case {
        double minimum, maximum, step;
        const char16_t *client;
        bool adjusted;
        const char16_t *text;
    } cases[] = {
        /* GammaCorrection 0.5..4.0 / 0.1 */
        {0.5, 4.0, 0.1, u"1.23", true, u"1.2"},
        {0.5, 4.0, 0.1, u"5", true, u"4.0"},
        {0.5, 4.0, 0.1, u"0.1", true, u"0.5"},
        {0.5, 4.0, 0.1, u"1.00", false, u"1.00"},
        {0.5, 4.0, 0.1, u"4.0", false, u"4.0"},
        /* Brightness 1..255 / 1 */
        {1, 255, 1, u"300", true, u"255"},
        {1, 255, 1, u"12.5", true, u"12"},
        {1, 255, 1, u"-7", true, u"1"},
        {1, 255, 1, u"128", false, u"128"},
        /* SleepTimeout 1..240 / 1 */
        {1, 240, 1, u"500", true, u"240"},
        /* texts that are numbers only in part or not plain decimals */
        {1, 240, 1, u"1e1", true, u"10"},
        {1, 240, 1, u"12abc", true, u"12"},
        {1, 240, 1, u"0x10", true, u"16"},
        {1, 240, 1, u"", true, u"1"},
        {1, 240, 1, u"nan", true, u"1"},
        {1, 240, 1, u"1e300", true, u"240"},
        {1, 240, 1, u"-1e300", true, u"1"},
        {1, 240, 1, u" 15 ", false, u" 15 "},
        /* millionths are rounded: on-grid two-decimal texts stay */
        {0, 10, 0.01, u"2.05", false, u"2.05"},
        {0, 10, 0.01, u"4.10", false, u"4.10"},
        {0, 10, 0.01, u"2.057", true, u"2.050000"},
        {0, 10, 0.001, u"1.001", false, u"1.001"},
        /* a whole minimum with a fractional step writes six decimals */
        {1, 10, 0.5, u"2.7", true, u"2.500000"},
        {0, 100, 5, u"12", true, u"10"},
    };
    for (const Case &c : cases) {
        RangeSnap snap = SnapRangeValue(c.minimum, c.maximum, c.step, c.client);
        EXPECT_EQ(snap.adjusted, c.adjusted) << Narrow(c.client);
        EXPECT_EQ(Narrow(snap.text), Narrow(c.text)) << Narrow(c.client);
    }
}

TEST(SnapRangeValue, EveryTwoDecimalGridTextIsKept)
{
    // Walks every hundredth from 0.00 to 9.99; 537, for instance, becomes "5.37". With a 0.01 step
    // none may be flagged, so rounding error in dividing by the step must not push an on-grid text
    // off the grid.
    for (int hundredths = 0; hundredths < 1000; ++hundredths) {
        char text[16];
        snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
        // The ASCII characters are widened one by one into a char16_t string through the
        // iterator-range constructor.
        std::u16string client(text, text + strlen(text));
        ASSERT_FALSE(SnapRangeValue(0, 9.99, 0.01, client).adjusted) << text;
    }
}

TEST(IsPlainDecimal, Forms)
{
    // Accepted forms include a leading sign, a missing integer or fraction part, and surrounding
    // whitespace such as " 7\n". Rejected ones include exponents, hex, trailing letters, inner
    // spaces, a second point, and a lone sign or point.
    for (const char16_t *yes : {u"0", u"12", u"-3", u"+4", u"1.5", u"1.", u".5", u" 7\n"})
        EXPECT_TRUE(IsPlainDecimal(yes)) << Narrow(yes);
    for (const char16_t *no :
         {u"", u"-", u".", u"1e1", u"12abc", u"0x10", u"1 2", u"inf", u"nan", u"1.2.3"})
        EXPECT_FALSE(IsPlainDecimal(no)) << Narrow(no);
}

TEST(ClampFrame, AdfAndOverflow)
{
    // The rows read the four bounds as maximum width, maximum length, minimum width and minimum
    // length. Accordingly, 600 dpi halves the maximum length to 59000, a width of 9000 is cut to
    // 8500, and missing values fall to 3000 wide and 5900 long.
    const FrameBounds adf300 {8500, 118000, 3000, 5900};
    const FrameBounds adf600 {8500, 59000, 3000, 5900};
    // Where left plus width passes the maximum, the width shrinks if it can: left 5000 with width
    // 4000 gives 8500 − 5000 = 3500. If the width is already at its minimum of 3000, left returns
    // to 0 instead. Vertically, top 100 with length INT_MAX gives 118000 − 100 = 117900 without
    // overflow, and top 113000 with length 5900 passes 118000, so top goes to 0.
    struct Case {
        const char *name;
        FrameBounds bounds;
        // FrameValues are ordered top, left, length, width, and adjusted[] follows the same order,
        // so {0, 0, 0, 1} flags only the width.
        FrameValues client;
        FrameValues expected;
        bool adjusted[4];
    } cases[] = {
        {"in bounds", adf300, {0, 0, 11000, 8500}, {0, 0, 11000, 8500}, {}},
        {"width 9000", adf300, {0, 0, 11000, 9000}, {0, 0, 11000, 8500}, {0, 0, 0, 1}},
        {"left 6000", adf300, {0, 6000, 11000, 3000}, {0, 0, 11000, 3000}, {0, 1, 0, 0}},
        {"left 5000 width 4000",
         adf300,
         {0, 5000, 11000, 4000},
         {0, 5000, 11000, 3500},
         {0, 0, 0, 1}},
        {"length 20000 at 300 dpi", adf300, {0, 0, 20000, 8500}, {0, 0, 20000, 8500}, {}},
        {"length 20000 at 600 dpi", adf600, {0, 0, 20000, 8500}, {0, 0, 20000, 8500}, {}},
        {"length 60000 at 600 dpi", adf600, {0, 0, 60000, 8500}, {0, 0, 59000, 8500}, {0, 0, 1, 0}},
        {"length 3000", adf300, {0, 0, 3000, 8500}, {0, 0, 5900, 8500}, {0, 0, 1, 0}},
        {"missing values", adf300, {-1, -1, -1, -1}, {0, 0, 5900, 3000}, {1, 1, 1, 1}},
        {"top 100 with the largest length",
         adf300,
         {100, 0, 2147483647, 8500},
         {100, 0, 117900, 8500},
         {0, 0, 1, 0}},
        {"left 100 with the largest width",
         adf300,
         {0, 100, 11000, 2147483647},
         {0, 100, 11000, 8400},
         {0, 0, 0, 1}},
        {"top beyond the length",
         adf300,
         {113000, 0, 5900, 8500},
         {0, 0, 5900, 8500},
         {1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameClamp clamp = ClampFrame(c.client, c.bounds);
        EXPECT_EQ(clamp.values.top, c.expected.top);
        EXPECT_EQ(clamp.values.left, c.expected.left);
        EXPECT_EQ(clamp.values.length, c.expected.length);
        EXPECT_EQ(clamp.values.width, c.expected.width);
        // The index is streamed so that a failing flag names its coordinate.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(clamp.adjusted[i], c.adjusted[i]) << i;
    }
}
