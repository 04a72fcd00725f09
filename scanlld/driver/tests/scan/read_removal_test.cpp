/*
 * Surprise removal during a two-page job: the scanner goes away at each engine command of the
 * job in turn. Every run must end at the job boundary, with an error unless every page was
 * already delivered, and without hanging; a new driver object must scan a whole job once the
 * scanner is back.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/driver/tests/scan/read_fixture.h"

namespace scanlld::test {
namespace {

class ReadRemovalTest : public ReadTest
{
protected:
    static constexpr DWORD kBlock = 850 * 8;

    /* A new driver object, open and locked, with a fresh job's settings and two sheets. */
    void Reconnect()
    {
        driver_.reset();
        driver_ = bed_.makeDriver<ScanLLD>();
        ASSERT_EQ(driver_->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*driver_, 0), 0u);
        SetJob(JobSettings {});
        lastBoundary_ = LLD_BOUNDARY_JOB;
        bed_.engine().editState([](sim::ScannerState &state) { state.feeder.clear(); });
        bed_.engine().loadSheets({Lines(20), Lines(20)});
    }
};

TEST_F(ReadRemovalTest, RemovalAtAnyCommandEndsTheJobWithAnErrorAndAReconnectScansAgain)
{
    bed_.engine().loadSheets({Lines(20), Lines(20)});
    const ReadRun clean = ReadUntil(LLD_BOUNDARY_JOB, kBlock);
    ASSERT_EQ(clean.result, 0u);
    std::vector<std::pair<uint8_t, uint16_t>> commands;
    for (const sim::CommandRecord &record : bed_.engine().commandLog())
        commands.emplace_back(record.opcode, record.dataType);
    ASSERT_FALSE(commands.empty());

    for (size_t at = 0; at < commands.size(); ++at) {
        SCOPED_TRACE("removal at command " + std::to_string(at));
        uint32_t occurrence = 0;
        for (size_t i = 0; i <= at; ++i)
            occurrence += commands[i] == commands[at] ? 1 : 0;
        Reconnect();
        bed_.engine().clearCommandLog();
        sim::InjectionRule rule;
        rule.opcode = commands[at].first;
        if (commands[at].second != 0)
            rule.dataType = commands[at].second;
        rule.occurrence = occurrence;
        rule.action.kind = sim::Action::Kind::Disconnect;
        bed_.engine().addRule(rule);

        const ReadRun run = ReadUntil(LLD_BOUNDARY_JOB, kBlock, 10000);
        const bool bothPages = run.sides.size() == 2 && run.sides[0].bytes.size() == 20 * 850
            && run.sides[1].bytes.size() == 20 * 850;
        EXPECT_TRUE(run.result != 0 || bothPages) << "success only with every page delivered";
        EXPECT_EQ(run.pieces.back().boundary, LLD_BOUNDARY_JOB);
        EXPECT_LE(driver_->m_ulStatus, ULONG {LLD_STATUS_WARMING_UP});
        bed_.engine().clearRules();
        bed_.engine().plug();
    }

    Reconnect();
    const ReadRun again = ReadUntil(LLD_BOUNDARY_JOB, kBlock);
    ASSERT_EQ(again.result, 0u);
    ASSERT_EQ(again.sides.size(), 2u);
    EXPECT_EQ(again.sides[1].bytes.size(), size_t {20} * 850);
}

} // namespace
} // namespace scanlld::test
