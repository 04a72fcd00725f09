/*
 * The driver object's states against the simulated engine: open, close, lock and unlock,
 * status, cancel and reset, their refusals and what each sends.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"

#include "scanlld/driver/DriverProcessState.h"
#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/result/LLDError.h"
#include "tests/support/RecordingLogSink.h"

namespace {

using scanlld::test::DriverTestBed;
using scanlld::test::LockWithWait;
using scanlld::test::TestScannerLLD;

const std::u16string kFeature = u"ZBR PQMT LLD";

// Matches both the feature name and the exact text of each recorded entry, so the same text logged
// under another feature, or a longer text that only contains it, does not count; with no entries
// the answer is false.
bool Logged(const RecordingLogSink &sink, const std::u16string &text)
{
    for (const RecordedLogEntry &entry : sink.entries())
        if (entry.featureName == kFeature && entry.text == text)
            return true;
    return false;
}

/* The semaphore's count, taken and given back: 1 when free, 0 when held. */
LONG SemaphoreCount(HANDLE semaphore)
{
    LONG count = 0;
    // Takes the semaphore with zero-time waits until one fails, so it never blocks; with the count
    // at 1 the first wait succeeds and the second times out, giving 1.
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0)
        ++count;
    // Everything taken is given back in a single release, so the semaphore ends as it started.
    // With nothing taken, there is no release.
    if (count > 0)
        ReleaseSemaphore(semaphore, count, nullptr);
    return count;
}

// Each test below runs once per engine generation, New and Classic, as named by the instantiation
// at the end of the file.
class StateMachine : public ::testing::TestWithParam<sim::Generation>
{
protected:
    bool newProtocol() const { return GetParam() == sim::Generation::New; }
    // The release command differs by generation. The tests count it in the engine's command log.
    uint8_t releaseOpcode() const { return newProtocol() ? 0xE7 : 0x17; }

    // A member initialiser, so every test gets a fresh test bed of its own generation.
    DriverTestBed bed {GetParam()};
};

TEST_P(StateMachine, OpenLockUnlockClose)
{
    auto driver = bed.makeDriver();
    // The command log is streamed into the message, so a failed open shows what was sent.
    ASSERT_EQ(driver->OpenScanner(), 0u) << bed.engine().commandLogText();
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
    EXPECT_EQ(driver->m_Job.m_ulPageNumber, 1u);
    EXPECT_EQ(driver->m_SorrelScanner.IsNewProtocol(), newProtocol());
    EXPECT_EQ(driver->m_strFirmwareVersion, u"1.00");
    EXPECT_EQ(driver->m_strSerialNumber, u"ds0a1b2c3d");
    // The count of opened objects rises with the open and falls back to 0 with the close below.
    EXPECT_EQ(OpenInstanceCount(), 1u);
    /* The open gives the count back; the lock takes it. */
    EXPECT_EQ(SemaphoreCount(driver->m_hSemaphore.get()), 1);

    // From here the log holds only what the lock and the unlock send. The check before the close
    // expects nothing.
    bed.engine().clearCommandLog();
    EXPECT_EQ(LockWithWait(*driver, 0), 0u);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);
    EXPECT_EQ(driver->m_ulJobState, LLD_JOB_STATE_ENDED);
    EXPECT_EQ(SemaphoreCount(driver->m_hSemaphore.get()), 0);
    // Both locks answer 0, yet the single unlock that follows brings the count back to 1, so the
    // second lock did not take the semaphore again.
    EXPECT_EQ(LockWithWait(*driver, 0), 0u) << "a second lock takes nothing again";
    EXPECT_EQ(driver->UnlockScanner(), 0u);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
    EXPECT_EQ(SemaphoreCount(driver->m_hSemaphore.get()), 1);
    EXPECT_TRUE(bed.opcodes().empty()) << bed.engine().commandLogText();

    EXPECT_EQ(driver->CloseScanner(), 0u);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_CLOSED);
    EXPECT_FALSE(driver->m_ScannerDevice.IsOpen());
    // The close gives up the semaphore handle itself, not only its count.
    EXPECT_FALSE(driver->m_hSemaphore);
    EXPECT_EQ(OpenInstanceCount(), 0u);
}

