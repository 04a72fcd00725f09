/*
 * The test bed of the driver objects: an in-process simulated engine plugged into the test's
 * world as scanner "1" (or a name of the test's), and driver objects of the model made for its
 * device path, with the protected members a test needs in reach.
 *
 * Decisions: the test object's open wait (m_ulTimeout) is 500 ms and its buttons-thread wait
 * 2000 ms, so refusals come quickly and a loaded machine still starts the thread; a test sets
 * other values on the object before opening it.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/handleapi.h"

#include "scanlld/driver/CScannerLLD.h"
#include "sim/engine/engine.h"
#include "sim/server/simulated_scanner.h"
#include "tests/support/child_process.h"

namespace scanlld::test {

/* The model's driver object with its protected members public. Owned by the test. */
class TestScannerLLD : public CScannerLLD
{
public:
    using CScannerLLD::CScannerLLD;

    using CScannerLLD::m_bPadEnabled;
    using CScannerLLD::m_bReopenAfterEvent;
    using CScannerLLD::m_dwBackgroundSize;
    using CScannerLLD::m_hButtonThreadEvent;
    using CScannerLLD::m_hSemaphore;
    using CScannerLLD::m_Job;
    using CScannerLLD::m_MetaDataCache;
    using CScannerLLD::m_pBackground;
    using CScannerLLD::m_pSettings;
    using CScannerLLD::m_ScannerDevice;
    using CScannerLLD::m_SorrelScanner;
    using CScannerLLD::m_strFirmwareVersion;
    using CScannerLLD::m_strObjectPrefix;
    using CScannerLLD::m_strOldDriverObjectName;
    using CScannerLLD::m_strSerialNumber;
    using CScannerLLD::m_strSymbolicName;
    using CScannerLLD::m_ulButtonThreadWait;
    using CScannerLLD::m_ulJobState;
    using CScannerLLD::m_ulReleaseTimeout;
    using CScannerLLD::m_ulReserveTimeout;
    using CScannerLLD::m_ulShortTimeout;
    using CScannerLLD::m_ulStatus;
    using CScannerLLD::m_ulTimeout;
    using CScannerLLD::ReadLcdStringData;
};

/* One simulated scanner in the test's world. Owns the engine and its place in the world;
 * driver objects it makes must be destroyed before it (declare them after the bed). Its end
 * checks that the engine saw no protocol violation. */
class DriverTestBed
{
public:
    /* name: the scanner's name in the world; a second bed of a test gives another. */
    explicit DriverTestBed(sim::Generation generation = sim::Generation::New,
                           const std::string &name = "1");
    explicit DriverTestBed(const sim::EngineOptions &options, const std::string &name = "1");
    ~DriverTestBed();
    DriverTestBed(const DriverTestBed &) = delete;
    DriverTestBed &operator=(const DriverTestBed &) = delete;

    sim::Engine &engine() const { return *engine_; }
    sim::SimulatedScanner &scanner() { return *scanner_; }
    /* The device path the driver objects open. */
    std::u16string path() const { return scanner_->interfacePath(); }

    /* A driver object for the scanner (TestScannerLLD or a class derived from it), with the
     * test waits and the engine's generation. */
    template<class Driver = TestScannerLLD> std::unique_ptr<Driver> makeDriver() const
    {
        auto driver = std::make_unique<Driver>(path());
        applyTestSettings(*driver);
        return driver;
    }

    /* The opcodes the engine received since the log was last cleared, in order. */
    std::vector<uint8_t> opcodes() const;
    /* The engine answers the n-th matching command (0: every one) with CHECK and the sense. */
    void failCommand(uint8_t opcode, std::optional<uint16_t> dataType, sim::Sense sense,
                     uint32_t occurrence = 1);

private:
    void applyTestSettings(TestScannerLLD &driver) const;

    sim::Generation generation_;
    std::unique_ptr<sim::Engine> engine_;
    std::unique_ptr<sim::SimulatedScanner> scanner_;
};

/* The scanner held locked by another process (scanlld_driver_helper) until stop() or the
 * end of this object. */
class ScannerHeldElsewhere
{
public:
    explicit ScannerHeldElsewhere(const std::u16string &path);
    ~ScannerHeldElsewhere();
    ScannerHeldElsewhere(const ScannerHeldElsewhere &) = delete;
    ScannerHeldElsewhere &operator=(const ScannerHeldElsewhere &) = delete;

    /* True once the other process holds the lock (bounded, so a failed helper can't hang). */
    bool holds();
    /* Lets the other process go; its exit status. */
    std::optional<int> stop();

private:
    platform::UniqueKernelHandle ready_;
    platform::UniqueKernelHandle stop_;
    scanstack::test::ChildProcess child_;
    bool stopped_ = false;
};

/* Polls the condition every 10 ms for up to 10 s (a bound for what must not hang); true
 * once it holds. */
bool WaitUntil(const std::function<bool()> &condition);

/* LockScanner with a wait, as a client passes it. */
DWORD LockWithWait(CZBRSorrelLLD &driver, DWORD dwWaitMs);
/* SessionStateChanged with an event, as the HAL passes it. */
DWORD SendSessionEvent(CZBRSorrelLLD &driver, DWORD dwEvent);

} // namespace scanlld::test
