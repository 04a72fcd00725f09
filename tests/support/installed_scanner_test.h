/*
 * InstalledScannerTest: the fixture of a test over the whole road of a scan: a world of its
 * own and the simulated scanner plugged into it (InstalledScanner; the test starts the
 * service), whose simulator must have seen no protocol violation when the test ends. Base is the
 * GoogleTest fixture class (::testing::TestWithParam<T> for a parameterised test).
 *
 * Thread rule: thread-bound, as GoogleTest runs it.
 */
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/installed_scanner.h"
#include "tests/support/temp_world.h"

namespace scanstack::test {

template<typename Base = ::testing::Test> class InstalledScannerTest : public Base
{
protected:
    explicit InstalledScannerTest(const std::string &instance)
        : road_(std::make_unique<InstalledScanner>(instance, InstalledScanner::Start::Plugged))
    {
    }

    void SetUp() override { ASSERT_TRUE(road_->plugged()); }

    void TearDown() override
    {
        EXPECT_EQ(road_->violations().rfind("ok 0", 0), 0u) << road_->violations();
        road_.reset();
    }

    /* One control line to the simulator, which must take it. */
    void control(const std::string &line)
    {
        const ProgramRun run = road_->control(line);
        ASSERT_EQ(run.exitCode, 0) << line << ": " << run.out << run.err;
    }

    TempWorld world_;
    std::unique_ptr<InstalledScanner> road_;
};

} // namespace scanstack::test
