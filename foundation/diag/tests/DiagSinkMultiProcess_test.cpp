/*
 * Diagnostics sinks in two processes following one configuration file live.
 */
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/world/world.h"

#include "foundation/diag/tests/DiagSinkTestSupport.h"

namespace {

using diagtest::readFile;
using diagtest::waitFor;

std::string reportedLevel(const scanstack::test::ChildProcess &child)
{
    return readFile(platform::world::runDir()
                    / ("diag_child_" + std::to_string(child.pid()) + ".level"));
}

/* Two processes with sinks of their own see a change of the configuration file while they
 * run, and both write through the real emitter into one log. */
TEST(DiagSinkProcesses, SeeLiveLevelChanges)
{
    diagtest::registerServer();
    const auto emitter = diagtest::installLibrary("OrvDiagEmit.dll", "OrvDiagEmit.dll");
    const std::string emitterSection = "[Emitter]\nPath=" + emitter.string() + "\n";
    diagtest::writeConfig(emitterSection
                          + "[Pelmora/VUZODIZ]\nHAL Service Module=1\n"
                            "[Pelmora/PQMT]\nHAL Service Module=2\n");

    scanstack::test::ChildProcess hal("diag_sink_child",
                                      {"Pelmora", "VUZODIZ", "HAL Service Module"});
    scanstack::test::ChildProcess lld("diag_sink_child", {"Pelmora", "PQMT", "HAL Service Module"});
    ASSERT_TRUE(waitFor([&] { return reportedLevel(hal) == "1" && reportedLevel(lld) == "2"; }))
        << reportedLevel(hal) << " " << reportedLevel(lld);

    diagtest::writeConfig(emitterSection
                          + "[Pelmora/VUZODIZ]\nHAL Service Module=6\n"
                            "[Pelmora/PQMT]\n*=5\n");
    ASSERT_TRUE(waitFor([&] { return reportedLevel(hal) == "6" && reportedLevel(lld) == "5"; }))
        << reportedLevel(hal) << " " << reportedLevel(lld);

    std::ofstream(platform::world::runDir() / "diag_child.stop") << "";
    EXPECT_EQ(hal.wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(lld.wait(std::chrono::seconds(30)), 0);

    const std::string log = readFile(platform::world::root() / "Log" / "Diag.log");
    EXPECT_NE(log.find(" INFO Pelmora VUZODIZ.HAL Service Module " + std::to_string(hal.pid()) + ":"
                       + std::to_string(hal.pid()) + " VUZODIZ done\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" INFO Pelmora PQMT.HAL Service Module " + std::to_string(lld.pid()) + ":"
                       + std::to_string(lld.pid()) + " PQMT done\n"),
              std::string::npos)
        << log;
}

} // namespace
