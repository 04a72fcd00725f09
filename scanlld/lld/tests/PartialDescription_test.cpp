/*
 * Power time-out limits from a device description that has a sleep range without attributes
 * and no off range (a program of its own, for its own resource 110).
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "scanlld/lld/CZBRBaseLLD.h"
#include "scanlld/lld/tests/LLDTestSupport.h"

namespace {

using namespace lldtest;

TEST(PowerTimeoutLimits, MissingAttributesAndRangesKeepTheirDefaults)
{
    addTestScanner();
    setenv("SCANSTACK_GEOID", "94", 1);
    TestLLD lld;
    EXPECT_EQ(lld.GetPowerTimeoutLimits(), POWER_LIMITS_SLEEP_RANGE);
    PowerTimeoutLimits limits = GetProcessPowerTimeoutLimits();
    EXPECT_EQ(limits.sleepMinimum, 0);
    EXPECT_EQ(limits.sleepMaximum, 240);
    EXPECT_EQ(limits.sleepDefault, 15);
    /* Without an off range the region is not consulted and the off limits stay. */
    EXPECT_EQ(limits.offMinimum, 0);
    EXPECT_EQ(limits.offMaximum, 4320);
    EXPECT_EQ(limits.offDefault, 0);
}

} // namespace