/* Each refusal answers its code with its log text and leaves the state as it was. */
TEST_P(StateMachine, RefusalsOutOfSequence)
{
    // The sink is installed and its level set before the driver exists, so every text the driver
    // logs for this feature at either level is recorded.
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(kFeature, LOG_ENTRY_ERROR | LOG_ENTRY_INFO);
    auto driver = bed.makeDriver();
    DWORD wait = 0;
    // meta points at a live string owned by staleMeta. Each refused Read must set the pointer to
    // null without freeing it, and staleMeta still frees the string at the end.
    BSTR meta = SysAllocString(u"stale");
    platform::UniqueBstr staleMeta(meta);
    // out starts as null and must still be null after every refusal.
    BSTR out = nullptr;
    DWORD value = 0;
    SIZE_T size = sizeof value;
    // state is forced into m_ulStatus before the call. An empty text means the case checks only
    // the code and not the log.
    struct Case {
        ULONG state;
        const char *operation;
        std::function<DWORD()> call;
        DWORD code;
        std::u16string text;
    };
    // States are given as plain numbers. The same call can be refused in several states with the
    // state number in its text, e.g. LockScanner in 0, 3, 4 and 5.
    const std::vector<Case> cases = {
        {0, "CloseScanner", [&] { return driver->CloseScanner(); }, 0x8007,
         u"CloseScanner failed because scanner is not open"},
        {0, "LockScanner", [&] { return driver->LockScanner(&wait, 4); }, 0x8007,
         u"LockScanner failed because m_ulStatus=0"},
        {0, "Read", [&] { return driver->Read(nullptr, nullptr, &meta, nullptr); }, 0x8007,
         u"Read failed because m_ulStatus is 0"},
        {1, "OpenScanner", [&] { return driver->OpenScanner(); }, 0x8007,
         u"OpenScanner failed because scanner is already open"},
        {1, "ResetHardware", [&] { return driver->ResetHardware(); }, 0x8007,
         u"ResetHardware failed because m_ulStatus is 1"},
        {1, "Read", [&] { return driver->Read(nullptr, nullptr, &meta, nullptr); }, 0x8007,
         u"Read failed because m_ulStatus is 1"},
        {1, "UnlockScanner", [&] { return driver->UnlockScanner(); }, 0,
         u"UnlockScanner failed because is not locked"},
        {1, "LockScanner 3 bytes", [&] { return driver->LockScanner(&wait, 3); }, 0x8005, u""},
        {1, "LockScanner null", [&] { return driver->LockScanner(nullptr, 4); }, 0x8005, u""},
        {1, "CancelOperation", [&] { return driver->CancelOperation(); }, 0,
         u"Cancel operation no work to do, m_ulStatus is 1"},
        {1, "PollButtons", [&] { return driver->PollButtons(&out); }, 0x8007,
         u"PollButtons failed because m_ulStatus is 1"},
        {1, "PollSensor", [&] { return driver->PollSensor(&value, nullptr); }, 0x8007,
         u"PollSensor failed because m_ulStatus is 1"},
        {1, "GetIndicator", [&] { return driver->GetIndicator(&value, &size, nullptr); }, 0x8007,
         u"GetIndicator failed because m_ulStatus is 1"},
        {1, "SetIndicator", [&] { return driver->SetIndicator(&value, 4, nullptr); }, 0x8007,
         u"SetIndicator failed because m_ulStatus is 1"},
        {1, "ExecControl", [&] { return driver->ExecControl(&value, 4, nullptr); }, 0x8007,
         u"ExecControl failed because m_ulStatus is 1"},
        {1, "ResetScannerCounter", [&] { return driver->ResetScannerCounter(&value, 4, nullptr); },
         0x8007, u"ResetScannerCounter failed because m_ulStatus is 1"},
        {1, "StartCalibration", [&] { return driver->StartCalibration(&out); }, 0x8007,
         u"StartCalibration failed because m_ulStatus is 1"},
        {1, "GetCalibrationStatus",
         [&] { return driver->GetCalibrationStatus(&value, &value, sizeof value, &out); }, 0x8007,
         u"GetCalibrationStatus failed because m_ulStatus is 1"},
        {3, "LockScanner", [&] { return driver->LockScanner(&wait, 4); }, 0x8007,
         u"LockScanner failed because m_ulStatus=3"},
        {4, "LockScanner", [&] { return driver->LockScanner(&wait, 4); }, 0x8007,
         u"LockScanner failed because m_ulStatus=4"},
        {5, "LockScanner", [&] { return driver->LockScanner(&wait, 4); }, 0x8007,
         u"LockScanner failed because m_ulStatus=5"},
        /* A job's commands would interleave the calibration run's. */
        {5, "Read", [&] { return driver->Read(nullptr, nullptr, &meta, nullptr); }, 0x8007,
         u"Read failed because m_ulStatus is 5"},
    };
    // One real open first, so that the handles and the semaphore exist. Each case then forces only
    // m_ulStatus.
    ASSERT_EQ(driver->OpenScanner(), 0u);
    // The log is cleared once, so the check after the loop proves that no refusal sent a command.
    bed.engine().clearCommandLog();
    for (const Case &c : cases) {
        // A failure inside the loop then names the operation and the forced state.
        SCOPED_TRACE(std::string(c.operation) + " in state " + std::to_string(c.state));
        driver->m_ulStatus = c.state;
        EXPECT_EQ(c.call(), c.code);
        // No refusal moves the state, not even the UnlockScanner and CancelOperation cases that
        // answer 0 and only log.
        EXPECT_EQ(driver->m_ulStatus, c.state);
        if (!c.text.empty()) {
            EXPECT_TRUE(Logged(*sink, c.text));
        }
    }
    // The Read refusals leave the pointer null and not pointing at the stale string.
    EXPECT_EQ(meta, nullptr) << "Read clears the metadata out";
    EXPECT_EQ(out, nullptr) << "no document goes with a refusal";
    EXPECT_TRUE(bed.opcodes().empty()) << bed.engine().commandLogText();
    // The driver is put back in the open state before the count check and before the object ends.
    // A count of 1 shows that no refusal kept the semaphore.
    driver->m_ulStatus = LLD_STATUS_OPEN;
    EXPECT_EQ(SemaphoreCount(driver->m_hSemaphore.get()), 1);
}

