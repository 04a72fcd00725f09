/*
 * The buttons thread (interrupt records into the process's button table; its start at the
 * first open and its stop at the last close), the HAL's session events, and a scanner that
 * leaves in the middle.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/device/fake_usb_device.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/driver/ButtonTable.h"
#include "scanlld/driver/ButtonsThread.h"
#include "scanlld/driver/tests/support/DriverTestBed.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/sorrel/CSorrelInterface.h"
#include "tests/support/RecordingLogSink.h"

namespace {

using namespace std::chrono_literals;
using scanlld::test::DriverTestBed;
using scanlld::test::LockWithWait;
using scanlld::test::SendSessionEvent;
using scanlld::test::WaitUntil;

/* Takes the table until a press shows up (or the bound passes). */
std::array<BYTE, kButtonCount> NextPresses(BYTE &function)
{
    std::array<BYTE, kButtonCount> entries {};
    WaitUntil([&] {
        entries = ProcessButtonTable().TakeAll(function);
        for (BYTE entry : entries)
            if (entry != BUTTON_NONE)
                return true;
        return false;
    });
    return entries;
}

/* True when the device's buttons-thread right can be taken now; it is given back. */
bool RightIsFree(const std::u16string &name)
{
    platform::UniqueKernelHandle right(
        OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str()));
    if (!right || WaitForSingleObject(right.get(), 0) != WAIT_OBJECT_0)
        return false;
    SetEvent(right.get());
    return true;
}

std::u16string RightName(const std::u16string &path)
{
    std::u16string name = u"Global\\";
    for (char16_t c : path)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            name += c;
    return name + u"_ButtonThreadEvent";
}

TEST(ButtonsThread, RecordsPressesFromTheInterruptPipe)
{
    DriverTestBed bed;
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_TRUE(IsButtonsThreadRunning());
    EXPECT_FALSE(RightIsFree(RightName(bed.path()))) << "the thread holds the device's right";

    /* Record C2 03 05: two long presses. */
    bed.engine().pressButton({3, 5}, true, 2);
    BYTE function = 0;
    std::array<BYTE, kButtonCount> expected {};
    expected[3] = BUTTON_LONG;
    expected[5] = BUTTON_LONG;
    EXPECT_EQ(NextPresses(function), expected);
    EXPECT_EQ(function, 2);

    /* A later record replaces the presses still pending. */
    bed.engine().pressButton({7}, false, 1);
    bed.engine().pressButton({1}, false, 4);
    expected = {};
    expected[1] = BUTTON_SHORT;
    EXPECT_TRUE(WaitUntil([&] {
        std::array<BYTE, kButtonCount> entries = NextPresses(function);
        return entries[7] == BUTTON_NONE && entries == expected;
    }));
    EXPECT_EQ(function, 4);
    EXPECT_EQ(driver->CloseScanner(), 0u);
}

TEST(ButtonsThread, StopsAtTheLastCloseAndGivesTheRightBack)
{
    DriverTestBed bed;
    auto first = bed.makeDriver();
    auto second = bed.makeDriver();
    ASSERT_EQ(first->OpenScanner(), 0u);
    ASSERT_EQ(second->OpenScanner(), 0u);
    ASSERT_TRUE(IsButtonsThreadRunning());

    /* The object that started the thread goes first; the thread serves the other. */
    EXPECT_EQ(first->CloseScanner(), 0u);
    first.reset();
    EXPECT_TRUE(IsButtonsThreadRunning());
    bed.engine().pressButton({2}, false, 0);
    BYTE function = 0;
    EXPECT_EQ(NextPresses(function)[2], BUTTON_SHORT);

    EXPECT_EQ(second->CloseScanner(), 0u);
    EXPECT_FALSE(IsButtonsThreadRunning());
    EXPECT_TRUE(RightIsFree(RightName(bed.path())));

    ASSERT_EQ(second->OpenScanner(), 0u);
    EXPECT_TRUE(IsButtonsThreadRunning()) << "a new open starts a thread again";
}

