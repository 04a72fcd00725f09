/*
 * The settings object's view of the driver object.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"

#include "scanlld/lld/CZBRBaseLLD.h"
#include "scanlld/lld/LLDSettingsHost.h"
#include "scanlld/lld/tests/LLDTestSupport.h"

namespace {

using namespace lldtest;

TEST(LLDSettingsHost, AnswersTheDriversFacts)
{
    addTestScanner();
    TestLLD lld;
    BYTE newProtocol = 0;
    // The host keeps a reference to newProtocol, so later writes to the byte show through.
    LLDSettingsHost host(lld, newProtocol);

    EXPECT_FALSE(host.IsNewProtocol());
    newProtocol = 1;
    EXPECT_TRUE(host.IsNewProtocol()) << "the flag is read when asked";

    /* The limits are the process's record, as the driver's last computation left it. */
    EXPECT_EQ(host.GetPowerTimeoutLimits().offMaximum, 4320);
    // The driver's computation overwrites the shared record, and the host then reports sleep 1–120
    // with default 5 and an off maximum of 480.
    lld.GetPowerTimeoutLimits();
    PowerTimeoutLimits limits = host.GetPowerTimeoutLimits();
    EXPECT_EQ(limits.sleepMinimum, 1);
    EXPECT_EQ(limits.sleepMaximum, 120);
    EXPECT_EQ(limits.sleepDefault, 5);
    EXPECT_EQ(limits.offMaximum, 480);
}

TEST(LLDSettingsHost, LoadsTheDeviceDescriptionOfTheDriverModule)
{
    TestLLD lld;
    BYTE newProtocol = 1;
    LLDSettingsHost host(lld, newProtocol);
    // Called through the loader interface to check the host's answer in that role.
    SettingsResourceLoader &loader = host;
    BSTR fromHost = nullptr;
    BSTR direct = nullptr;
    ASSERT_TRUE(loader.LoadSupportedSettingsXml(&fromHost));
    ASSERT_TRUE(CZBRBaseLLD::GetXMLfromResources(CZBRBaseLLD::GetDriverModule(), &direct,
                                                 IDR_XML_SUPPORTED_SETTINGS));
    platform::UniqueBstr a(fromHost);
    platform::UniqueBstr b(direct);
    // The host's text must equal the resource read directly from the driver module.
    EXPECT_EQ(std::u16string(fromHost), std::u16string(direct));
}

} // namespace