/* The LCD is written in every state of an opened driver; the classic engine has no LCD. */
TEST_P(StateMachine, WriteToLCDInEveryState)
{
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    platform::UniqueBstr function(SysAllocString(u"F1"));
    // The display buffer is 1086 bytes, all 0x33, and is passed with its size.
    std::vector<BYTE> display(1086, 0x33);
    // Covers the open state and every state after the lock, including warming up, scanning and
    // calibrating.
    for (const ULONG state : {LLD_STATUS_OPEN, LLD_STATUS_LOCKED, LLD_STATUS_WARMING_UP,
                              LLD_STATUS_SCANNING, LLD_STATUS_CALIBRATING}) {
        SCOPED_TRACE(state);
        driver->m_ulStatus = state;
        // The log is cleared per state, so each check sees only that state's WriteToLCD.
        bed.engine().clearCommandLog();
        const DWORD result = driver->WriteToLCD(display.data(), display.size(), function.get());
        EXPECT_EQ(driver->m_ulStatus, state);
        // New answers 0 and sends exactly one command, 0xAA. Classic sends nothing, and whatever
        // it answers is not the wrong-sequence code.
        if (newProtocol()) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(bed.opcodes(), std::vector<uint8_t> {0xAA});
        } else {
            EXPECT_NE(result, DWORD {LLD_ERR_WRONG_SEQUENCE});
            EXPECT_TRUE(bed.opcodes().empty());
        }
    }
    // The open state is restored so the object ends from a state it reached normally.
    driver->m_ulStatus = LLD_STATUS_OPEN;
}

/* GetStatus asks the engine only in state 2 and never changes the state. */
TEST_P(StateMachine, StatusOfALockedDevice)
{
    // script puts the simulated engine into a condition, and status is what GetStatus must answer
    // while locked.
    struct Case {
        const char *name;
        std::function<void(sim::Engine &)> script;
        ULONG status;
    };
    // Only an open cover and a jam drop the answer to 1. No paper and a warming lamp still answer
    // 2.
    const Case cases[] = {
        {"ready", [](sim::Engine &) {}, 2},
        {"no paper", [](sim::Engine &e) { e.setCondition(sim::Condition::NoPaper, true); }, 2},
        {"lamp warming", [](sim::Engine &e) { e.lampWarming(3); }, 2},
        {"cover open", [](sim::Engine &e) { e.coverOpen(true); }, 1},
        {"jam", [](sim::Engine &e) { e.setCondition(sim::Condition::Jam, true); }, 1},
    };
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    bed.engine().clearCommandLog();
    // In the open state the answer comes from the driver alone, with no command.
    EXPECT_EQ(driver->GetStatus(), LLD_STATUS_OPEN);
    EXPECT_TRUE(bed.opcodes().empty()) << "state 1 asks nothing";
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ready is set before each script, which then adds its own condition.
        bed.engine().setCondition(sim::Condition::Ready, true);
        c.script(bed.engine());
        EXPECT_EQ(driver->GetStatus(), c.status);
        // Even when GetStatus answers 1, m_ulStatus stays locked.
        EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);
    }
    // After the status queries the scanner's time-out is the ordinary m_ulTimeout, unlike after a
    // cancel while scanning, which leaves m_ulReleaseTimeout.
    EXPECT_EQ(driver->m_SorrelScanner.Timeout(), driver->m_ulTimeout);
}

