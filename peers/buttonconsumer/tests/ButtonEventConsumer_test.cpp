/*
 * The consumer's events: named as the HAL names them, seen once per set while the consumer
 * runs, one consumer per scanner, gone with the consumer.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "peers/buttonconsumer/ButtonEventConsumer.h"

using platform::UniqueKernelHandle;

namespace buttonconsumer {

namespace {

const std::u16string kScanner = u"Damsur Orbit Scanner #2";
const std::u16string kPrefix
    = u"Global\\{7B0C5E92-41D3-4A8F-B6E1-2F9D03A4C871}!Damsur Orbit Scanner #2!";

/* Sets the named event as the HAL does: open it for modifying, set it, close it. */
bool signal(const std::u16string &name)
{
    UniqueKernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    return event && SetEvent(event.get());
}

TEST(ButtonEventNames, ConfigureThenSimplexAndDuplexPerFunction)
{
    const std::vector<ButtonEventName> names = buttonEventNames(kScanner, 9);
    ASSERT_EQ(names.size(), 19u);
    const std::pair<size_t, const char16_t *> expected[] = {
        {0, u"Configure"},    {1, u"SIMPLEX:F1!0"},  {2, u"DUPLEX:F1!9"},
        {4, u"DUPLEX:F2!10"}, {17, u"SIMPLEX:F9!8"}, {18, u"DUPLEX:F9!17"},
    };
    for (const auto &[index, suffix] : expected) {
        EXPECT_EQ(names[index].name, kPrefix + suffix) << index;
        EXPECT_EQ(platform::toUtf16(names[index].label), suffix) << index;
    }
    EXPECT_EQ(buttonEventNames(kScanner, 0).size(), 1u);
}

TEST(ButtonEventConsumer, ReportsEachSetEventWhileItRuns)
{
    DWORD error = 0;
    std::u16string failed;
    auto consumer = ButtonEventConsumer::create(kScanner, 9, error, failed);
    ASSERT_TRUE(consumer) << error;

    /* A second consumer for the same scanner would take presses from the first. */
    EXPECT_FALSE(ButtonEventConsumer::create(kScanner, 9, error, failed));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(failed, kPrefix + u"Configure");
    EXPECT_FALSE(ButtonEventConsumer::create(u"Other", kMaxFunctions + 1, error, failed));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    UniqueKernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen;
    DWORD result = 1;
    std::thread runner([&] {
        result = consumer->run(stop.get(), [&](const ButtonEventName &name) {
            std::lock_guard guard(lock);
            seen.push_back(name.label);
            changed.notify_all();
        });
    });
    const std::vector<std::string> presses
        = {"Configure", "DUPLEX:F2!10", "SIMPLEX:F1!0", "SIMPLEX:F1!0"};
    for (size_t i = 0; i < presses.size(); ++i) {
        ASSERT_TRUE(signal(kPrefix + platform::toUtf16(presses[i]))) << presses[i];
        std::unique_lock guard(lock);
        EXPECT_TRUE(
            changed.wait_for(guard, std::chrono::seconds(10), [&] { return seen.size() > i; }))
            << presses[i] << " was not seen";
    }
    /* No event exists beyond the last function number: the HAL then signals nothing. */
    EXPECT_FALSE(signal(kPrefix + u"SIMPLEX:F10!9"));
    SetEvent(stop.get());
    runner.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(seen, presses);

    consumer.reset();
    EXPECT_FALSE(signal(kPrefix + u"Configure"));
}

} // namespace

} // namespace buttonconsumer
