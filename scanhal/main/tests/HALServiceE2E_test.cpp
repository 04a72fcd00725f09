/*
 * The HAL as a service, end to end: a client process -> IZBRHAL -> the installed executable
 * started through scmctl -> scanlld.dll -> scansim.
 */
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/registry/winreg.h"
#include "platform/service/winsvc.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/buttonconsumer/ZBRButtonEventConsumer.h"

#include "scanhal/main/tests/HALE2ESupport.h"
#include "scanhal/module/HALClassIds.h"
#include "scanhal/module/HALInstance.h"
#include "tests/support/process_cpu.h"
#include "tests/support/test_service.h"

namespace hal_e2e {
namespace {

using namespace std::chrono_literals;

constexpr HRESULT kBusy = 170;

LONG SelfPid()
{
    return static_cast<LONG>(GetCurrentProcessId());
}

std::u16string RegistryText(HKEY root, const std::u16string &key, const char16_t *name)
{
    WCHAR text[260] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return u"<none>";
    return text;
}

std::u16string AppIdValue(const char16_t *name)
{
    return RegistryText(HKEY_CLASSES_ROOT, u"AppID\\" + GuidText(APPID_ZBRHALPQMT[7]), name);
}

class HALServiceE2E : public HALWorld
{
protected:
    void SetUp() override
    {
        HALWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService());
        ASSERT_TRUE(WaitUntil([this] { return online(); })) << "no device-present event";
    }

    /* Once the reader has read, a new client's open is refused while its mark stands. */
    void expectOpenHeldOffBy(LineChild &reader, platform::ComPtr<IZBRHAL> &hal)
    {
        const auto line = reader.readLine();
        ASSERT_TRUE(line) << "the reader did not read";
        ASSERT_EQ(line->rfind("reading ", 0), 0u) << *line;
        hal = createHal();
        ASSERT_EQ(setProcessId(hal), S_OK);
        EXPECT_EQ(open(hal), kBusy);
    }
};

TEST_F(HALServiceE2E, LockAndBusyRules)
{
    platform::ComPtr<IZBRHAL> hal = createHal();
    ASSERT_TRUE(hal);
    ASSERT_EQ(open(hal), S_OK);
    LONG status = -1;
    EXPECT_EQ(hal->LockScanner(SelfPid(), &status, 5000), kBusy) << "no process id recorded";

    ASSERT_EQ(setProcessId(hal), S_OK);
    EXPECT_EQ(hal->LockScanner(SelfPid(), &status, 5000), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hal->LockScanner(SelfPid(), &status, 5000), S_OK) << "a re-lock";
    EXPECT_EQ(hal->UnlockScanner(&status), S_OK);

    ASSERT_TRUE(platform::session::setActiveConsoleSession(2));
    EXPECT_EQ(hal->LockScanner(SelfPid(), &status, 5000), kBusy) << "another console session";
    ASSERT_EQ(setProcessId(hal), S_OK);
    EXPECT_EQ(hal->LockScanner(SelfPid(), &status, 5000), S_OK);
    EXPECT_EQ(hal->UnlockScanner(&status), S_OK);
    EXPECT_EQ(Control(hal, 15, std::nullopt), S_OK);
}

TEST_F(HALServiceE2E, KilledHolderLeavesTheLockToTheNext)
{
    /* Opened first: an open waits while another object of the service holds the lock. */
    platform::ComPtr<IZBRHAL> hal = openedHal();
    ASSERT_TRUE(hal);
    LineChild holder("hal_e2e_client", {"hold"});
    ASSERT_EQ(holder.readLine(), "held 0 0");
    holder.process().kill(SIGKILL);
    ASSERT_TRUE(holder.process().wait(10s));

    expectLockAndUnlock(hal);
}

TEST_F(HALServiceE2E, OpenRefusedWhileAnotherClientReadsUntilItsDeath)
{
    LineChild reader("hal_e2e_client", {"read"});
    platform::ComPtr<IZBRHAL> hal;
    ASSERT_NO_FATAL_FAILURE(expectOpenHeldOffBy(reader, hal));
    reader.process().kill(SIGKILL);
    ASSERT_TRUE(reader.process().wait(10s));
    EXPECT_TRUE(WaitUntil([&] { return open(hal) == S_OK; })) << "the mark outlived its reader";
}

/* The mark goes with the reader's unlock and with its close, as with its death. */
TEST_F(HALServiceE2E, OpenAllowedAfterTheReaderUnlocksOrCloses)
{
    for (const std::string ending : {"unlock", "close"}) {
        SCOPED_TRACE(ending);
        LineChild reader("hal_e2e_client", {"read", ending});
        platform::ComPtr<IZBRHAL> hal;
        ASSERT_NO_FATAL_FAILURE(expectOpenHeldOffBy(reader, hal));
        reader.process().kill(SIGUSR1);
        EXPECT_EQ(reader.readLine(), (ending == "unlock" ? "unlocked 0" : "closed 0"));
        EXPECT_EQ(open(hal), S_OK) << "the mark outlived the reader's " << ending;
        EXPECT_EQ(Control(hal, 15, std::nullopt), S_OK);
    }
}

TEST_F(HALServiceE2E, UnplugAndPlugAgain)
{
    platform::ComPtr<IZBRHAL> hal = openedHal();
    ASSERT_TRUE(hal);

    simControl("unplug");
    EXPECT_TRUE(WaitUntil([this] { return !online(); })) << "removal not followed";
    simControl("plug");
    EXPECT_TRUE(WaitUntil([this] { return online(); })) << "arrival not followed";

    platform::ComPtr<IZBRHAL> next = openedHal();
    ASSERT_TRUE(next);
    expectLockAndUnlock(next);
}

/* An engine that dies sends no removal of its own; the service learns of it all the same,
 * as plug and play tells it however a device goes, and takes the device offline. */
TEST_F(HALServiceE2E, KilledEngineTakesTheDeviceOffline)
{
    platform::ComPtr<IZBRHAL> hal = openedHal();
    ASSERT_TRUE(hal);
    scansim_->process().kill(SIGKILL);
    ASSERT_TRUE(scansim_->process().wait(10s));
    EXPECT_TRUE(WaitUntil([this] { return !online(); })) << "no removal after the engine's death";
}

TEST_F(HALServiceE2E, KilledServiceFailsTheCallAndARestartedOneServes)
{
    /* Another client holds the lock, so this one's lock waits inside the service. */
    platform::ComPtr<IZBRHAL> hal = openedHal();
    ASSERT_TRUE(hal);
    auto holder = std::make_unique<LineChild>("hal_e2e_client", std::vector<std::string> {"hold"});
    ASSERT_EQ(holder->readLine(), "held 0 0");

    auto waiting = std::async(std::launch::async, [&] {
        LONG status = -1;
        return hal->LockScanner(SelfPid(), &status, 10000);
    });
    ASSERT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "the lock did not wait";
    scanstack::test::killService(kServiceName);
    const HRESULT hr = waiting.get();
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(RPC_S_CALL_FAILED));
    LONG status = -1;
    EXPECT_EQ(hal->UnlockScanner(&status), RPC_E_DISCONNECTED);
    holder.reset();