TEST_P(StateMachine, CancelReleasesTheUnitOnlyWhileScanning)
{
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    bed.engine().clearCommandLog();
    // A cancel while only locked has no work to do: it answers 0 and sends nothing.
    EXPECT_EQ(driver->CancelOperation(), 0u);
    EXPECT_TRUE(bed.opcodes().empty()) << bed.engine().commandLogText();

    driver->m_ulStatus = LLD_STATUS_SCANNING;
    // Forcing scanning with job state 0 gives the cancel a running job to end.
    driver->m_ulJobState = 0;
    EXPECT_EQ(driver->CancelOperation(), 0u);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);
    EXPECT_EQ(driver->m_ulJobState, LLD_JOB_STATE_ENDED);
    EXPECT_EQ(driver->m_SorrelScanner.Timeout(), driver->m_ulReleaseTimeout);
    // An ordinary cancel releases twice on New and once on Classic.
    const std::vector<uint8_t> released
        = newProtocol() ? std::vector<uint8_t> {0xE7, 0xE7} : std::vector<uint8_t> {0x17};
    EXPECT_EQ(bed.opcodes(), released) << bed.engine().commandLogText();

    /* After a multifeed the read path let pass, the unit is already released. */
    bed.engine().clearCommandLog();
    driver->m_ulStatus = LLD_STATUS_SCANNING;
    // m_errDFDErrWait is set as the read path leaves it after a let-pass multifeed, so the cancel
    // sends no release.
    driver->m_Job.m_errDFDErrWait = 70;
    EXPECT_EQ(driver->CancelOperation(), 0u);
    EXPECT_TRUE(bed.opcodes().empty()) << bed.engine().commandLogText();
    // Cleared again so the object ends without the multifeed mark.
    driver->m_Job.m_errDFDErrWait = 0;
}

TEST_P(StateMachine, CancelAnswersTheReleaseFailure)
{
    // sense is what the engine answers to the release, and code is what the cancel must return.
    struct Case {
        const char *name;
        sim::Sense sense;
        DWORD code;
    };
    /* A canceled release (31) goes on to the reserved unit; the answer stays 31. */
    const Case cases[] = {
        {"cover open", sim::makeSense(2, 0x80, 0x02), SR_ERR_ADF_COVER_OPEN},
        {"canceled", sim::makeSense(0xB, 0, 0), SR_ERR_CANCELED},
    };
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // From here the engine answers the release opcode with the case's sense data.
        bed.failCommand(releaseOpcode(), std::nullopt, c.sense);
        bed.engine().clearCommandLog();
        driver->m_ulStatus = LLD_STATUS_SCANNING;
        // A reserved unit is set for every case, so the cancel may go on to release it.
        driver->m_Job.m_bUnitReserved = 1;
        EXPECT_EQ(driver->CancelOperation(), c.code);
        EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);
        // Only on New, and only for the canceled answer, does the cancel go on. New plus canceled
        // gives 2 releases and a flag of 0. Classic plus canceled, or either generation with the
        // cover open, gives 1 release and a flag still at 1.
        const bool goesOn = c.code == SR_ERR_CANCELED && newProtocol();
        const std::vector<uint8_t> sent = bed.opcodes();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), releaseOpcode()), goesOn ? 2 : 1)
            << bed.engine().commandLogText();
        EXPECT_EQ(driver->m_Job.m_bUnitReserved, goesOn ? 0 : 1);
        // Cleared by hand so the next case starts from the same flag.
        driver->m_Job.m_bUnitReserved = 0;
    }
}