TEST(ButtonsThread, NoThreadWhileAnotherHoldsTheRight)
{
    DriverTestBed bed;
    platform::UniqueKernelHandle right(
        CreateEventW(nullptr, FALSE, TRUE, RightName(bed.path()).c_str()));
    ASSERT_EQ(WaitForSingleObject(right.get(), 0), WAIT_OBJECT_0);
    auto driver = bed.makeDriver();
    EXPECT_EQ(driver->OpenScanner(), 0u);
    EXPECT_FALSE(IsButtonsThreadRunning());
    EXPECT_EQ(driver->CloseScanner(), 0u);
    EXPECT_EQ(WaitForSingleObject(right.get(), 0), WAIT_TIMEOUT) << "nobody gave it back";
}

TEST(ButtonsThread, AThreadThatEndedByItselfLetsTheNextOpenStartOne)
{
    DriverTestBed bed;
    auto first = bed.makeDriver();
    ASSERT_EQ(first->OpenScanner(), 0u);
    ASSERT_TRUE(IsButtonsThreadRunning());
    /* Gone long enough for the thread to give up on the device. */
    bed.engine().unplug();
    EXPECT_TRUE(WaitUntil([] { return !IsButtonsThreadRunning(); }));
    bed.engine().plug();

    auto second = bed.makeDriver();
    ASSERT_EQ(second->OpenScanner(), 0u);
    EXPECT_TRUE(IsButtonsThreadRunning());
    bed.engine().pressButton({2}, false, 0);
    BYTE function = 0;
    EXPECT_EQ(NextPresses(function)[2], BUTTON_SHORT);
    EXPECT_EQ(second->CloseScanner(), 0u);
    EXPECT_EQ(first->CloseScanner(), 0u);
}

TEST(ButtonsThread, WaitsThatCompleteWithNothingDoNotSpinIt)
{
    DriverTestBed bed;
    bed.engine().editState([](sim::ScannerState &s) { s.emptyInterrupts = true; });
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_TRUE(IsButtonsThreadRunning());
    const uint32_t before = bed.engine().state().interruptWaits;
    Sleep(1000);
    /* A pause of 100 ms between waits: about ten in that second, never thousands. */
    EXPECT_LT(bed.engine().state().interruptWaits - before, 50u);
    EXPECT_TRUE(IsButtonsThreadRunning());

    bed.engine().editState([](sim::ScannerState &s) { s.emptyInterrupts = false; });
    bed.engine().pressButton({4}, false, 0);
    BYTE function = 0;
    EXPECT_EQ(NextPresses(function)[4], BUTTON_SHORT);
    EXPECT_EQ(driver->CloseScanner(), 0u);
}

/* The last close counts its object out while another object opens: the opener must not find
 * the closer's thread running and start none, only for the closer to stop it then. The
 * closer's release of a reserved unit, answered late, keeps it between its count and its
 * stop; the opener opens from the caches meanwhile (the test holds the semaphore), so it needs
 * no engine command. */
TEST(ButtonsThread, AnOpenBesideTheLastCloseHasAThread)
{
    DriverTestBed bed;
    auto closing = bed.makeDriver();
    ASSERT_EQ(closing->OpenScanner(), 0u);
    ASSERT_TRUE(IsButtonsThreadRunning());
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), closing->m_hSemaphore.get(),
                                GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
    platform::UniqueKernelHandle semaphore(duplicate);
    ASSERT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);

    closing->m_Job.m_bUnitReserved = 1;
    sim::InjectionRule late;
    late.opcode = SR_OP_RELEASE_UNIT_NEW;
    late.action.kind = sim::Action::Kind::Delay;
    late.action.value = 3000;
    bed.engine().clearCommandLog();
    bed.engine().addRule(late);
    auto close = std::async(std::launch::async, [&] { return closing->CloseScanner(); });
    ASSERT_TRUE(WaitUntil([&] { return !bed.engine().commandLog().empty(); }));

    auto opening = bed.makeDriver();
    opening->m_ulTimeout = 0; /* from the caches at once */
    EXPECT_EQ(opening->OpenScanner(), 0u);
    ASSERT_EQ(close.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(close.get(), 0u);
    EXPECT_TRUE(IsButtonsThreadRunning()) << "the object left open has no buttons thread";

    ReleaseSemaphore(semaphore.get(), 1, nullptr);
    EXPECT_EQ(opening->CloseScanner(), 0u);
    EXPECT_FALSE(IsButtonsThreadRunning());
}

