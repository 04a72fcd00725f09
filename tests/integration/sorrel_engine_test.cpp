/*
 * The driver's command interface against the simulated engine, through the real device
 * files and the engine's socket, in both protocol generations: the two sides must agree on
 * framing, records, sense and recovery, and the engine must see no protocol violation.
 */
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "scanlld/device/CUSBDevice.h"
#include "scanlld/sorrel/CSorrelInterface.h"
#include "sim/engine/engine.h"
#include "sim/server/simulated_scanner.h"
#include "tests/support/check_condition_rule.h"
#include "tests/support/engine_checks.h"

namespace {

using namespace std::chrono_literals;

class SorrelEngineTest : public ::testing::TestWithParam<sim::Generation>
{
protected:
    void SetUp() override
    {
        sim::EngineOptions options;
        options.generation = GetParam();
        engine_ = std::make_unique<sim::Engine>(options);
        scanner_ = std::make_unique<sim::SimulatedScanner>(*engine_, "1");
        ASSERT_TRUE(scanner_->plug());
        device_.SetUniqueName(scanner_->interfacePath());
        ASSERT_TRUE(device_.Open());
        scanner.SetNewProtocol(newProtocol() ? 1 : 0);
        ASSERT_TRUE(scanner.SetDevice(&device_, nullptr, 0));
    }

    void TearDown() override
    {
        device_.Close();
        scanner_.reset();
        scanstack::test::ExpectNoProtocolViolations(*engine_);
    }

    bool newProtocol() const { return GetParam() == sim::Generation::New; }

    BOOL readNvram(SorrelNVMData &nvm)
    {
        return newProtocol() ? scanner.ReadNVRAMNew(nvm) : scanner.ReadNVRAM(nvm);
    }

    BOOL testUnitReady()
    {
        return newProtocol() ? scanner.TestUnitReadyNew() : scanner.TestUnitReady();
    }

    uint8_t readOpcode() const { return newProtocol() ? SR_OP_READ_NEW : SR_OP_READ; }