    EXPECT_EQ(AppIdValue(u"LocalService"), u"PQMTHQ_0000_7") << "the registration stays";
    const auto restarted = scanstack::test::runProgram("scmctl", {"start", kServiceName});
    ASSERT_EQ(restarted.exitCode, 0) << restarted.out << restarted.err;
    ASSERT_TRUE(waitForClass());
    platform::ComPtr<IZBRHAL> again = openedHal();
    ASSERT_TRUE(again);
    expectLockAndUnlock(again);
}

TEST_F(HALServiceE2E, LocalServerRegistrationRemovesTheRunningService)
{
    EXPECT_EQ(runHal({"/regserver"}), 0);
    EXPECT_EQ(scanstack::test::servicePid(kServiceName), 0);
    EXPECT_EQ(AppIdValue(u"LocalService"), u"<none>");
    EXPECT_EQ(AppIdValue(nullptr), u"PQMTHQ_0000_7");
}

/* The console control events reach the service's console handler: a log-off (SIGHUP) is
 * logged and handled, so the service serves on; an interrupt (SIGINT) is logged and not
 * handled, so the default action ends the service. */
TEST_F(HALServiceE2E, ConsoleEventsReachTheServicesConsoleHandler)
{
    const int pid = scanstack::test::servicePid(kServiceName);
    ASSERT_GT(pid, 0);
    const auto eventLog = [] {
        std::ifstream file(platform::world::root() / "Log" / "EventLog.log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    const auto loggedInOrder = [&](std::initializer_list<const char *> texts) {
        const std::string log = eventLog();
        size_t at = 0;
        for (const char *text : texts) {
            at = log.find(text, at);
            if (at == std::string::npos)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitUntil([&] {
        return loggedInOrder({"ConsoleHandlerRoutine dwCtrlType:00000005", "CTRL_LOGOFF_EVENT"});
    })) << eventLog();
    platform::ComPtr<IZBRHAL> hal = openedHal();
    ASSERT_TRUE(hal) << "the service ended at the log-off";
    expectLockAndUnlock(hal);

    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_TRUE(WaitUntil([] { return scanstack::test::servicePid(kServiceName) == 0; }))
        << "the service outlived an interrupt no handler took";
    EXPECT_TRUE(loggedInOrder({"CTRL_LOGOFF_EVENT", "ConsoleHandlerRoutine dwCtrlType:00000000"}))
        << eventLog();
}

/* The service and its controls under an answer limit of 1.5 s, which a control's work
 * outlasts without a wait of 30 s. */
class HALShortControlAnswerE2E : public HALWorld
{
protected:
    void SetUp() override
    {
        HALWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService());
        ASSERT_TRUE(WaitUntil([this] { return online(); })) << "no device-present event";
    }

    platform::test::ScopedVariable limit_ {"SCANSTACK_SERVICE_CONTROL_TIMEOUT_MS", "1500"};
};

/* A resume with the scanner gone tries to open it for about 5 s before the handler answers:
 * the service reports its progress meanwhile, and the control ends with the service running. */
TEST_F(HALShortControlAnswerE2E, AResumeThatOutlastsTheControlsAnswerEndsRunning)
{
    simControl("unplug");
    ASSERT_TRUE(WaitUntil([this] { return !online(); })) << "removal not followed";
    const auto resume = scanstack::test::runProgram(
        "scmctl", {"control", kServiceName, "power", std::to_string(PBT_APMRESUMEAUTOMATIC)});
    EXPECT_EQ(resume.exitCode, 0) << resume.err;
    EXPECT_NE(resume.out.find("\nstate=4\n"), std::string::npos) << resume.out;
    EXPECT_NE(resume.out.find("\ncheckpoint=0\n"), std::string::npos) << resume.out;

    simControl("plug");
    EXPECT_TRUE(WaitUntil([this] { return online(); })) << "arrival not followed";
    platform::ComPtr<IZBRHAL> hal = openedHal();
    ASSERT_TRUE(hal);
    expectLockAndUnlock(hal);
}

/* The button-event consumer of the scanner, logging the events it sees to its output. */
class HALButtonsE2E : public HALServiceE2E
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HALServiceE2E::SetUp());
        friendlyName_ = platform::toUtf8(RegistryText(
            HKEY_LOCAL_MACHINE, std::u16string(kImageClassKeyPath) + u"0000", u"FriendlyName"));
        consumer_ = std::make_unique<LineChild>(
            "ZBRButtonEventConsumer",
            std::vector<std::string> {"--friendly-name", friendlyName_, "--log", "-"});
        ASSERT_EQ(consumer_->readLine(), "ZBRButtonEventConsumer ready");
    }

    /* The full name of one of the consumer's events ("Configure", "SIMPLEX:F1!0"). */
    std::string eventName(const std::string &label) const
    {
        return "Global\\{" + platform::toUtf8(ZBR_BUTTON_EVENT_CONSUMER_ID) + "}!" + friendlyName_
            + "!" + label;
    }

    std::string friendlyName_;
    std::unique_ptr<LineChild> consumer_;
};

