/*
 * Device files over the scripted fake: opening, transfers completing at once, pending,
 * failing, cancelled and disconnected, closing with transfers in flight, two handles.
 */
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/device/device_list.h"
#include "platform/device/fake_usb_device.h"
#include "platform/device/fileapi.h"
#include "platform/device/usbscan.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"

namespace {

using namespace platform::device;

// The default flags open an overlapped handle; the tests that pass 0 to openPath get a synchronous
// handle, whose calls wait inside themselves.
constexpr DWORD kOpenFlags = FILE_FLAG_OVERLAPPED | FILE_FLAG_SESSION_AWARE | FILE_ATTRIBUTE_SYSTEM;
// The answer scripted for reads; the tests compare it with the first four bytes of buffers that
// may be larger.
const std::vector<uint8_t> kData = {0x10, 0x20, 0x30, 0x40};

// Opens an existing device file for reading and writing with both shares, so several handles on
// one device can coexist; on failure it returns INVALID_HANDLE_VALUE with the last error set.
HANDLE openPath(const std::u16string &path, DWORD flags = kOpenFlags)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

/* One overlapped record with its own manual-reset event. */
struct Overlapped {
    // A manual-reset event that starts unsignaled stays signaled once the transfer completes, so
    // signaled() can be checked more than once.
    Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(ov.hEvent); }
    // A zero time-out makes this a poll: it never waits for the completion.
    bool signaled() const { return WaitForSingleObject(ov.hEvent, 0) == WAIT_OBJECT_0; }
    OVERLAPPED ov {};
};

// Each test starts with the fake "scanner" plugged in and opened once through handle_. TearDown
// closes the handle unless a test took it, then requires the fake to hold no transfer and to have
// seen exactly the expected number of unscripted ones.
class DeviceFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake must exist before plug(), since the entry's endpoint names it.
        fake_ = FakeUsbDevice::create("scanner");
        entry_.vid = 0x01B3;
        entry_.pid = 0x0001;
        entry_.instance = "SIM&scanner";
        entry_.endpointKind = EndpointKind::Fake;
        entry_.endpoint = "scanner";
        // An ASSERT in SetUp ends the test before its body runs.
        ASSERT_TRUE(plug(entry_));
        path_ = interfacePath(entry_);
        handle_ = openPath(path_);
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(handle_));
        }
        // Checked after the close: every transfer a test left pending must have completed by now,
        // whether it was released, cancelled or ended by the close.
        EXPECT_EQ(fake_->inFlight(), 0u);
        // Stays 0 unless a test, like UnscriptedTransferFailsAndIsCounted, expects transfers the
        // fake had no script for.
        EXPECT_EQ(fake_->unscripted(), expectedUnscripted_);
    }

    // `bytes` may be null, as for a transfer expected to pend; the buffer's whole size is asked
    // for.
    BOOL read(std::vector<uint8_t> &buffer, Overlapped &o, DWORD *bytes = nullptr)
    {
        return ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), bytes, &o.ov);
    }

    std::shared_ptr<FakeUsbDevice> fake_;
    DeviceEntry entry_;
    std::u16string path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    size_t expectedUnscripted_ = 0;
};

