/*
 * Power time-out limits from the driver's own device description.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "scanlld/lld/CZBRBaseLLD.h"
#include "scanlld/lld/tests/LLDTestSupport.h"

namespace {

using namespace lldtest;

// With the driver's own device description, the sleep range is 1–240 with default 15 and the off
// maximum is 4320, while the off minimum and default still follow the region.
TEST(PowerTimeoutLimits, ComeFromTheDeviceDescription)
{
    addTestScanner();
    struct Case {
        const char *geoId;
        WORD offMinimum;
        WORD offDefault;
    };
    const Case cases[] = {{"244", 0, 0}, {"166", 0, 0}, {"94", 15, 240}};
    // One object recomputes the limits for each region in turn.
    TestLLD lld;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.geoId);
        setenv("SCANSTACK_GEOID", c.geoId, 1);
        EXPECT_EQ(lld.GetPowerTimeoutLimits(), POWER_LIMITS_OFF_RANGE | POWER_LIMITS_SLEEP_RANGE);
        PowerTimeoutLimits limits = GetProcessPowerTimeoutLimits();
        EXPECT_EQ(limits.sleepMinimum, 1);
        EXPECT_EQ(limits.sleepMaximum, 240);
        EXPECT_EQ(limits.sleepDefault, 15);
        EXPECT_EQ(limits.offMinimum, c.offMinimum);
        EXPECT_EQ(limits.offMaximum, 4320);
        EXPECT_EQ(limits.offDefault, c.offDefault);
    }
}

} // namespace