/* The unit reserved for a job is released by the cancel (New) and by the close. */
TEST_P(StateMachine, ReservedUnitIsReleased)
{
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    driver->m_Job.m_bUnitReserved = 1;
    bed.engine().clearCommandLog();
    // The close sends exactly one release for the reserved unit and clears the flag, in both
    // generations.
    EXPECT_EQ(driver->CloseScanner(), 0u);
    EXPECT_EQ(driver->m_Job.m_bUnitReserved, 0);
    EXPECT_EQ(bed.opcodes(), std::vector<uint8_t> {releaseOpcode()})
        << bed.engine().commandLogText();

    // Only the New generation's cancel releases the reserved unit.
    if (newProtocol()) {
        ASSERT_EQ(driver->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*driver, 0), 0u);
        driver->m_Job.m_bUnitReserved = 1;
        driver->m_ulStatus = LLD_STATUS_SCANNING;
        bed.engine().clearCommandLog();
        EXPECT_EQ(driver->CancelOperation(), 0u);
        // Three releases, one more than the ordinary cancel in the test above without a reserved
        // unit.
        EXPECT_EQ(bed.opcodes(), (std::vector<uint8_t> {0xE7, 0xE7, 0xE7}))
            << bed.engine().commandLogText();
        EXPECT_EQ(driver->m_Job.m_bUnitReserved, 0);
    }
}

TEST_P(StateMachine, UnlockAfterALetPassMultifeedResetsTheUnit)
{
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    /* What the read path leaves after the multifeed it let pass. */
    driver->m_Job.m_errDFDErrWait = 70;
    driver->m_Job.m_bMultifedPageHeld = true;
    bed.engine().clearCommandLog();
    EXPECT_EQ(driver->UnlockScanner(), 0u);
    /* The abort, inside a reservation of the unit on the 12-byte protocol: a multifed sheet
     * left in the engine goes with it. */
    const std::vector<uint8_t> sent
        = newProtocol() ? std::vector<uint8_t> {0xE6, 0xE7, 0xE7} : std::vector<uint8_t> {0x17};
    EXPECT_EQ(bed.opcodes(), sent) << bed.engine().commandLogText();
    // The unlock clears both marks of the let-pass multifeed.
    EXPECT_EQ(driver->m_Job.m_errDFDErrWait, 0u);
    EXPECT_FALSE(driver->m_Job.m_bMultifedPageHeld);
    if (newProtocol()) {
        // Byte 11 of the two release commands' CDBs is 1 and then 2.
        EXPECT_EQ(bed.engine().commandLog()[1].cdb[11], 1);
        EXPECT_EQ(bed.engine().commandLog()[2].cdb[11], 2);
    }
}

TEST_P(StateMachine, ResetHardwareInTheLockedState)
{
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    bed.engine().clearCommandLog();
    EXPECT_EQ(driver->ResetHardware(), 0u);
    // The reset sends exactly one command, whose opcode depends on the generation.
    ASSERT_EQ(bed.opcodes().size(), 1u) << bed.engine().commandLogText();
    EXPECT_EQ(bed.opcodes()[0], newProtocol() ? 0xFF : 0x00);
}

/* After every failed path the semaphore is free once more, with a count of exactly 1. */
TEST_P(StateMachine, SemaphoreCountStaysOneAfterFailures)
{
    {
        /* The configuration fails: the NVRAM read is refused. */
        bed.failCommand(newProtocol() ? 0xA8 : 0x28, 0x69, sim::makeSense(5, 0x24, 0));
        auto driver = bed.makeDriver();
        // The failed open leaves no trace: the state is closed, the device is not open and no
        // instance is counted.
        EXPECT_NE(driver->OpenScanner(), 0u);
        EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_CLOSED);
        EXPECT_FALSE(driver->m_ScannerDevice.IsOpen());
        EXPECT_EQ(OpenInstanceCount(), 0u);
    }
    {
        /* A second object of the process can't lock while the first holds the lock. */
        auto first = bed.makeDriver();
        auto second = bed.makeDriver();
        ASSERT_EQ(first->OpenScanner(), 0u);
        ASSERT_EQ(second->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*first, 0), 0u);
        // The second object waits 50 ms for the semaphore, is refused, and stays open.
        EXPECT_EQ(LockWithWait(*second, 50), 0x8008u);
        EXPECT_EQ(second->m_ulStatus, LLD_STATUS_OPEN);
        // Unlocks by objects that hold no lock (the second's, and the first's repeated one) answer
        // 0. The final count of exactly 1 shows no extra release.
        EXPECT_EQ(second->UnlockScanner(), 0u);
        EXPECT_EQ(first->UnlockScanner(), 0u);
        EXPECT_EQ(first->UnlockScanner(), 0u);
        EXPECT_EQ(second->CloseScanner(), 0u);
    }
    {
        /* The device is gone. */
        bed.scanner().unplug();
        auto driver = bed.makeDriver();
        // With the device unplugged the open answers 0x8000. Plugging it back lets the final
        // object open.
        EXPECT_EQ(driver->OpenScanner(), 0x8000u);
        bed.scanner().plug();
    }
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    // A new object opens after all the failures above and finds the count at exactly 1.
    EXPECT_EQ(SemaphoreCount(driver->m_hSemaphore.get()), 1);
}