    std::unique_ptr<sim::Engine> engine_;
    std::unique_ptr<sim::SimulatedScanner> scanner_;
    CUSBDevice device_;
    CSorrelInterface scanner;
};

TEST_P(SorrelEngineTest, SetDeviceFindsAScannerAndItIsReady)
{
    EXPECT_EQ(scanner.m_SorrelInq.get(SorrelInq::ProductQualifier), SorrelInq::kScannerType);
    EXPECT_TRUE(testUnitReady());
    EXPECT_EQ(scanner.WaitForUnitReady(), 0);
}

TEST_P(SorrelEngineTest, NotReadyUntilTheEngineIs)
{
    engine_->notReady(3);
    EXPECT_FALSE(testUnitReady());
    EXPECT_EQ(scanner.LastError(), SR_ERR_NOT_READY);
    EXPECT_EQ(scanner.WaitForUnitReady(), 0);
}

TEST_P(SorrelEngineTest, NvramWrittenIsReadBack)
{
    SorrelNVMData nvm;
    ASSERT_TRUE(readNvram(nvm));
    const DWORD jams = nvm.get(SorrelNVMData::JamCount);
    nvm.set(SorrelNVMData::JamCount, jams + 5);
    SorrelNVMData sent = nvm;
    ASSERT_TRUE(newProtocol() ? scanner.SendNVRAMNew(sent) : scanner.SendNVRAM(sent));

    SorrelNVMData again;
    ASSERT_TRUE(readNvram(again));
    EXPECT_EQ(again.get(SorrelNVMData::JamCount), jams + 5);
    EXPECT_EQ(0, std::memcmp(again.bytes, nvm.bytes, sizeof nvm.bytes));
}

/* The sense of a CHECK CONDITION reaches the driver as its code, with the data-phase count
 * of the failed command in the sense record. */
TEST_P(SorrelEngineTest, CheckConditionIsSensedAutomatically)
{
    struct Case {
        sim::Sense sense;
        int code;
    };
    const Case cases[] = {
        {sim::makeSense(2, 0x80, 0x02), SR_ERR_ADF_COVER_OPEN},
        {sim::makeSense(3, 0x80, 0x05), SR_ERR_MULTIFEED},
        {sim::makeSense(2, 0x15, 0x04), SR_ERR_SCANNER_LOCKED},
        {sim::makeSense(4, 0x60, 0x00), SR_ERR_LAMP_FAILURE_0},
    };
    for (const Case &c : cases) {
        engine_->addRule(
            scanstack::test::checkConditionRule(readOpcode(), SR_DTC_BUTTON_STATUS, c.sense));
        SorrelButtonStatus status;
        EXPECT_FALSE(newProtocol() ? scanner.ReadButtonStatusNew(status)
                                   : scanner.ReadButtonStatus(status));
        EXPECT_EQ(scanner.LastError(), c.code) << int(c.sense.key) << "/" << int(c.sense.asc);
        EXPECT_EQ(scanner.StatusByte(), 2);
        /* The pending sense was taken: the next command is clean. */
        EXPECT_TRUE(testUnitReady());
    }
}

TEST_P(SorrelEngineTest, AHangTimesOutAndTheNextCommandWorks)
{
    sim::InjectionRule rule;
    rule.opcode = readOpcode();
    rule.dataType = SR_DTC_LAMP;
    rule.action.kind = sim::Action::Kind::Hang;
    rule.action.phase = sim::Phase::Data;
    engine_->addRule(rule);

    scanner.SetTimeout(200);
    BYTE lamp = 0xEE;
    EXPECT_FALSE(newProtocol() ? scanner.ReadLampStatusNew(&lamp) : scanner.ReadLampStatus(&lamp));
    EXPECT_EQ(scanner.LastError(), LLD_ERR_TIMEOUT);

    scanner.SetTimeout(5000);
    EXPECT_TRUE(testUnitReady());
    SorrelNVMData nvm;
    EXPECT_TRUE(readNvram(nvm));
}

/* A stalled command phase: the classic bulk-out write is reset and retried once; the New
 * vendor request is not retried, so the command fails and the next one works. */
TEST_P(SorrelEngineTest, AStalledCommandPhase)
{
    sim::InjectionRule rule;
    rule.opcode = newProtocol() ? SR_OP_REQUEST_SENSE_NEW : SR_OP_TEST_UNIT_READY;
    rule.action.kind = sim::Action::Kind::Stall;
    rule.action.phase = sim::Phase::Command;
    engine_->addRule(rule);
    if (newProtocol()) {
        EXPECT_FALSE(scanner.TestUnitReadyNew());
        EXPECT_EQ(scanner.LastError(), LLD_ERR_CANNOT_CONNECT);
    }
    EXPECT_TRUE(testUnitReady());
}

/* The scanner goes away in the middle of a command and comes back: the command fails as
 * "cannot connect", and the device reopens once the scanner is back. */
TEST_P(SorrelEngineTest, DisconnectFailsTheCommandAndReopenWorksAfterTheComeback)
{
    sim::InjectionRule rule;
    rule.opcode = readOpcode();
    rule.dataType = SR_DTC_READ_NVRAM;
    rule.action.kind = sim::Action::Kind::Disconnect;
    engine_->addRule(rule);

    SorrelNVMData nvm;
    EXPECT_FALSE(readNvram(nvm));
    EXPECT_EQ(scanner.LastError(), LLD_ERR_CANNOT_CONNECT);

    engine_->plug();
    device_.Close();
    ASSERT_TRUE(device_.Open());
    EXPECT_TRUE(readNvram(nvm));
}

INSTANTIATE_TEST_SUITE_P(Generations, SorrelEngineTest,
                         ::testing::Values(sim::Generation::Classic, sim::Generation::New),
                         [](const auto &instance) {
                             return instance.param == sim::Generation::New ? "New" : "Classic";
                         });

} // namespace
