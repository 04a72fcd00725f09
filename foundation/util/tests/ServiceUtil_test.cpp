/*
 * The service check and the state and start-type texts.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "foundation/util/ServiceUtil.h"

namespace {

TEST(ServiceText, StatesAndStartTypes)
{
    const struct {
        std::u16string got;
        const char *expected;
    } cases[] = {
        {ServiceStateText(0), "Undefine 00000000"},
        {ServiceStateText(1), "SERVICE_STOPPED 00000001"},
        {ServiceStateText(2), "SERVICE_START_PENDING 00000002"},
        {ServiceStateText(3), "SERVICE_STOP_PENDING 00000003"},
        {ServiceStateText(4), "SERVICE_RUNNING 00000004"},
        {ServiceStateText(5), "SERVICE_CONTINUE_PENDING 00000005"},
        {ServiceStateText(6), "SERVICE_PAUSE_PENDING 00000006"},
        {ServiceStateText(7), "SERVICE_PAUSED 00000007"},
        {ServiceStateText(9), "Undefine 00000009"},
        {ServiceStateText(0xFFFFFFFF), "Undefine FFFFFFFF"},
        {ServiceStartTypeText(0), "SERVICE_BOOT_START 00000000"},
        {ServiceStartTypeText(1), "SERVICE_SYSTEM_START 00000001"},
        {ServiceStartTypeText(2), "SERVICE_AUTO_START 00000002"},
        {ServiceStartTypeText(3), "SERVICE_DEMAND_START 00000003"},
        {ServiceStartTypeText(4), "SERVICE_DISABLED 00000004"},
        {ServiceStartTypeText(5), "Undefine 00000005"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::toUtf8(c.got), c.expected);
}

TEST(IsServiceInstalled, ReadsTheServiceKeyAndLogsAMissingOne)
{
    ASSERT_TRUE(platform::world::ensure());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\OrbitHal",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    EXPECT_TRUE(IsServiceInstalled(u"OrbitHal"));
    EXPECT_TRUE(IsServiceInstalled(u"orbithal"));
    EXPECT_FALSE(IsServiceInstalled(u"OrbitMissing"));

    std::ifstream in(platform::world::root() / "Log" / "CoInstaller.log", std::ios::binary);
    std::ostringstream log;
    log << in.rdbuf();
    EXPECT_TRUE(log.str().ends_with(" The service OrbitMissing is not installed\r\n")) << log.str();
    EXPECT_EQ(log.str().find("OrbitHal"), std::string::npos);
}

} /* namespace */
