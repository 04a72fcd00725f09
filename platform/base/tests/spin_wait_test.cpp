/*
 * The bounded spin and its predictor: a spin ends when its condition holds or its budget
 * passes, and it never spins with one core to run on; a waiter whose spins keep missing
 * sleeps at once for a while, longer with every miss in a row, then tries again, and one whose
 * spins hit keeps spinning.
 */
#include <chrono>
#include <sched.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/spin_wait.h"

namespace {

using namespace std::chrono_literals;

TEST(SpinWait, EndsWhenReadyOrWhenTheBudgetPasses)
{
    if (!platform::spinsCanPay())
        GTEST_SKIP() << "one core: nothing spins";
    int looks = 0;
    EXPECT_TRUE(platform::spinUntil([&] { return ++looks == 3; }, 1s));
    EXPECT_EQ(looks, 3);
    EXPECT_FALSE(platform::spinUntil([] { return false; }, 10us));
}

TEST(SpinPredictor, MissesTurnSpinningOffForAWhileAndHitsKeepItOn)
{
    if (!platform::spinsCanPay())
        GTEST_SKIP() << "one core: nothing spins";
    platform::SpinPredictor predictor;
    int looks = 0;
    const auto never = [&] {
        ++looks;
        return false;
    };
    /* A first miss from an even score goes below zero: the next waits do not look. */
    EXPECT_FALSE(predictor.spin(never, 10us));
    EXPECT_GT(looks, 0);
    looks = 0;
    EXPECT_FALSE(predictor.spin(never, 10us));
    EXPECT_FALSE(predictor.spin(never, 10us));
    EXPECT_EQ(looks, 0);
    /* Back at zero it tries again; hits then keep it spinning through a later miss. */
    const auto always = [&] {
        ++looks;
        return true;
    };
    EXPECT_TRUE(predictor.spin(always, 10us));
    EXPECT_EQ(looks, 1);
    EXPECT_TRUE(predictor.spin(always, 10us));
    EXPECT_TRUE(predictor.spin(always, 10us));
    EXPECT_FALSE(predictor.spin(never, 10us));
    looks = 0;
    EXPECT_TRUE(predictor.spin(always, 10us));
    EXPECT_EQ(looks, 1);
}

/* What counts is the cores the process may use, not those the machine has. In a process of
 * its own, as the first spin settles it for the process. */
TEST(SpinWait, NeverSpinsOnTheOneCoreAllowed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (sched_setaffinity(0, sizeof(one), &one) != 0)
                _exit(2);
            int looks = 0;
            const bool ready = platform::spinUntil([&] { return ++looks > 0; }, 1ms);
            _exit(!ready && looks == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/* Misses in a row space the spins out, two waits more each time, until one spin in 33 waits. */
TEST(SpinPredictor, MissesInARowReachTheLongestPause)
{
    if (!platform::spinsCanPay())
        GTEST_SKIP() << "one core: nothing spins";
    platform::SpinPredictor predictor;
    int looks = 0;
    std::vector<int> pauses;
    int since = 0;
    for (int wait = 0; wait < 1000; ++wait) {
        const int before = looks;
        predictor.spin(
            [&] {
                ++looks;
                return false;
            },
            1us);
        if (looks == before) {
            ++since;
        } else if (wait > 0) {
            pauses.push_back(since);
            since = 0;
        }
    }
    ASSERT_GE(pauses.size(), 17u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(pauses[i], 2 * static_cast<int>(i + 1)) << i;
    EXPECT_EQ(pauses.back(), 32);
}

} // namespace