/* The older driver's lock is held exactly while the semaphore's count is; an older driver
 * holding it keeps this one from opening and locking. */
TEST(OlderDriverLock, HeldWithTheSemaphore)
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(kFeature, LOG_ENTRY_ERROR);
    DriverTestBed bed;
    // The name is a fixed prefix followed by only the ASCII letters and digits of the device path.
    std::u16string name = u"ROVod2006AVAVAD";
    for (char16_t c : bed.path())
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            name += c;
    // An auto-reset event created signalled. Each successful zero-time wait takes it, so the test
    // holds it like an older driver until it sets it again.
    platform::UniqueKernelHandle olderLock(CreateEventW(nullptr, FALSE, TRUE, name.c_str()));
    ASSERT_TRUE(olderLock);
    ASSERT_EQ(WaitForSingleObject(olderLock.get(), 0), WAIT_OBJECT_0) << "the older driver";

    auto driver = bed.makeDriver();
    // The open is refused while the event is held, and no semaphore handle is kept.
    EXPECT_EQ(driver->OpenScanner(), 0x8008u);
    EXPECT_TRUE(Logged(*sink, u"OpenScanner failed to reserve the OldLLDNamedMutex"));
    EXPECT_FALSE(driver->m_hSemaphore);

    SetEvent(olderLock.get());
    ASSERT_EQ(driver->OpenScanner(), 0u);
    // The open takes the event and gives it back. This wait takes it again, so the test holds it
    // for the refused lock that follows.
    EXPECT_EQ(WaitForSingleObject(olderLock.get(), 0), WAIT_OBJECT_0) << "free after the open";
    EXPECT_EQ(LockWithWait(*driver, 50), 0x8008u);
    EXPECT_TRUE(
        Logged(*sink, u"LockScanner failed because reserving LockOldLLDSyncObject() failed"));
    // The refused lock left the semaphore free.
    EXPECT_EQ(SemaphoreCount(driver->m_hSemaphore.get()), 1);

    SetEvent(olderLock.get());
    ASSERT_EQ(LockWithWait(*driver, 50), 0u);
    // While locked, the driver holds the event, so the test's wait times out.
    EXPECT_EQ(WaitForSingleObject(olderLock.get(), 0), WAIT_TIMEOUT) << "held while locked";
    EXPECT_EQ(driver->UnlockScanner(), 0u);
    EXPECT_EQ(WaitForSingleObject(olderLock.get(), 0), WAIT_OBJECT_0) << "given back";
    // The event is set so it is left free when the test ends.
    SetEvent(olderLock.get());
}

TEST(DriverTexts, EngineTextsOfCodes)
{
    DriverTestBed bed;
    auto driver = bed.makeDriver();
    EXPECT_EQ(driver->GetLastErrorString(0), u"OK");
    // A code with no text of its own gives the generic text.
    EXPECT_EQ(driver->GetLastErrorString(36), u"Unknown Error Code");
    EXPECT_EQ(driver->GetLastErrorString(SR_ERR_CANCELED),
              u"The scan has been canceled by the user or by an application command.");
}

INSTANTIATE_TEST_SUITE_P(Generations, StateMachine,
                         ::testing::Values(sim::Generation::New, sim::Generation::Classic),
                         [](const auto &instance) {
                             // Names the instances New and Classic instead of index numbers.
                             return instance.param == sim::Generation::New ? "New" : "Classic";
                         });

} // namespace