TEST(SessionEvents, DeviceRemovedClosesTheFileAndStopsTheThread)
{
    DriverTestBed bed;
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_TRUE(IsButtonsThreadRunning());
    EXPECT_EQ(SendSessionEvent(*driver, LLD_SESSION_DEVICE_REMOVED), 0u);
    EXPECT_FALSE(driver->m_ScannerDevice.IsOpen());
    EXPECT_FALSE(IsButtonsThreadRunning());
    EXPECT_TRUE(RightIsFree(RightName(bed.path())));
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);

    /* Without a thread the event only closes the file. */
    ASSERT_TRUE(driver->m_ScannerDevice.OpenWithFlush(FALSE));
    EXPECT_EQ(SendSessionEvent(*driver, LLD_SESSION_DEVICE_REMOVED), 0u);
    EXPECT_FALSE(driver->m_ScannerDevice.IsOpen());
    EXPECT_EQ(driver->CloseScanner(), 0u);
}

/* The HAL's session events come on a thread of their own, beside the client's calls: a
 * forced close of the device file never races the reopen check of a device-bound code (the
 * thread sanitizer reports such a race), and every call answers. */
TEST(SessionEvents, ForcedClosesBesideDeviceBoundCalls)
{
    DriverTestBed bed;
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    std::atomic<bool> done = false;
    std::thread events([&] {
        while (!done) {
            SendSessionEvent(*driver, LLD_SESSION_DEVICE_ARRIVAL);
            std::this_thread::yield();
        }
    });
    int failed = 0;
    for (int call = 0; call < 200; ++call) {
        DWORD status = 0;
        SIZE_T size = sizeof status;
        if (driver->DoControlCode(LLD_CC_STATUS, nullptr, nullptr, nullptr, 0, &status, &size) != 0)
            ++failed;
    }
    done = true;
    events.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(driver->CloseScanner(), 0u);
}

TEST(SessionEvents, OtherEvents)
{
    DriverTestBed bed;
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);

    /* Device gone: closed only when the object reopens after events. */
    driver->m_bReopenAfterEvent = 0;
    EXPECT_EQ(SendSessionEvent(*driver, LLD_SESSION_DEVICE_ARRIVAL), 0u);
    EXPECT_TRUE(driver->m_ScannerDevice.IsOpen());
    driver->m_bReopenAfterEvent = 1;
    EXPECT_EQ(SendSessionEvent(*driver, LLD_SESSION_DEVICE_ARRIVAL), 0u);
    EXPECT_FALSE(driver->m_ScannerDevice.IsOpen());
    EXPECT_TRUE(IsButtonsThreadRunning());

    BYTE record[16] = {0x81, 4};
    ProcessButtonTable().Record(record);
    EXPECT_EQ(SendSessionEvent(*driver, LLD_SESSION_CLEAR_BUTTONS), 0u);
    EXPECT_EQ(ProcessButtonTable().Take(4), BUTTON_NONE);

    EXPECT_EQ(SendSessionEvent(*driver, 0x1234), 0u);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);

    DWORD event = LLD_SESSION_DEVICE_REMOVED;
    EXPECT_EQ(driver->SessionStateChanged(&event, 3), 0x8005u);
    EXPECT_EQ(driver->SessionStateChanged(nullptr, 4), 0x8005u);
    EXPECT_TRUE(IsButtonsThreadRunning()) << "a short event is not read";
}

/* The scanner leaves while open and locked: commands fail, the thread ends by itself and
 * unlock and close complete. */
TEST(Unplug, InTheMiddleGivesAnErrorAndNoHang)
{
    DriverTestBed bed;
    auto driver = bed.makeDriver();
    ASSERT_EQ(driver->OpenScanner(), 0u);
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    bed.engine().unplug();
    EXPECT_EQ(driver->GetStatus(), LLD_STATUS_OPEN);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);
    EXPECT_NE(driver->ResetHardware(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return RightIsFree(RightName(bed.path())); }))
        << "the thread ends and gives the right back";
    EXPECT_EQ(driver->UnlockScanner(), 0u);
    EXPECT_EQ(driver->CloseScanner(), 0u);
    EXPECT_FALSE(IsButtonsThreadRunning());

    bed.scanner().unplug();
    EXPECT_EQ(driver->OpenScanner(), 0x8000u);
}

