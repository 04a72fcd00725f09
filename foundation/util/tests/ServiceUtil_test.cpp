/*
 * The service check, stopping a service (one that stops, one that will not), and the state
 * and start-type texts.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"
#include "platform/service/winsvc.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "foundation/util/ServiceUtil.h"
#include "foundation/util/tests/CoInstallerLogText.h"

#include "tests/support/test_service.h"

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

/* A test service started in this world; killed by its process id at the end. */
class StopServiceTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(platform::world::ensure()); }
    void TearDown() override { scanstack::test::killService(name_); }

    /* Creates and starts the service under the test's own name, so that tests sharing a
     * world do not meet. */
    void start(const std::string &options)
    {
        name_ = testing::UnitTest::GetInstance()->current_test_info()->name();
        const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr);
        const std::u16string command
            = platform::toUtf16(scanstack::test::testServiceCommand(options));
        const SC_HANDLE service
            = CreateServiceW(manager, name().c_str(), nullptr, SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                             command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr) << GetLastError();
        EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
        /* The start returns while the service may still report start pending. */
        EXPECT_TRUE(scanstack::test::waitForServiceState(name_, SERVICE_RUNNING));
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        std::filesystem::remove(platform::world::root() / "Log" / "CoInstaller.log");
    }

    /* The log text with the service's name for {}. */
    std::string named(const std::string &text) const
    {
        std::string result = text;
        result.replace(result.find("{}"), 2, name_);
        return result;
    }

    std::u16string name() const { return platform::toUtf16(name_); }

    std::string name_;
};

/* The states of the poll lines of the service, with their elapsed times cut. */
std::vector<std::string> pollStates(const std::vector<std::string> &texts,
                                    const std::string &service)
{
    std::vector<std::string> states;
    const std::string poll = "StopService-QueryServiceStatusEx: " + service + " state: ";
    for (const std::string &text : texts) {
        const size_t elapsed = text.find(" (dwCurrent-dwStart):");
        if (text.starts_with(poll) && elapsed != std::string::npos) {
            EXPECT_TRUE(text.ends_with(" dwTimeOut:15000")) << text;
            states.push_back(text.substr(poll.size(), elapsed - poll.size()));
        }
    }
    return states;
}

TEST_F(StopServiceTest, StopsTheServiceAndLogsEachStep)
{
    start("");
    EXPECT_TRUE(StopService(name()));
    const std::vector<std::string> texts = loggedTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], named("Attempt to stop service {}"));
    EXPECT_EQ(
        texts[1],
        named("StopService QueryServiceConfig {} ServiceType: SERVICE_DEMAND_START 00000003"));
    EXPECT_EQ(texts.back(),
              named("StopService-QueryServiceStatusEx: {} state: SERVICE_STOPPED 00000001"));
    const std::vector<std::string> states = pollStates(texts, name_);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "SERVICE_STOPPED 00000001");
    for (size_t i = 0; i + 1 < states.size(); ++i)
        EXPECT_EQ(states[i], "SERVICE_STOP_PENDING 00000003");
    EXPECT_EQ(texts.size(), states.size() + 3);
}

TEST_F(StopServiceTest, EndsAServiceThatWillNotStop)
{
    start("--ignore-stop");
    EXPECT_FALSE(StopService(name()));
    const std::vector<std::string> texts = loggedTexts();
    ASSERT_GE(texts.size(), 5u);
    const std::vector<std::string> tail(texts.end() - 3, texts.end());
    EXPECT_EQ(tail,
              (std::vector<std::string> {
                  named("StopService {}  TimeOut"),
                  "KillTheProcess Terminate Process successful.",
                  named("StopService-QueryServiceStatusEx: {} state: SERVICE_RUNNING 00000004"),
              }));
    const std::vector<std::string> states = pollStates(texts, name_);
    EXPECT_GE(states.size(), 2u);
    for (const std::string &state : states)
        EXPECT_EQ(state, "SERVICE_RUNNING 00000004");
    EXPECT_TRUE(scanstack::test::waitForServiceState(name_, SERVICE_STOPPED));
}

TEST_F(StopServiceTest, AnUninstalledServiceIsNotStopped)
{
    std::filesystem::remove(platform::world::root() / "Log" / "CoInstaller.log");
    EXPECT_FALSE(StopService(u"OrbitMissing"));
    EXPECT_EQ(loggedTexts(),
              (std::vector<std::string> {"Attempt to stop service OrbitMissing",
                                         "The service OrbitMissing is not installed"}));
}

} // namespace