TEST_F(HALButtonsE2E, PressesSetTheConsumersEvents)
{
    const struct {
        const char *press;
        std::vector<std::string> events;
    } cases[] = {
        {"press 2 short 3", {"SIMPLEX:F3!2"}},
        {"press 3 long 2", {"Configure", "DUPLEX:F2!10"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.press);
        ASSERT_EQ(simControl(c.press), "ok\n");
        for (const std::string &event : c.events)
            EXPECT_EQ(consumer_->readLine(), eventName(event));
    }
}

/* How long a press takes to reach the consumer while the service is idle, logged for
 * presses made 0.2 to 2.2 s after the previous one reached it, beside the service's
 * processor time over the presses. */
TEST_F(HALButtonsE2E, PressToEventDelayIsLogged)
{
    const int pid = scanstack::test::servicePid(kServiceName);
    ASSERT_GT(pid, 0);
    const auto cpuMs
        = [pid] { return static_cast<long long>(scanstack::test::processCpuSeconds(pid) * 1000); };
    const long long cpuBefore = cpuMs();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::vector<long long> delays;
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 400 * i));
        const auto pressed = std::chrono::steady_clock::now();
        ASSERT_EQ(simControl("press 2 short 3"), "ok\n");
        ASSERT_EQ(consumer_->readLine(10s), eventName("SIMPLEX:F3!2"));
        delays.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - pressed)
                             .count());
    }
    const long long wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - wallBefore)
                               .count();
    std::string line = "press-to-event delays (ms):";
    for (const long long delay : delays)
        line += " " + std::to_string(delay);
    RecordProperty("delays_ms", line);
    std::printf("%s; service CPU %lld ms over %lld ms wall\n", line.c_str(), cpuMs() - cpuBefore,
                wall);
}

/* A client's take-over of the buttons drops the presses made meanwhile, also the one still
 * pending when polling comes back with its death. */
TEST_F(HALButtonsE2E, TakeOverMutesThePressesUntilTheClientDies)
{
    LineChild taker("hal_e2e_client", {"disable"});
    ASSERT_EQ(taker.readLine(), "disabled 0");
    ASSERT_EQ(simControl("press 2 short 1"), "ok\n");
    EXPECT_EQ(consumer_->readLine(3s), std::nullopt) << "a press reached the consumer";
    taker.process().kill(SIGKILL);
    ASSERT_TRUE(taker.process().wait(10s));

    std::optional<std::string> seen;
    ASSERT_TRUE(WaitUntil(
        [&] {
            simControl("press 2 short 3");
            seen = consumer_->readLine(1s);
            return seen.has_value();
        },
        60s))
        << "polling did not resume";
    EXPECT_EQ(seen, eventName("SIMPLEX:F3!2"));
}

} // namespace
} // namespace hal_e2e