/* The engine leaves in the middle of the configuration's NVRAM read. */
TEST(Unplug, DuringTheOpen)
{
    DriverTestBed bed;
    sim::InjectionRule rule;
    rule.opcode = 0xA8;
    rule.dataType = 0x69;
    rule.action.kind = sim::Action::Kind::Disconnect;
    bed.engine().addRule(rule);
    auto driver = bed.makeDriver();
    EXPECT_NE(driver->OpenScanner(), 0u);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_CLOSED);
    EXPECT_FALSE(IsButtonsThreadRunning());
}

/* A stop that outlasts its wait: the interrupt read's cancel completes only when the fake is
 * told to. The stop answers at its time-out instead of waiting without end; the thread waits
 * for its cancelled read (which still writes into its record) and keeps the right until it
 * ends, so no second thread starts meanwhile. */
TEST(ButtonsThread, AStopThatOutlastsItsWaitLeavesTheThreadToEndByItself)
{
    using namespace platform::device;
    const std::shared_ptr<FakeUsbDevice> fake = FakeUsbDevice::create("late-buttons");
    DeviceEntry entry;
    entry.vid = 0x01B3;
    entry.pid = 0x0001;
    entry.instance = "SIM&late-buttons";
    entry.endpoint = "late-buttons";
    ASSERT_TRUE(plug(entry));
    fake->script(FakeOp::InterruptIn, FakeStep::cancelHeld({0x81, 4, 0, 0, 0, 0, 1}));
    ProcessButtonTable().Clear();
    platform::UniqueKernelHandle right(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_EQ(StartButtonsThread(interfacePath(entry), right.get(), 10000).dwResult, 0u);

    auto stop = std::async(std::launch::async, [] { return StopButtonsThread(50); });
    const bool returned = stop.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the stop waited for the thread past its time-out";
    if (returned) {
        EXPECT_FALSE(stop.get()) << "the thread ended before its cancelled read completed";
        EXPECT_FALSE(IsButtonsThreadRunning()) << "the slot stays taken";
        EXPECT_EQ(WaitForSingleObject(right.get(), 0), WAIT_TIMEOUT)
            << "the right went back while the thread ran";
    }
    ASSERT_TRUE(fake->release(FakeOp::InterruptIn));
    EXPECT_EQ(WaitForSingleObject(right.get(), 30000), WAIT_OBJECT_0) << "the thread never ended";
    BYTE function = 0;
    EXPECT_EQ(ProcessButtonTable().TakeAll(function), (std::array<BYTE, kButtonCount> {}))
        << "a cancelled read's record was taken as presses";
    EXPECT_TRUE(unplug(entry.instance));
}

/* The thread's lines carry the driver object's feature, so its levels and readers apply. */
TEST(ButtonsThread, LogsUnderTheDriverObjectsFeature)
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(u"ZBR PQMT LLD", LOG_ENTRY_ERROR);
    platform::UniqueKernelHandle right(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(right);
    const ButtonsStartOutcome outcome
        = StartButtonsThread(u"\\\\?\\usb#vid_0000&pid_0000#none#{6bdd1fc6-810f-11d0-bec7-"
                             u"08002be2092f}",
                             right.get(), 10000);
    EXPECT_NE(outcome.dwResult, 0u);
    EXPECT_TRUE(StopButtonsThread(10000));
    bool found = false;
    for (const RecordedLogEntry &entry : sink->entries()) {
        EXPECT_EQ(entry.featureName.find(u"ZBR Sorrel LLD"), std::u16string::npos);
        found = found
            || (entry.featureName.rfind(u"ZBR PQMT LLD", 0) == 0
                && entry.text == u"ButtonsThread failed because CreateFile() failed");
    }
    EXPECT_TRUE(found);
    RecordingLogSink::uninstall();
}

} // namespace
