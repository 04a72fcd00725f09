/*
 * The button table: what an interrupt record leaves in it and how the polls take from it.
 */
#include <array>

#include <gtest/gtest.h>

#include "scanlld/driver/ButtonTable.h"

namespace {

using Entries = std::array<BYTE, kButtonCount>;

// Builds a table that is zero everywhere except the given indices, each set to its press value.
Entries entriesWith(std::initializer_list<std::pair<size_t, BYTE>> marks)
{
    Entries entries {};
    for (const auto &[index, press] : marks)
        entries[index] = press;
    return entries;
}

TEST(ButtonTable, ARecordReplacesEveryPendingPress)
{
    struct Case {
        const char *name;
        std::array<BYTE, 16> record;
        Entries expected;
        BYTE function;
    };
    const Case cases[] = {
        {"long presses of 3 and 5", {0xC2, 3, 5, 0, 0, 0, 7}, entriesWith({{3, 2}, {5, 2}}), 7},
        {"a short press", {0x81, 15, 0, 0, 0, 0, 1}, entriesWith({{15, 1}}), 1},
        {"bit 7 clear only sets the function", {0x42, 3, 5, 0, 0, 0, 4}, Entries {}, 4},
        {"indices of 16 and above are ignored", {0x82, 16, 200, 0, 0, 0, 0}, Entries {}, 0},
    };
    // Each case first records a short press of button 9. No expected table holds 9, so this shows
    // that every later record clears it, even one that records no press.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ButtonTable table;
        const BYTE earlier[16] = {0x81, 9};
        table.Record(earlier);
        BYTE record[16];
        std::copy(c.record.begin(), c.record.end(), record);
        table.Record(record);
        // Starts at 0xFF so the check proves TakeAll wrote the function byte, which is index 6 of
        // the record in every case.
        BYTE function = 0xFF;
        EXPECT_EQ(table.TakeAll(function), c.expected);
        EXPECT_EQ(function, c.function);
        // A second TakeAll finds nothing, because the first one emptied the table.
        EXPECT_EQ(table.TakeAll(function), Entries {}) << "taken once";
    }
}

TEST(ButtonTable, PollsTakeOneEntryAtATime)
{
    ButtonTable table;
    const BYTE longPresses[16] = {0xC2, 4, 2};
    table.Record(longPresses);
    // Both recorded presses are long, so no short press is found. TakeFirst then takes index 2,
    // the lower index, and leaves index 4 for Take.
    EXPECT_FALSE(table.TakeFirst(BUTTON_SHORT));
    EXPECT_TRUE(table.TakeFirst(BUTTON_LONG));
    EXPECT_EQ(table.Take(2), BUTTON_NONE) << "the first entry in index order went first";
    EXPECT_EQ(table.Take(4), BUTTON_LONG);
    EXPECT_EQ(table.Take(4), BUTTON_NONE);
    EXPECT_FALSE(table.TakeFirst(BUTTON_LONG));
}

} // namespace
