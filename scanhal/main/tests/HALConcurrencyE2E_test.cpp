/*
 * The HAL service under several clients at once, end to end: client processes and this one
 * against the installed service, the real driver and the simulated scanner. Every wait is
 * bounded generously, so that only a hang fails; how fast things go is the benchmark's.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/world/world.h"

#include "scanhal/main/tests/HALE2ESupport.h"
#include "tests/support/scanned_image.h"
#include "tests/support/temp_world.h"

namespace hal_e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr HRESULT kBusy = 170;

LONG SelfPid()
{
    return static_cast<LONG>(GetCurrentProcessId());
}

class HALConcurrencyE2E : public HALWorld
{
protected:
    void SetUp() override
    {
        HALWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService());
        ASSERT_TRUE(WaitUntil([this] { return online(); })) << "no device-present event";
    }

    /* The line a client prints, which every client must print in time. */
    static std::string lineOf(LineChild &client)
    {
        const auto line = client.readLine(300s);
        return line ? *line : "<no answer>";
    }
};

/* Two clients open at the same moment: neither open runs inside the other's wait. */
TEST_F(HALConcurrencyE2E, TwoOpensAtOnceBothAnswer)
{
    const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
                           (std::chrono::system_clock::now() + 3s).time_since_epoch())
                           .count();
    LineChild first("hal_e2e_client", {"open-at", std::to_string(start)});
    LineChild second("hal_e2e_client", {"open-at", std::to_string(start)});
    EXPECT_EQ(lineOf(first), "opened 0");
    EXPECT_EQ(lineOf(second), "opened 0");
}

/* Eight clients take turns with the lock: never two holders at once, and every client gets
 * its turns (a lock refused after its time-out is asked again). */
TEST_F(HALConcurrencyE2E, EightClientsLoopingTheLockAllFinish)
{
    const std::string marker = (platform::world::root() / "lock-holder").string();
    std::vector<std::unique_ptr<LineChild>> clients;
    for (int i = 0; i < 8; ++i)
        clients.push_back(std::make_unique<LineChild>(
            "hal_e2e_client", std::vector<std::string> {"loop", "3", marker}));
    for (auto &client : clients) {
        const std::string line = lineOf(*client);
        int locks = -1, busy = -1, overlaps = -1, failed = -1;
        ASSERT_EQ(
            std::sscanf(line.c_str(), "looped %d %d %d %d", &locks, &busy, &overlaps, &failed), 4)
            << line;
        EXPECT_EQ(locks, 3) << line;
        EXPECT_EQ(overlaps, 0) << line;
        EXPECT_EQ(failed, 0) << line;
    }
}

/* A scans a job of three duplex sheets; meanwhile B, opened before, waits for the lock, a
 * session event comes through the control handler and a new client connects and opens. Each
 * answers, B's lock within its own time-out, and A's pages come out whole. */
TEST_F(HALConcurrencyE2E, AScanGoesOnWhileOthersWaitAndEventsArrive)
{
    platform::ComPtr<IZBRHAL> waiter = openedHal();
    ASSERT_TRUE(waiter);
    /* The scanning client's shared buffers are the imaging framework's. */
    const auto registered = scanstack::test::runProgram(
        "regsvr32", {"/s", (scanstack::test::binDir() / "ImagingFramework.dll").string()});
    ASSERT_EQ(registered.exitCode, 0) << registered.out << registered.err;
    ASSERT_EQ(simControl("sheets 3 lines 600").rfind("ok", 0), 0u);
    const fs::path out = platform::world::root() / "scans";
    const std::string log = out.string() + ".log";
    auto scanner = std::make_unique<scanstack::test::ChildProcess>(
        "scanhalctl", std::vector<std::string> {"--scan", "--duplex", "--out", out.string()}, log);

    /* A holds the lock once the engine has taken its first sheet. Asking for the lock to
     * see could take it from A for a moment and refuse A's own lock. */
    ASSERT_TRUE(
        WaitUntil([&] { return simControl("ledger").find("page=") != std::string::npos; }, 60s))
        << "the scan never took the lock";

    auto locked = std::async(std::launch::async, [&] {
        LONG status = 0;
        const auto asked = std::chrono::steady_clock::now();
        const HRESULT hr = waiter->LockScanner(SelfPid(), &status, 5000);
        return std::make_pair(hr, std::chrono::steady_clock::now() - asked);
    });
    std::this_thread::sleep_for(200ms);
    auto session = std::async(std::launch::async, [] {
        return scanstack::test::runProgram("scmctl", {"control", kServiceName, "session", "7", "1"},
                                           120s);
    });
    auto newcomer = std::async(std::launch::async, [this] {
        platform::ComPtr<IZBRHAL> hal = createHal();
        return hal && setProcessId(hal) == S_OK ? open(hal) : E_FAIL;
    });

    ASSERT_EQ(session.wait_for(120s), std::future_status::ready) << "the session event hung";
    const auto control = session.get();
    EXPECT_EQ(control.exitCode, 0) << control.out << control.err;
    ASSERT_EQ(newcomer.wait_for(120s), std::future_status::ready) << "the new client hung";
    const HRESULT opened = newcomer.get();
    EXPECT_TRUE(opened == S_OK || opened == kBusy) << std::hex << opened;
    ASSERT_EQ(locked.wait_for(120s), std::future_status::ready) << "the waiting lock hung";
    const auto [hr, waited] = locked.get();
    EXPECT_TRUE(hr == S_OK || hr == kBusy) << std::hex << hr;
    /* Its own time-out plus room for a loaded machine, far from the minutes of a hang. */
    EXPECT_LT(waited, 60s);
    if (hr == S_OK) {
        LONG status = 0;
        EXPECT_EQ(waiter->UnlockScanner(&status), S_OK);
    }

    const std::optional<int> scanned = scanner->wait(300s);
    ASSERT_TRUE(scanned) << "the scan hung";
    EXPECT_EQ(*scanned, 0) << scanstack::test::fileText(log);
    for (uint32_t page = 1; page <= 3; ++page) {
        for (const bool back : {false, true}) {
            char name[32];
            std::snprintf(name, sizeof name, "page-%03u-%s.pnm", page, back ? "back" : "front");
            SCOPED_TRACE(name);
            const scanstack::test::ScannedImage side = scanstack::test::readPnm(out / name);
            EXPECT_EQ(side.height, 600);
            EXPECT_EQ(scanstack::test::patternDistance(side, page, back), 0);
        }
    }
}

} // namespace
} // namespace hal_e2e