TEST_F(DeviceFiles, OpenFailures)
{
    // The open in SetUp counts as the first.
    EXPECT_EQ(fake_->opens(), 1);
    struct Case {
        const char *what;
        std::function<HANDLE()> open;
        DWORD error;
    };
    DeviceEntry unknownFake = entry_;
    unknownFake.instance = "SIM&nofake";
    unknownFake.endpoint = "nobody";
    DeviceEntry simulator = entry_;
    simulator.instance = "SIM&sim";
    simulator.endpointKind = EndpointKind::Simulator;
    simulator.endpoint = "/nonexistent.sock";
    // Both entries are plugged, so their opens fail in the open itself and not for want of a
    // listed device; the simulator's socket path is one nothing serves.
    ASSERT_TRUE(plug(unknownFake));
    ASSERT_TRUE(plug(simulator));
    // "creating" passes a creation disposition other than OPEN_EXISTING, which device files refuse
    // as a parameter error.
    const Case cases[] = {
        {"absent device",
         [] {
             // No entry with the instance "SIM&gone" was ever plugged, so the path names no
             // present device.
             return openPath(
                 u"\\\\?\\usb#vid_01b3&pid_0001#SIM&gone#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
         },
         ERROR_FILE_NOT_FOUND},
        {"not a device path", [] { return openPath(u"C:\\file.txt"); }, ERROR_FILE_NOT_FOUND},
        {"fake not registered", [&] { return openPath(interfacePath(unknownFake)); },
         ERROR_FILE_NOT_FOUND},
        {"simulator nobody serves", [&] { return openPath(interfacePath(simulator)); },
         ERROR_FILE_NOT_FOUND},
        {"NULL name",
         [] { return CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"creating",
         [&] { return CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, 2, 0, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"claimed elsewhere",
         [&] {
             // Only the next open fails; the uppercase reopen below shows the refusal does not
             // stick.
             fake_->failNextOpen(ERROR_ACCESS_DENIED);
             return openPath(path_);
         },
         ERROR_ACCESS_DENIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the error first keeps a stale value from passing the check.
        SetLastError(0);
        EXPECT_EQ(c.open(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }

    /* Path case does not matter; the open after the refused one works. */
    std::u16string upper = path_;
    // Uppercases ASCII letters only; backslashes, digits, braces and '&' stay as they are.
    for (char16_t &c : upper)
        c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    HANDLE again = openPath(upper);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    // The last case left ERROR_ACCESS_DENIED, so 0 here shows that a successful open clears the
    // last error.
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(DeviceFiles, TransfersCompletingAtOnce)
{
    // One step per operation, each taken by the next transfer of its kind; complete() answers at
    // once.
    fake_->script(FakeOp::BulkOut, FakeStep::complete());
    fake_->script(FakeOp::BulkIn, FakeStep::complete(kData));
    fake_->script(FakeOp::Control, FakeStep::complete());
    fake_->script(FakeOp::ResetPipe, FakeStep::complete());
    // The fake answers 20 bytes into a 16-byte buffer; the checks below expect 16 bytes, the last
    // of them 0x5A.
    fake_->script(FakeOp::InterruptIn, FakeStep::complete(std::vector<uint8_t>(20, 0x5A)));

    Overlapped write;
    DWORD bytes = 0;
    const std::array<uint8_t, 3> out = {1, 2, 3};
    // A transfer that completes at once returns TRUE, sets the event and records status 0 in
    // Internal and the byte count in InternalHigh.
    EXPECT_TRUE(WriteFile(handle_, out.data(), 3, &bytes, &write.ov));
    EXPECT_EQ(bytes, 3u);
    EXPECT_TRUE(write.signaled());
    EXPECT_EQ(write.ov.Internal, 0u);
    EXPECT_EQ(write.ov.InternalHigh, 3u);

    Overlapped readOv;
    std::vector<uint8_t> buffer(8, 0);
    // The buffer holds 8 bytes but only the 4 scripted arrive.
    EXPECT_TRUE(read(buffer, readOv, &bytes));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), kData);

    /* The command phase of the 12-byte protocol: a vendor request, host to device. */
    std::array<uint8_t, 12> command = {0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C};
    // The first field reaches the fake as wValue, the fourth as wIndex, then bRequest 4 and
    // bmRequestType 0x40, as the controls() checks below confirm.
    IO_BLOCK_EX block {0, 12, command.data(), 0, 4, 0x40, 0};
    Overlapped ioctl;
    // The output buffer is the command again: the 12 bytes count as transferred.
    EXPECT_TRUE(DeviceIoControl(handle_, IOCTL_SEND_USB_REQUEST, &block, sizeof(block),
                                command.data(), 12, &bytes, &ioctl.ov));
    EXPECT_EQ(bytes, 12u);

    // IOCTL_RESET_PIPE takes the pipe as a DWORD; a shorter input is refused in
    // BadHandlesAndArguments.
    DWORD pipe = READ_DATA_PIPE;
    Overlapped reset;
    EXPECT_TRUE(DeviceIoControl(handle_, IOCTL_RESET_PIPE, &pipe, sizeof(pipe), nullptr, 0, &bytes,
                                &reset.ov));

    std::array<uint8_t, 16> event {};
    Overlapped wait;
    EXPECT_TRUE(DeviceIoControl(handle_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event.data(), 16,
                                &bytes, &wait.ov));
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(event[15], 0x5A);

    // The fake records what each operation carried, so the request side can be checked after the
    // answers.
    EXPECT_EQ(fake_->bulkWrites(), (std::vector<std::vector<uint8_t>> {{1, 2, 3}}));
    ASSERT_EQ(fake_->controls().size(), 1u);
    const FakeControl control = fake_->controls()[0];
    EXPECT_EQ(control.bmRequestType, 0x40);
    EXPECT_EQ(control.bRequest, 4);
    EXPECT_EQ(control.wValue, 0);
    EXPECT_EQ(control.wIndex, 0);
    EXPECT_EQ(control.data, std::vector<uint8_t>(command.begin(), command.end()));
    EXPECT_EQ(fake_->pipeResets(), std::vector<DWORD> {READ_DATA_PIPE});
}

TEST_F(DeviceFiles, SynchronousHandleWaitsInsideTheCall)
{
    // Flags 0 open a synchronous handle next to the overlapped one from SetUp.
    HANDLE sync = openPath(path_, 0);
    ASSERT_NE(sync, INVALID_HANDLE_VALUE);
    fake_->script(FakeOp::BulkIn, FakeStep::pend(kData));
    // release() fails until the read is pending in the fake, so the thread spins until ReadFile,
    // still inside its call, has started the transfer.
    std::thread releaser([&] {
        while (!fake_->release(FakeOp::BulkIn))
            std::this_thread::yield();
    });
    std::vector<uint8_t> buffer(4, 0);
    DWORD bytes = 0;
    EXPECT_TRUE(ReadFile(sync, buffer.data(), 4, &bytes, nullptr));
    releaser.join();
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(buffer, kData);

    SetLastError(0);
    // A synchronous read needs a byte count when it has no OVERLAPPED; without one it fails before
    // any transfer starts.
    EXPECT_FALSE(ReadFile(sync, buffer.data(), 4, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(sync));
}

TEST_F(DeviceFiles, PendingThenCompleted)
{
    fake_->script(FakeOp::BulkIn, FakeStep::pend(kData));
    Overlapped o;
    std::vector<uint8_t> buffer(16, 0);
    EXPECT_FALSE(read(buffer, o));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // While the transfer pends, Internal holds STATUS_PENDING and the event stays unsignaled.
    EXPECT_EQ(o.ov.Internal, STATUS_PENDING);
    EXPECT_FALSE(HasOverlappedIoCompleted(&o.ov));
    EXPECT_FALSE(o.signaled());
    DWORD bytes = 99;
    // With bWait FALSE an unfinished transfer reports ERROR_IO_INCOMPLETE instead of waiting.
    EXPECT_FALSE(GetOverlappedResult(handle_, &o.ov, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    // release() completes the transfer before it returns, so the event is checked at once without
    // a wait.
    ASSERT_TRUE(fake_->release(FakeOp::BulkIn));
    EXPECT_TRUE(o.signaled());
    EXPECT_TRUE(GetOverlappedResult(handle_, &o.ov, &bytes, FALSE));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), kData);

    /* A waiting GetOverlappedResult returns once another thread completes the transfer. */
    fake_->script(FakeOp::Control, FakeStep::pend());
    std::array<uint8_t, 12> command {};
    IO_BLOCK_EX block {0, 12, command.data(), 0, 4, 0x40, 0};
    Overlapped ioctl;
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_SEND_USB_REQUEST, &block, sizeof(block),
                                 command.data(), 12, nullptr, &ioctl.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // Whether the release comes before or after the wait begins, the waiting call must return with
    // the result.
    std::thread releaser([&] { fake_->release(FakeOp::Control); });
    EXPECT_TRUE(GetOverlappedResult(handle_, &ioctl.ov, &bytes, TRUE));
    releaser.join();
    EXPECT_EQ(bytes, 12u);
}

TEST_F(DeviceFiles, FailuresCarryTheirError)
{
    // Each error is tried twice: failing at once, and failing after a pending phase.
    const DWORD errors[] = {ERROR_GEN_FAILURE, ERROR_OPERATION_ABORTED, ERROR_DEVICE_NOT_CONNECTED,
                            ERROR_ACCESS_DENIED, ERROR_NO_MORE_ITEMS};
    std::vector<uint8_t> buffer(4, 0);
    for (DWORD error : errors) {
        SCOPED_TRACE(error);
        // A transfer that fails at once still signals its event, as on Windows.
        fake_->script(FakeOp::BulkIn, FakeStep::fail(error));
        Overlapped atOnce;
        EXPECT_FALSE(read(buffer, atOnce));
        EXPECT_EQ(GetLastError(), error);
        EXPECT_TRUE(atOnce.signaled());

        fake_->script(FakeOp::BulkIn, FakeStep::pend({}, error));
        Overlapped later;
        EXPECT_FALSE(read(buffer, later));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        ASSERT_TRUE(fake_->release(FakeOp::BulkIn));
        DWORD bytes = 0;
        EXPECT_FALSE(GetOverlappedResult(handle_, &later.ov, &bytes, TRUE));
        EXPECT_EQ(GetLastError(), error);
        // Internal holds an NTSTATUS: an aborted transfer shows STATUS_CANCELLED, any other error
        // its NTSTATUS_FROM_WIN32 form.
        EXPECT_EQ(later.ov.Internal,
                  error == ERROR_OPERATION_ABORTED ? STATUS_CANCELLED : NTSTATUS_FROM_WIN32(error));
    }
}

/* As on Windows, CancelIo and CloseHandle only ask for the end of a transfer: the fake holds
 * the cancelled read until release(), and only then does it complete into its OVERLAPPED,
 * its event and its buffer. */
TEST_F(DeviceFiles, CancelIoAndCloseReturnAtOnceAndTheTransferCompletesLater)
{
    struct Case {
        const char *name;
        bool closes;
    };
    // CancelIo runs first because the CloseHandle case leaves handle_ invalid for what follows.
    for (const Case c : {Case {"CancelIo", false}, Case {"CloseHandle", true}}) {
        SCOPED_TRACE(c.name);
        // cancelHeld keeps the cancelled read until release(), then completes it with the scripted
        // data and a cancelled status.
        fake_->script(FakeOp::BulkIn, FakeStep::cancelHeld(kData));
        Overlapped o;
        std::vector<uint8_t> buffer(4, 0);
        EXPECT_FALSE(read(buffer, o));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        // std::exchange clears handle_, so TearDown does not close the handle a second time.
        EXPECT_TRUE(c.closes ? CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))
                             : CancelIo(handle_));

        EXPECT_EQ(o.ov.Internal, STATUS_PENDING);
        EXPECT_FALSE(o.signaled());
        EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0));
        DWORD bytes = 0;
        // After CloseHandle the handle is gone, so GetOverlappedResult is only tried in the
        // CancelIo case.
        if (!c.closes) {
            EXPECT_FALSE(GetOverlappedResult(handle_, &o.ov, &bytes, FALSE));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
        }

        ASSERT_TRUE(fake_->release(FakeOp::BulkIn));
        EXPECT_TRUE(o.signaled());
        EXPECT_EQ(o.ov.Internal, STATUS_CANCELLED);
        // The data reach the buffer even though the status says cancelled.
        EXPECT_EQ(buffer, kData);
        if (!c.closes) {
            EXPECT_FALSE(GetOverlappedResult(handle_, &o.ov, &bytes, TRUE));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
        }
        EXPECT_EQ(fake_->inFlight(), 0u);
    }
}

TEST_F(DeviceFiles, CancelIoLeavesOtherThreadsTransfers)
{
    // never() holds a transfer until a cancel or a close ends it, with no release.
    fake_->script(FakeOp::BulkIn, FakeStep::never());
    fake_->script(FakeOp::BulkOut, FakeStep::never());
    Overlapped mine;
    Overlapped theirs;
    std::vector<uint8_t> buffer(4, 0);
    EXPECT_FALSE(read(buffer, mine));
    // The write starts on another thread; CancelIo ends only the calling thread's transfers.
    std::thread other([&] {
        EXPECT_FALSE(WriteFile(handle_, kData.data(), 4, nullptr, &theirs.ov));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    });
    other.join();
    EXPECT_TRUE(CancelIo(handle_));
    // A never() transfer completes within CancelIo, unlike a cancelHeld one.
    EXPECT_TRUE(mine.signaled());
    EXPECT_FALSE(theirs.signaled());
    // The other thread's write is still held by the fake.
    EXPECT_EQ(fake_->inFlight(), 1u);

    /* IOCTL_CANCEL_IO works by pipe, whoever started the transfer. */
    DWORD pipe = WRITE_DATA_PIPE;
    Overlapped cancel;
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(handle_, IOCTL_CANCEL_IO, &pipe, sizeof(pipe), nullptr, 0, &bytes,
                                &cancel.ov));
    // The cancel itself completes at once, and the write ends with STATUS_CANCELLED.
    EXPECT_TRUE(cancel.signaled());
    EXPECT_TRUE(theirs.signaled());
    EXPECT_EQ(theirs.ov.Internal, STATUS_CANCELLED);
}

TEST_F(DeviceFiles, CancelPipeSelectsTransfers)
{
    fake_->script(FakeOp::BulkIn, FakeStep::never());
    fake_->script(FakeOp::InterruptIn, FakeStep::never());
    Overlapped readOv;
    Overlapped eventOv;
    std::vector<uint8_t> buffer(4, 0);
    std::array<uint8_t, 16> event {};
    EXPECT_FALSE(read(buffer, readOv));
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event.data(), 16,
                                 nullptr, &eventOv.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    // READ_DATA_PIPE reaches only the bulk read; ALL_PIPE then reaches the event wait too.
    DWORD pipe = READ_DATA_PIPE;
    Overlapped cancel;
    EXPECT_TRUE(DeviceIoControl(handle_, IOCTL_CANCEL_IO, &pipe, sizeof(pipe), nullptr, 0, nullptr,
                                &cancel.ov));
    EXPECT_TRUE(readOv.signaled());
    EXPECT_FALSE(eventOv.signaled());
    pipe = ALL_PIPE;
    EXPECT_TRUE(DeviceIoControl(handle_, IOCTL_CANCEL_IO, &pipe, sizeof(pipe), nullptr, 0, nullptr,
                                &cancel.ov));
    EXPECT_TRUE(eventOv.signaled());
}

TEST_F(DeviceFiles, DisconnectMidTransfer)
{
    int removals = 0;
    // Counts only removals of this device's instance; other devices' changes are ignored.
    const int hook = addDeviceChangeHook([&](const DeviceEntry &device, bool arrived) {
        removals += !arrived && device.instance == entry_.instance;
    });
    fake_->script(FakeOp::BulkIn, FakeStep::never());
    Overlapped o;
    std::vector<uint8_t> buffer(4, 0);
    EXPECT_FALSE(read(buffer, o));
    // The disconnect ends the pending read with ERROR_DEVICE_NOT_CONNECTED and takes the device
    // from the list.
    fake_->disconnect();
    // The hook captures the local counter by reference, so it is removed before that counter goes
    // out of scope.
    removeDeviceChangeHook(hook);
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(handle_, &o.ov, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(presentDevices().empty());

    // The handle stays open, but new transfers fail at once, and the device path no longer opens.
    Overlapped write;
    EXPECT_FALSE(WriteFile(handle_, kData.data(), 4, nullptr, &write.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(openPath(path_), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DeviceFiles, ScriptedDisconnect)
{
    // The write itself triggers the disconnect, and fails with it instead of pending.
    fake_->script(FakeOp::BulkOut, FakeStep::disconnect());
    Overlapped o;
    EXPECT_FALSE(WriteFile(handle_, kData.data(), 4, nullptr, &o.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(presentDevices().empty());
}

TEST_F(DeviceFiles, ClosingWithTransfersInFlight)
{
    fake_->script(FakeOp::BulkIn, FakeStep::never());
    // Unlike the read, this step completes late, after the close, with data that begin with 7.
    fake_->script(FakeOp::InterruptIn, FakeStep::never(50, {7, 7}));
    Overlapped readOv;
    Overlapped eventOv;
    std::vector<uint8_t> buffer(4, 0);
    std::array<uint8_t, 16> event {};
    EXPECT_FALSE(read(buffer, readOv));
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event.data(), 16,
                                 nullptr, &eventOv.ov));
    // The close cancels both transfers; the read's record shows STATUS_CANCELLED as soon as
    // CloseHandle returns.
    EXPECT_TRUE(CloseHandle(handle_));
    HANDLE closed = std::exchange(handle_, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readOv.ov.Internal, STATUS_CANCELLED);
    /* The late one completes after the close, into its record. */
    ASSERT_EQ(WaitForSingleObject(eventOv.ov.hEvent, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(eventOv.ov.Internal, STATUS_CANCELLED);
    EXPECT_EQ(event[0], 7);
    DWORD bytes = 0;
    // The record is complete, but a closed handle fails the query all the same.
    EXPECT_FALSE(GetOverlappedResult(closed, &readOv.ov, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

/* A close while other threads wait on the file, in GetOverlappedResult or inside a
 * synchronous handle's call, cancels what they wait for: their waits end aborted. */
TEST_F(DeviceFiles, ClosingEndsTheWaitsOfOtherThreads)
{
    // Covers both ways to wait: GetOverlappedResult on an overlapped handle, and a synchronous
    // handle's ReadFile.
    for (const bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "synchronous handle" : "GetOverlappedResult");
        /* A close that came before the wait began finds a closed handle: again, later. */
        DWORD result = ERROR_INVALID_HANDLE;
        // A close that lands before the wait began yields ERROR_INVALID_HANDLE, so the try repeats
        // with twice the delay: 10, 20 and so on up to 5120 ms, ten tries at most.
        for (int delay = 10; result == ERROR_INVALID_HANDLE && delay < 10000; delay *= 2) {
            // Each try needs a fresh step, since the previous try's transfer took its own.
            fake_->script(FakeOp::BulkIn, FakeStep::never());
            HANDLE file = openPath(path_, synchronous ? 0 : kOpenFlags);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            std::vector<uint8_t> buffer(4, 0);
            Overlapped o;
            if (!synchronous) {
                // The overlapped read starts here; the synchronous one starts inside the async
                // task.
                EXPECT_FALSE(ReadFile(file, buffer.data(), 4, nullptr, &o.ov));
            }
            std::future<DWORD> waiting = std::async(std::launch::async, [&] {
                DWORD bytes = 0;
                const BOOL done = synchronous ? ReadFile(file, buffer.data(), 4, &bytes, nullptr)
                                              : GetOverlappedResult(file, &o.ov, &bytes, TRUE);
                return done ? 0 : GetLastError();
            });
            // Waits until the fake holds the read, so the close always comes after the transfer
            // started.
            while (fake_->inFlight() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay)); /* into its wait */
            EXPECT_TRUE(CloseHandle(file));
            const bool ended
                = waiting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            // A future from std::async blocks in its destructor until the task ends, so a hung
            // wait is ended by disconnecting before the ASSERT leaves the scope.
            if (!ended)
                fake_->disconnect();
            ASSERT_TRUE(ended) << "the close left the wait running";
            result = waiting.get();
        }
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
}

TEST_F(DeviceFiles, TwoHandlesOnOneDevice)
{
    HANDLE second = openPath(path_);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // Each handle opens the fake anew.
    EXPECT_EQ(fake_->opens(), 2);
    fake_->script(FakeOp::BulkIn, FakeStep::never());
    fake_->script(FakeOp::BulkOut, FakeStep::complete());
    Overlapped first;
    std::vector<uint8_t> buffer(4, 0);
    EXPECT_FALSE(read(buffer, first));
    Overlapped other;
    DWORD bytes = 0;
    EXPECT_TRUE(WriteFile(second, kData.data(), 4, &bytes, &other.ov));
    // The write completed at once, so this CancelIo has nothing of its own to end, and it leaves
    // the first handle's read pending, as does the close.
    EXPECT_TRUE(CancelIo(second));
    EXPECT_FALSE(first.signaled());
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_FALSE(first.signaled());
    EXPECT_TRUE(CancelIo(handle_));
    // Only a cancel on the handle that started the read ends it.
    EXPECT_TRUE(first.signaled());
}

TEST_F(DeviceFiles, BadHandlesAndArguments)
{
    // A valid handle that is not a device file, so file calls must refuse it.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Opened and closed at once, so the value names no open handle.
    HANDLE closed = openPath(path_);
    ASSERT_TRUE(CloseHandle(closed));
    Overlapped o;
    std::vector<uint8_t> buffer(4, 0);
    DWORD bytes = 0;
    DWORD pipe = READ_DATA_PIPE;
    // ALL_PIPE cancels every pipe but is refused as a pipe to reset.
    DWORD badPipe = ALL_PIPE;
    std::array<uint8_t, 12> command {};
    IO_BLOCK_EX block {0, 12, command.data(), 0, 4, 0x40, 0};
    // A null data pointer with a 12-byte length is refused.
    IO_BLOCK_EX noData {0, 12, nullptr, 0, 4, 0x40, 0};
    // wValue comes from the first field, so 0x10000 exceeds its 16 bits.
    IO_BLOCK_EX wideValue {0x10000, 12, command.data(), 0, 4, 0x40, 0};
    const auto ioctl = [&](HANDLE h, DWORD code, void *in, DWORD inSize, void *out, DWORD outSize) {
        return DeviceIoControl(h, code, in, inSize, out, outSize, &bytes, &o.ov);
    };
    struct Case {
        const char *what;
        std::function<BOOL()> call;
        DWORD error;
    };
    // The request cases pass 24 bytes as the full block and 23 as one byte short.
    const Case cases[] = {
        {"read NULL handle", [&] { return ReadFile(nullptr, buffer.data(), 4, &bytes, &o.ov); },
         ERROR_INVALID_HANDLE},
        {"read event handle", [&] { return ReadFile(event, buffer.data(), 4, &bytes, &o.ov); },
         ERROR_INVALID_HANDLE},
        {"read closed handle", [&] { return ReadFile(closed, buffer.data(), 4, &bytes, &o.ov); },
         ERROR_INVALID_HANDLE},
        {"write invalid handle",
         [&] { return WriteFile(INVALID_HANDLE_VALUE, buffer.data(), 4, &bytes, &o.ov); },
         ERROR_INVALID_HANDLE},
        {"ioctl closed handle",
         [&] { return ioctl(closed, IOCTL_RESET_PIPE, &pipe, 4, nullptr, 0); },
         ERROR_INVALID_HANDLE},
        {"result closed handle", [&] { return GetOverlappedResult(closed, &o.ov, &bytes, FALSE); },
         ERROR_INVALID_HANDLE},
        {"cancel event handle", [&] { return CancelIo(event); }, ERROR_INVALID_HANDLE},
        {"overlapped read without OVERLAPPED",
         [&] { return ReadFile(handle_, buffer.data(), 4, &bytes, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"read NULL buffer", [&] { return ReadFile(handle_, nullptr, 4, &bytes, &o.ov); },
         ERROR_INVALID_PARAMETER},
        {"write NULL buffer", [&] { return WriteFile(handle_, nullptr, 4, &bytes, &o.ov); },
         ERROR_INVALID_PARAMETER},
        {"unknown control", [&] { return ioctl(handle_, 0x80002000, nullptr, 0, nullptr, 0); },
         ERROR_INVALID_FUNCTION},
        {"reset without input",
         [&] { return ioctl(handle_, IOCTL_RESET_PIPE, nullptr, 0, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"reset short input",
         [&] { return ioctl(handle_, IOCTL_RESET_PIPE, &pipe, 2, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"reset all pipes",
         [&] { return ioctl(handle_, IOCTL_RESET_PIPE, &badPipe, 4, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"cancel pipe 4",
         [&] {
             // 4 is refused as a pipe to cancel.
             DWORD four = 4;
             return ioctl(handle_, IOCTL_CANCEL_IO, &four, 4, nullptr, 0);
         },
         ERROR_INVALID_PARAMETER},
        {"request short block",
         [&] { return ioctl(handle_, IOCTL_SEND_USB_REQUEST, &block, 23, command.data(), 12); },
         ERROR_INVALID_PARAMETER},
        {"request without data",
         [&] { return ioctl(handle_, IOCTL_SEND_USB_REQUEST, &noData, 24, command.data(), 12); },
         ERROR_INVALID_PARAMETER},
        {"request wValue above 16 bits",
         [&] { return ioctl(handle_, IOCTL_SEND_USB_REQUEST, &wideValue, 24, command.data(), 12); },
         ERROR_INVALID_PARAMETER},
        {"event wait without output",
         [&] { return ioctl(handle_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, nullptr, 16); },
         ERROR_INVALID_PARAMETER},
        {"result NULL OVERLAPPED",
         [&] { return GetOverlappedResult(handle_, nullptr, &bytes, TRUE); },
         ERROR_INVALID_PARAMETER},
        {"result NULL count", [&] { return GetOverlappedResult(handle_, &o.ov, nullptr, TRUE); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each case so a stale error cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(CloseHandle(event));
}

TEST_F(DeviceFiles, UnscriptedTransferFailsAndIsCounted)
{
    Overlapped o;
    std::vector<uint8_t> buffer(4, 0);
    // With no step scripted, the fake fails the read at once with ERROR_GEN_FAILURE and counts it.
    EXPECT_FALSE(read(buffer, o));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    // Lets TearDown expect the one unscripted transfer instead of zero.
    expectedUnscripted_ = 1;
}

} // namespace
