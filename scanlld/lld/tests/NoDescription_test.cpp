/*
 * A driver module without a device description (a program of its own, without resource 110).
 */
#include <gtest/gtest.h>

#include "scanlld/lld/CZBRBaseLLD.h"
#include "scanlld/lld/LLDSettingsHost.h"
#include "scanlld/lld/tests/LLDTestSupport.h"

namespace {

using namespace lldtest;

// Without a device description the driver reports no limits, the process limits stay at 0, 240 and
// 15 even with a registry Min of 0, and the settings host has no supported-settings XML.
TEST(PowerTimeoutLimits, WithoutTheDescriptionNothingIsKnownOrChanged)
{
    addTestScanner();
    platform::UniqueHkey key = createKey(u"Software\\Pelmora\\PQMT\\SleepTime");
    setDword(key.get(), u"Min", 0);
    TestLLD lld;
    // No description means no range was read, so the flag set is zero.
    EXPECT_EQ(lld.GetPowerTimeoutLimits(), 0u);
    PowerTimeoutLimits limits = GetProcessPowerTimeoutLimits();
    EXPECT_EQ(limits.sleepMinimum, 0);
    EXPECT_EQ(limits.sleepMaximum, 240);
    EXPECT_EQ(limits.sleepDefault, 15);

    BYTE newProtocol = 1;
    LLDSettingsHost host(lld, newProtocol);
    BSTR xml = nullptr;
    // The load fails and leaves the out pointer at its null start value.
    EXPECT_FALSE(host.LoadSupportedSettingsXml(&xml));
    EXPECT_EQ(xml, nullptr);
}

} // namespace
