/*
 * The consumer program: started for a scanner, it logs the events the HAL would set, in
 * the order they were set, and ends with its events on SIGTERM; a bad command line is
 * refused.
 */
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"

using platform::UniqueKernelHandle;
using scanstack::test::ChildProcess;
using scanstack::test::runProgram;

namespace {

constexpr std::chrono::seconds kHangBound {10};
const std::u16string kPrefix
    = u"Global\\{7B0C5E92-41D3-4A8F-B6E1-2F9D03A4C871}!Damsur Orbit Scanner!";
const std::string kPrefixText
    = "Global\\{7B0C5E92-41D3-4A8F-B6E1-2F9D03A4C871}!Damsur Orbit Scanner!";

UniqueKernelHandle openEvent(const std::u16string &name)
{
    return UniqueKernelHandle(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
}

/* Polls until the condition holds or the hang bound passes. */
template<typename F> bool eventually(F condition)
{
    const auto end = std::chrono::steady_clock::now() + kHangBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> lines(const std::filesystem::path &file)
{
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(ZBRButtonEventConsumer, LogsTheEventsSetForItsScannerUntilStopped)
{
    const std::filesystem::path log = platform::world::root() / "buttons.log";
    ChildProcess consumer("ZBRButtonEventConsumer",
                          {"--friendly-name", "Damsur Orbit Scanner", "--log", log.string()});
    ASSERT_TRUE(eventually([] { return bool(openEvent(kPrefix + u"DUPLEX:F9!17")); }))
        << "the consumer did not come up";

    /* A long press of button 3 with function 2, both events set at once as the HAL sets
     * them, then a short press of button 2. */
    const std::vector<std::vector<const char16_t *>> presses
        = {{u"Configure", u"DUPLEX:F2!10"}, {u"SIMPLEX:F1!0"}};
    std::vector<std::string> expected;
    for (const auto &press : presses) {
        for (const char16_t *suffix : press) {
            UniqueKernelHandle event = openEvent(kPrefix + suffix);
            ASSERT_TRUE(event);
            ASSERT_TRUE(SetEvent(event.get()));
            expected.push_back(kPrefixText + platform::toUtf8(suffix));
        }
        EXPECT_TRUE(eventually([&] { return lines(log).size() >= expected.size(); }));
    }
    EXPECT_EQ(lines(log), expected);

    consumer.kill(SIGTERM);
    EXPECT_EQ(consumer.wait(kHangBound), 0);
    EXPECT_FALSE(openEvent(kPrefix + u"Configure"));
}

TEST(ZBRButtonEventConsumer, RefusesABadCommandLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--friendly-name"},
        {"--friendly-name", ""},
        {"--friendly-name", "S", "--functions", "32"},
        {"--friendly-name", "S", "--functions", "x"},
        {"--friendly-name", "S", "--colour", "red"},
    };
    for (const auto &args : cases) {
        const auto run = runProgram("ZBRButtonEventConsumer", args, kHangBound);
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args.back());
    }
}

} // namespace
