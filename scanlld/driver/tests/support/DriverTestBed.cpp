/*
 * The driver objects' test bed: the simulated scanner and the test objects.
 */
#include "scanlld/driver/tests/support/DriverTestBed.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "tests/support/check_condition_rule.h"
#include "tests/support/engine_checks.h"

namespace scanlld::test {

namespace {

constexpr ULONG kTestOpenWait = 500;
constexpr ULONG kTestButtonThreadWait = 2000;
// Event names handed to the helper process on its command line; both sides create the same named
// manual-reset events.
constexpr const char *kHelperReady = "DriverHelperReady";
constexpr const char *kHelperStop = "DriverHelperStop";

} // namespace

DriverTestBed::DriverTestBed(sim::Generation generation, const std::string &name)
    : DriverTestBed(sim::EngineOptions {generation, {}, false}, name)
{
}

DriverTestBed::DriverTestBed(const sim::EngineOptions &options, const std::string &name)
    : generation_(options.generation)
{
    // The scanner takes the engine by reference, so the engine is made first; a failed plug throws
    // rather than leaving a bed without a scanner.
    engine_ = std::make_unique<sim::Engine>(options);
    scanner_ = std::make_unique<sim::SimulatedScanner>(*engine_, name);
    if (!scanner_->plug())
        throw std::runtime_error("the simulated scanner could not be plugged in");
}

DriverTestBed::~DriverTestBed()
{
    // Protocol violations are checked while everything still exists; the scanner then goes before
    // the engine it refers to.
    scanstack::test::ExpectNoProtocolViolations(*engine_);
    scanner_.reset();
    engine_.reset();
}

void DriverTestBed::applyTestSettings(TestScannerLLD &driver) const
{
    // Only the New generation selects the new protocol; every other generation gets 0.
    driver.m_SorrelScanner.SetNewProtocol(generation_ == sim::Generation::New ? 1 : 0);
    driver.m_ulTimeout = kTestOpenWait;
    driver.m_ulButtonThreadWait = kTestButtonThreadWait;
}

// Both events start unsignaled and reset only manually; they exist before the child starts,
// because the members are declared in that order.
ScannerHeldElsewhere::ScannerHeldElsewhere(const std::u16string &path)
    : ready_(CreateEventW(nullptr, TRUE, FALSE, platform::toUtf16(kHelperReady).c_str())),
      stop_(CreateEventW(nullptr, TRUE, FALSE, platform::toUtf16(kHelperStop).c_str())),
      child_("scanlld_driver_helper", {platform::toUtf8(path), kHelperReady, kHelperStop})
{
}

ScannerHeldElsewhere::~ScannerHeldElsewhere()
{
    stop();
}

bool ScannerHeldElsewhere::holds()
{
    // Waits at most 20 s for the helper to signal that it is ready.
    return WaitForSingleObject(ready_.get(), 20000) == WAIT_OBJECT_0;
}

std::optional<int> ScannerHeldElsewhere::stop()
{
    // A second call, such as the destructor's after an explicit stop, does nothing and gives no
    // status.
    if (stopped_)
        return std::nullopt;
    stopped_ = true;
    SetEvent(stop_.get());
    // Signals stop, then waits up to 20 s for the helper's exit status.
    return child_.wait(std::chrono::seconds(20));
}

std::vector<uint8_t> DriverTestBed::opcodes() const
{
    std::vector<uint8_t> result;
    for (const sim::CommandRecord &record : engine_->commandLog())
        result.push_back(record.opcode);
    return result;
}

void DriverTestBed::failCommand(uint8_t opcode, std::optional<uint16_t> dataType, sim::Sense sense,
                                uint32_t occurrence)
{
    engine_->addRule(scanstack::test::checkConditionRule(opcode, dataType, sense, occurrence));
}

bool WaitUntil(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is checked before the deadline, so a condition that holds at the last poll
    // still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

DWORD LockWithWait(CZBRSorrelLLD &driver, DWORD dwWaitMs)
{
    // The wait is passed by address with its size, the form LockScanner takes.
    return driver.LockScanner(&dwWaitMs, sizeof dwWaitMs);
}

DWORD SendSessionEvent(CZBRSorrelLLD &driver, DWORD dwEvent)
{
    return driver.SessionStateChanged(&dwEvent, sizeof dwEvent);
}

} // namespace scanlld::test
