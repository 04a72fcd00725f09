/*
 * The control-code name table: every code once under its own name, both ways.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "scanlld/lld/LLDControlCodeNames.h"

namespace {

TEST(LLDControlCodeNames, EveryCodeHasOneNameAndBackAgain)
{
    // The two sets catch a code or a name that appears twice.
    std::set<DWORD> codes;
    std::set<std::string> names;
    for (const LLDControlCodeName &entry : kLLDControlCodeNames) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(codes.insert(entry.code).second) << "a code named twice";
        EXPECT_TRUE(names.insert(entry.name).second) << "a name given twice";
        // Each entry must round-trip through both lookups.
        EXPECT_EQ(LLDControlCodeFromName(entry.name), entry.code);
        EXPECT_STREQ(LLDControlCodeToName(entry.code), entry.name);
    }
    // The table holds exactly 39 distinct codes.
    EXPECT_EQ(codes.size(), 39u);
}

TEST(LLDControlCodeNames, UnknownCodesAndNamesHaveNone)
{
    EXPECT_EQ(LLDControlCodeToName(0), nullptr);
    // Clearing the string-in flag from a known code leaves a code with no name, so the flag is
    // part of each code's value.
    EXPECT_EQ(LLDControlCodeToName(LLD_CC_OPEN & ~LLD_CC_FLAG_STRING_IN), nullptr);
    EXPECT_EQ(LLDControlCodeFromName("LLD_CC_NO_SUCH_CODE"), std::nullopt);
    EXPECT_EQ(LLDControlCodeFromName("lld_cc_open"), std::nullopt) << "names match exactly";
    EXPECT_EQ(LLDControlCodeFromName(""), std::nullopt);
}

} // namespace
