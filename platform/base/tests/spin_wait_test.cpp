/*
 * The bounded spin and its predictor: a spin ends when its condition holds or its budget
 * passes; a waiter whose spins keep missing sleeps at once for a while, then tries again,
 * and one whose spins hit keeps spinning.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/spin_wait.h"

namespace {

using namespace std::chrono_literals;

TEST(SpinWait, EndsWhenReadyOrWhenTheBudgetPasses)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: nothing spins";
    int looks = 0;
    EXPECT_TRUE(platform::spinUntil([&] { return ++looks == 3; }, 1s));
    EXPECT_EQ(looks, 3);
    EXPECT_FALSE(platform::spinUntil([] { return false; }, 10us));
}

TEST(SpinPredictor, MissesTurnSpinningOffForAWhileAndHitsKeepItOn)
{
    if (std::thread::hardware_concurrency() < 2)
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

} // namespace
