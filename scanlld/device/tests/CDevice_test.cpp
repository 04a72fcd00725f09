/*
 * Tests of the device objects over the scripted fake device: transfers completing at once and
 * after pending, time-outs, the stalled-pipe and lost-connection retries, path changes, the
 * identifiers taken from the path, the drain on open and the exact log lines.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/device/device_list.h"
#include "platform/device/fake_usb_device.h"
#include "platform/device/usbscan.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"

#include "scanlld/device/CDevice.h"
#include "scanlld/device/CUSBDevice.h"
#include "scanlld/device/ScannerIds.h"
#include "tests/support/RecordingLogSink.h"

namespace {

using namespace platform::device;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Pipes = std::vector<DWORD>;

const std::u16string kFeature = u"USB Device";
const std::u16string kDataFeature = u"USB Device.Data";
const Bytes kBytes = {0x11, 0x22, 0x33, 0x44};
constexpr DWORD kShortTimeout = 20;
constexpr DWORD kAllLevels = LOG_ENTRY_ERROR | LOG_ENTRY_WARNING | LOG_ENTRY_INFO;

std::u16string widen(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

/* A pointer or handle as the log lines print it. */
std::u16string hex(const void *pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return widen(text);
}

/* Completes the next pended transfer of one kind from another thread, once it has started. */
class Releaser
{
public:
    Releaser(std::shared_ptr<FakeUsbDevice> fake, FakeOp op)
        : thread_([fake, op] {
              const auto giveUp = std::chrono::steady_clock::now() + 10s;
              while (!fake->release(op) && std::chrono::steady_clock::now() < giveUp)
                  std::this_thread::sleep_for(1ms);
          })
    {
    }
    ~Releaser() { thread_.join(); }

private:
    std::thread thread_;
};

/* What one transfer of the device answered. */
struct Outcome {
    BOOL completed;
    DWORD bytes;
};

/* A transfer kind: the fake's queue it uses and how the device is asked for it. */
struct TransferKind {
    const char *name;
    FakeOp op;
    DWORD resetPipe; /* the pipe a stall on it resets */
    std::function<Outcome(CDevice &device, BOOL retry)> run;
};

Bytes readBuffer(16);
Bytes commandBlock(12, 0xC5);
IO_BLOCK_EX vendorRequest {0, 12, commandBlock.data(), 0, 4, 0x40, 0};

const TransferKind kRead {"read", FakeOp::BulkIn, READ_DATA_PIPE, [](CDevice &device, BOOL retry) {
                              const DWORD bytes = device.Read(readBuffer.data(), 16, retry);
                              return Outcome {bytes != 0, bytes};
                          }};
const TransferKind kWrite {"write", FakeOp::BulkOut, WRITE_DATA_PIPE,
                           [](CDevice &device, BOOL retry) {
                               const DWORD bytes = device.Write(kBytes.data(), 4, retry);
                               return Outcome {bytes != 0, bytes};
                           }};
/* The command phase of the vendor-request protocol: an output buffer, so a read direction. */
const TransferKind kVendorRequest {
    "vendor request", FakeOp::Control, READ_DATA_PIPE, [](CDevice &device, BOOL retry) {
        DWORD bytes = 0xBAD;
        const BOOL completed
            = device.DeviceIoControl(IOCTL_SEND_USB_REQUEST, &vendorRequest, sizeof vendorRequest,
                                     commandBlock.data(), 12, &bytes, retry);
        return Outcome {completed, bytes};
    }};
/* A control without output buffer: a write direction. */
const TransferKind kPlainControl {
    "control without output", FakeOp::Control, WRITE_DATA_PIPE, [](CDevice &device, BOOL retry) {
        const BOOL completed
            = device.DeviceIoControl(IOCTL_SEND_USB_REQUEST, &vendorRequest, sizeof vendorRequest,
                                     nullptr, 0, nullptr, retry);
        return Outcome {completed, 0};
    }};

/* One expected log entry: its level, whether it is on the data channel, and its text (or
 * the text's beginning, for lines that print an address inside the device object). */
struct Line {
    LogEntryClass level;
    bool data;
    std::u16string text;
    bool prefix = false;
};

class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sink_ = RecordingLogSink::install();
        RecordingLogSink::setLevel(kFeature, kAllLevels);
        RecordingLogSink::setLevel(kDataFeature, kAllLevels);
        fake_ = FakeUsbDevice::create("scanner");
        entry_.vid = SCANNER_USB_VID;
        entry_.pid = SCANNER_USB_PID;
        entry_.instance = "SIM&scanner";
        entry_.endpointKind = EndpointKind::Fake;
        entry_.endpoint = "scanner";
        ASSERT_TRUE(plug(entry_));
        path_ = interfacePath(entry_);
        device_.SetUniqueName(path_);
        ASSERT_TRUE(device_.Open());
        sink_->clear();
    }

    void TearDown() override
    {
        device_.Close();
        EXPECT_EQ(fake_->inFlight(), 0u);
        EXPECT_EQ(fake_->unscripted(), 0u);
    }

    /* A fresh fake under the same name, so that each case of a table counts from zero. */
    void renewFake()
    {
        device_.Close();
        EXPECT_EQ(fake_->unscripted(), 0u);
        fake_ = FakeUsbDevice::create("scanner");
    }

    void expectLines(const std::vector<Line> &expected) const
    {
        std::vector<RecordedLogEntry> entries;
        for (const RecordedLogEntry &entry : sink_->entries())
            if (entry.featureName == kFeature || entry.featureName == kDataFeature)
                entries.push_back(entry);
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const Line &line = expected[i];
            EXPECT_EQ(entries[i].level, line.level);
            EXPECT_EQ(entries[i].featureName, line.data ? kDataFeature : kFeature);
            if (line.prefix)
                EXPECT_EQ(entries[i].text.substr(0, line.text.size()), line.text);
            else
                EXPECT_EQ(entries[i].text, line.text);
        }
    }

    size_t countLines(const std::u16string &text) const
    {
        const std::vector<std::u16string> texts = sink_->texts(kFeature);
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
    }

    std::shared_ptr<RecordingLogSink> sink_;
    std::shared_ptr<FakeUsbDevice> fake_;
    DeviceEntry entry_;
    std::u16string path_;
    CUSBDevice device_;
};

TEST_F(DeviceTest, TransfersAnswerTheBytesAtOnceAndAfterPending)
{
    struct Case {
        const TransferKind &kind;
        FakeStep step;
        bool pended;
        DWORD bytes;
    };
    const Case cases[] = {
        {kRead, FakeStep::complete(kBytes), false, 4},
        {kRead, FakeStep::pend({1, 2, 3, 4, 5, 6}), true, 6},
        {kRead, FakeStep::complete({}), false, 0},
        {kWrite, FakeStep::completeShort(3), false, 3},
        {kWrite, FakeStep::pend(), true, 4},
        {kVendorRequest, FakeStep::complete(), false, 12},
        {kVendorRequest, FakeStep::pend(), true, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + (c.pended ? " pended" : " at once"));
        fake_->script(c.kind.op, c.step);
        device_.m_dwLastError = 0xBAD;
        Outcome outcome {};
        {
            std::unique_ptr<Releaser> releaser;
            if (c.pended)
                releaser = std::make_unique<Releaser>(fake_, c.kind.op);
            outcome = c.kind.run(device_, TRUE);
        }
        EXPECT_EQ(outcome.bytes, c.bytes);
        EXPECT_EQ(device_.m_dwLastError, 0u);
        EXPECT_TRUE(device_.IsOpen());
    }
    EXPECT_EQ(readBuffer[5], 6);
    ASSERT_EQ(fake_->controls().size(), 2u);
    EXPECT_EQ(fake_->controls()[1].bRequest, 4);
    EXPECT_EQ(fake_->controls()[1].data, commandBlock);
}

TEST_F(DeviceTest, PendedVendorRequestAnswersTrue)
{
    fake_->script(FakeOp::Control, FakeStep::pend());
    Outcome outcome {};
    {
        Releaser releaser(fake_, FakeOp::Control);
        outcome = kVendorRequest.run(device_, FALSE);
    }
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.bytes, 12u);
}

TEST_F(DeviceTest, WaitOverlappedResultCompletesAndResetsTheEvent)
{
    fake_->script(FakeOp::BulkIn, FakeStep::pend(kBytes));
    const platform::UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped {};
    overlapped.hEvent = event.get();
    ASSERT_FALSE(ReadFile(device_.m_hDevice.get(), readBuffer.data(), 16, nullptr, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    DWORD bytes = 0;
    {
        Releaser releaser(fake_, FakeOp::BulkIn);
        EXPECT_TRUE(device_.WaitOverlappedResult(&overlapped, 10000, &bytes));
    }
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(DeviceTest, DestructorLeavesTheHandleToTheOwner)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        CUSBDevice device;
        device.SetUniqueName(path_);
        ASSERT_TRUE(device.Open());
        handle = device.m_hDevice.get();
    }
    EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(DeviceTest, TimeOutAnswersNothingWith258AndCancels)
{
    struct Case {
        const TransferKind &kind;
        FakeStep step;
    };
    /* The late case writes the read buffer after the cancel: the attempt must outlast it. */
    const Case cases[] = {
        {kRead, FakeStep::never()},
        {kRead, FakeStep::never(30, kBytes)},
        {kWrite, FakeStep::never()},
        {kVendorRequest, FakeStep::never()},
    };
    device_.m_dwTimeout = kShortTimeout;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind.name);
        std::fill(readBuffer.begin(), readBuffer.end(), 0);
        fake_->script(c.kind.op, c.step);
        const Outcome outcome = c.kind.run(device_, TRUE);
        if (c.step.lateOnCancel) {
            EXPECT_EQ(Bytes(readBuffer.begin(), readBuffer.begin() + 4), kBytes)
                << "the attempt gave its buffer up before the cancelled read completed";
        }
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.bytes, 0u);
        EXPECT_EQ(device_.m_dwLastError, static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(fake_->inFlight(), 0u);
        EXPECT_TRUE(device_.IsOpen());
    }
    /* A time-out is not retried: no transfer went unscripted, no pipe was reset. */
    EXPECT_TRUE(fake_->pipeResets().empty());
}

TEST_F(DeviceTest, StalledPipeIsResetAndTriedOnceMore)
{
    struct Case {
        const char *what;
        const TransferKind &kind;
        BOOL retry;
        std::vector<FakeStep> steps;
        DWORD resetError; /* the pipe reset fails with it; 0: it works */
        bool completed;
        DWORD lastError;
        size_t asked; /* IoErrorOccurred calls; a pipe reset follows the first */
    };
    const FakeStep stall = FakeStep::fail(ERROR_GEN_FAILURE);
    const FakeStep done = FakeStep::complete(kBytes);
    const FakeStep pendedStall = FakeStep::pend({}, ERROR_GEN_FAILURE);
    const Case cases[] = {
        {"read recovers", kRead, TRUE, {stall, done}, 0, true, 0, 1},
        {"pended stall", kRead, TRUE, {pendedStall, done}, 0, true, 0, 1},
        {"second stall ends it", kRead, TRUE, {stall, stall}, 0, false, ERROR_GEN_FAILURE, 2},
        {"write", kWrite, TRUE, {stall, done}, 0, true, 0, 1},
        {"control with output", kVendorRequest, TRUE, {stall, done}, 0, true, 0, 1},
        {"control without output", kPlainControl, TRUE, {stall, done}, 0, true, 0, 1},
        {"failed reset", kRead, TRUE, {stall}, ERROR_ACCESS_DENIED, false, ERROR_ACCESS_DENIED, 1},
        {"no retry flag", kRead, FALSE, {stall}, 0, false, ERROR_GEN_FAILURE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        renewFake();
        ASSERT_TRUE(device_.Open());
        sink_->clear();
        for (const FakeStep &step : c.steps)
            fake_->script(c.kind.op, step);
        fake_->script(FakeOp::ResetPipe,
                      c.resetError ? FakeStep::fail(c.resetError) : FakeStep::complete());
        Outcome outcome {};
        {
            std::unique_ptr<Releaser> releaser;
            if (c.steps[0].action == FakeStep::Action::Pend)
                releaser = std::make_unique<Releaser>(fake_, c.kind.op);
            outcome = c.kind.run(device_, c.retry);
        }
        EXPECT_EQ(outcome.completed != FALSE, c.completed);
        EXPECT_EQ(device_.m_dwLastError, c.lastError);
        EXPECT_EQ(countLines(u"IoErrorOccurred Entered"), c.asked);
        EXPECT_EQ(fake_->pipeResets(), c.asked ? Pipes {c.kind.resetPipe} : Pipes {});
        EXPECT_EQ(fake_->opens(), 1);
    }
}

TEST_F(DeviceTest, PlainDeviceDoesNotResetAStalledPipe)
{
    device_.Close();
    CDevice plain;
    plain.SetUniqueName(path_);
    ASSERT_TRUE(plain.Open());
    fake_->script(FakeOp::BulkIn, FakeStep::fail(ERROR_GEN_FAILURE));
    Bytes buffer(4);
    EXPECT_EQ(plain.Read(buffer.data(), 4, TRUE), 0u);
    EXPECT_EQ(plain.m_dwLastError, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_TRUE(fake_->pipeResets().empty());
    plain.Close();
}

TEST_F(DeviceTest, LostConnectionReopensOnceAndRepeatsOnlyAfterAReopen)
{
    struct Case {
        const char *what;
        BOOL retry;
        std::vector<FakeStep> steps;
        DWORD openError; /* the reopen fails with it; 0: it works */
        bool completed;
        DWORD lastError;
        int opens;
    };
    const FakeStep lost = FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED);
    const FakeStep denied = FakeStep::fail(ERROR_ACCESS_DENIED);
    const FakeStep pendedLoss = FakeStep::pend({}, ERROR_DEVICE_NOT_CONNECTED);
    const FakeStep done = FakeStep::complete(kBytes);
    const DWORD notFound = ERROR_FILE_NOT_FOUND;
    const Case cases[] = {
        {"reopened and repeated", TRUE, {lost, done}, 0, true, 0, 2},
        {"access denied", TRUE, {denied, done}, 0, true, 0, 2},
        {"pended loss", TRUE, {pendedLoss, done}, 0, true, 0, 2},
        {"lost again after the reopen", TRUE, {lost, lost}, 0, false, 1167, 2},
        {"reopen fails: no repeat", TRUE, {lost}, notFound, false, notFound, 2},
        {"no retry flag", FALSE, {lost}, 0, false, 1167, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        renewFake();
        ASSERT_TRUE(device_.Open());
        for (const FakeStep &step : c.steps)
            fake_->script(FakeOp::BulkIn, step);
        if (c.openError)
            fake_->failNextOpen(c.openError);
        Outcome outcome {};
        {
            std::unique_ptr<Releaser> releaser;
            if (c.steps[0].action == FakeStep::Action::Pend)
                releaser = std::make_unique<Releaser>(fake_, FakeOp::BulkIn);
            outcome = kRead.run(device_, c.retry);
        }
        EXPECT_EQ(outcome.completed != FALSE, c.completed);
        EXPECT_EQ(outcome.bytes, c.completed ? 4u : 0u);
        EXPECT_EQ(device_.m_dwLastError, c.lastError);
        EXPECT_EQ(fake_->opens(), c.opens);
        /* A failed reopen leaves the device closed. */
        EXPECT_EQ(device_.IsOpen(), c.openError == 0);
        EXPECT_TRUE(fake_->pipeResets().empty());
    }
}

TEST_F(DeviceTest, UnpluggedDeviceStaysClosed)
{
    fake_->script(FakeOp::BulkIn, FakeStep::disconnect());
    EXPECT_EQ(device_.Read(readBuffer.data(), 16, TRUE), 0u);
    EXPECT_FALSE(device_.IsOpen());
    /* The reopen's error: the transport classifies it as not connected. */
    EXPECT_EQ(device_.m_dwLastError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(fake_->opens(), 1);

    /* A closed device fails the next transfer without touching the fake. */
    EXPECT_EQ(device_.Write(kBytes.data(), 4, TRUE), 0u);
    EXPECT_EQ(device_.m_dwLastError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceTest, SetUniqueNameReopensOnlyForANewPath)
{
    const HANDLE first = device_.m_hDevice.get();
    device_.SetUniqueName(path_);
    EXPECT_EQ(device_.m_hDevice.get(), first);
    EXPECT_EQ(fake_->opens(), 1);
    expectLines({});

    DeviceEntry second = entry_;
    second.instance = "SIM&second";
    second.pid = 0x0123;
    ASSERT_TRUE(plug(second));
    const std::u16string secondPath = interfacePath(second);
    device_.SetUniqueName(secondPath);
    ASSERT_TRUE(device_.IsOpen());
    EXPECT_EQ(fake_->opens(), 2);
    EXPECT_EQ(device_.GetUniqueName(), secondPath);
    EXPECT_EQ(device_.m_dwPID, 0x0123u);
    expectLines({
        {LOG_ENTRY_INFO, false, u"SetUniqueName called with " + secondPath},
        {LOG_ENTRY_INFO, false, u"UniqueNameChanged Entered, closing and re-opening device"},
        {LOG_ENTRY_INFO, false, u"Close Device called"},
        {LOG_ENTRY_INFO, false, u"Closing Device Handle 0x" + hex(first)},
        {LOG_ENTRY_INFO, false, u"Device Open Entered"},
        {LOG_ENTRY_INFO, false, u"Device Open Exit Handle 0x" + hex(device_.m_hDevice.get())},
        {LOG_ENTRY_INFO, false, u"UniqueNameChanged Exit"},
        {LOG_ENTRY_INFO, false, u"Detected VID = 0xF1A5, PID = 0x0123"},
    });

    /* A closed device stays closed when its path changes. */
    device_.Close();
    sink_->clear();
    device_.SetUniqueName(path_);
    EXPECT_FALSE(device_.IsOpen());
    EXPECT_EQ(fake_->opens(), 2);
    EXPECT_EQ(device_.m_dwPID, SCANNER_USB_PID);
    expectLines({
        {LOG_ENTRY_INFO, false, u"SetUniqueName called with " + path_},
        {LOG_ENTRY_INFO, false, u"Detected VID = 0xF1A5, PID = 0x0D5E"},
    });
}

TEST(USBDeviceIds, TakenFromThePath)
{
    struct Case {
        std::u16string path;
        DWORD pid;
    };
    const std::u16string tail = u"#SIM&x#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    const Case cases[] = {
        {u"\\\\?\\usb#vid_f1a5&pid_0d5e" + tail, 0x0D5E},
        {u"\\\\?\\usb#vid_f1a5&pid_ABcd" + tail, 0xABCD},
        {u"\\\\?\\usb#vid_f1a5&pid_12" + tail, 0x12},
        {u"\\\\?\\usb#vid_f1a5&pid_0001&mi_00" + tail, 0x1},
        {u"\\\\?\\usb#vid_f1a5&PID_0D5E" + tail, 0x7777},
        {u"\\\\?\\usb#vid_f1a5&pid_" + tail, 0x7777},
        {u"\\\\?\\usb#vid_f1a5" + tail, 0x7777},
        {u"pid_", 0x7777},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        CUSBDevice device;
        device.m_dwPID = 0x7777;
        device.SetUniqueName(c.path);
        EXPECT_EQ(device.m_dwPID, c.pid);
        EXPECT_EQ(device.m_dwVID, SCANNER_USB_VID);
        EXPECT_FALSE(device.IsOpen());
    }
}

TEST_F(DeviceTest, OpenWithFlushDrainsUntilAReadDeliversNothing)
{
    struct Case {
        const char *what;
        BOOL flush;
        std::vector<FakeStep> reads;
    };
    const Case cases[] = {
        {"no flush", FALSE, {}},
        {"idle: one timed-out read", TRUE, {FakeStep::never()}},
        {"stale data, then idle",
         TRUE,
         {FakeStep::complete(Bytes(1024, 7)), FakeStep::complete({1}), FakeStep::never()}},
        {"empty read", TRUE, {FakeStep::complete({})}},
        {"failing read, not retried",
         TRUE,
         {FakeStep::complete(kBytes), FakeStep::fail(ERROR_GEN_FAILURE)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        renewFake();
        sink_->clear();
        for (const FakeStep &step : c.reads)
            fake_->script(FakeOp::BulkIn, step);
        if (c.flush)
            for (int i = 0; i < 4; ++i)
                fake_->script(FakeOp::ResetPipe, FakeStep::complete());
        device_.m_dwTimeout = 5000;
        EXPECT_TRUE(device_.OpenWithFlush(c.flush));
        EXPECT_TRUE(device_.IsOpen());
        if (!c.flush) {
            EXPECT_TRUE(fake_->pipeResets().empty());
            EXPECT_EQ(device_.m_dwTimeout, 5000u);
            continue;
        }
        EXPECT_EQ(fake_->pipeResets(),
                  (Pipes {WRITE_DATA_PIPE, READ_DATA_PIPE, WRITE_DATA_PIPE, READ_DATA_PIPE}));
        EXPECT_EQ(device_.m_dwTimeout, CDevice::DEFAULT_TIMEOUT);
        EXPECT_EQ(countLines(u"Device Read Entered."), c.reads.size());
    }
}

TEST_F(DeviceTest, OpenWithFlushLogsBothTimeOuts)
{
    device_.Close();
    fake_->script(FakeOp::BulkIn, FakeStep::never());
    for (int i = 0; i < 4; ++i)
        fake_->script(FakeOp::ResetPipe, FakeStep::complete());
    EXPECT_TRUE(device_.OpenWithFlush(TRUE));
    std::vector<std::u16string> lines;
    for (const std::u16string &text : sink_->texts(kFeature))
        if (text.starts_with(u"Timeout set to") || text.starts_with(u"Executing Reset"))
            lines.push_back(text);
    std::vector<std::u16string> waits;
    for (const std::u16string &text : sink_->texts(kDataFeature))
        if (text.starts_with(u"WaitOverlappedResult Params"))
            waits.push_back(text.substr(0, text.find(u',')));
    EXPECT_EQ(
        lines,
        (std::vector<std::u16string> {u"Executing Reset on Pipe 2", u"Executing Reset on Pipe 1",
                                      u"Timeout set to 100 ms", u"Executing Reset on Pipe 2",
                                      u"Executing Reset on Pipe 1", u"Timeout set to 10000 ms"}));
    EXPECT_EQ(waits,
              std::vector<std::u16string> {u"WaitOverlappedResult Params: Timeout = 100 ms"});
}

TEST_F(DeviceTest, OpenWithFlushFailsOnAnAbsentDevice)
{
    device_.Close();
    ASSERT_TRUE(unplug(entry_.instance));
    EXPECT_FALSE(device_.OpenWithFlush(TRUE));
    EXPECT_FALSE(device_.IsOpen());
    EXPECT_EQ(device_.m_dwLastError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(fake_->pipeResets().empty());
    EXPECT_EQ(device_.m_dwTimeout, CDevice::DEFAULT_TIMEOUT);
}

/* A device whose bulk-in pipe never runs dry: every read delivers a byte. */
class EndlessStreamDevice : public CUSBDevice
{
public:
    DWORD Read(LPVOID, DWORD, BOOL retry) override
    {
        EXPECT_FALSE(retry);
        ++reads;
        return 1;
    }
    DWORD reads = 0;
};

TEST_F(DeviceTest, OpenWithFlushGivesUpOnAnEndlessStream)
{
    device_.Close();
    RecordingLogSink::setLevel(kFeature, 0);
    RecordingLogSink::setLevel(kDataFeature, 0);
    for (int i = 0; i < 4; ++i)
        fake_->script(FakeOp::ResetPipe, FakeStep::complete());
    EndlessStreamDevice device;
    device.SetUniqueName(path_);
    EXPECT_FALSE(device.OpenWithFlush(TRUE));
    EXPECT_EQ(device.reads, 0x100000u);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(fake_->opens(), 2);
    EXPECT_EQ(fake_->pipeResets(),
              (Pipes {WRITE_DATA_PIPE, READ_DATA_PIPE, WRITE_DATA_PIPE, READ_DATA_PIPE}));
    EXPECT_EQ(device.m_dwTimeout, CDevice::DEFAULT_TIMEOUT);
}

TEST_F(DeviceTest, LogLinesOfTransfers)
{
    const std::u16string selector = u"DeviceIoControl Params: CC=0x8000201C, InBuff=0x";
    const std::u16string wait = u"WaitOverlappedResult Params: Timeout = ";
    struct Case {
        const char *what;
        std::function<void()> run;
        std::vector<Line> lines;
    };
    Bytes buffer(16);
    DWORD returned = 0;
    const HANDLE handle = device_.m_hDevice.get();
    const Case cases[] = {
        {"pended read",
         [&] {
             fake_->script(FakeOp::BulkIn, FakeStep::pend(kBytes));
             Releaser releaser(fake_, FakeOp::BulkIn);
             device_.Read(buffer.data(), 16, FALSE);
         },
         {
             {LOG_ENTRY_INFO, false, u"Device Read Entered."},
             {LOG_ENTRY_INFO, true,
              u"Device Read Params: Bufffer = 0x" + hex(buffer.data()) + u", Size = 16"},
             {LOG_ENTRY_INFO, false, u"WaitOverlappedResult Entered."},
             {LOG_ENTRY_INFO, true, wait + u"10000 ms, dwBytesXfer Pointer = 0x", true},
             {LOG_ENTRY_INFO, false, u"WaitObject result 0x00000000"},
             {LOG_ENTRY_INFO, false, u"WaitOverlappedResult Exit [TRUE]"},
             {LOG_ENTRY_INFO, false, u"Device Read Exit. Bytes Read 4"},
         }},
        {"write at once",
         [&] {
             fake_->script(FakeOp::BulkOut, FakeStep::complete());
             device_.Write(kBytes.data(), 3, FALSE);
         },
         {
             {LOG_ENTRY_INFO, false, u"Device Write Entered."},
             {LOG_ENTRY_INFO, true,
              u"Device Write Params: Buffer = 0x" + hex(kBytes.data()) + u", Size = 3"},
             {LOG_ENTRY_INFO, false, u"Device Write Exit. Bytes Written 3"},
         }},
        {"stalled read, reset and repeated",
         [&] {
             fake_->script(FakeOp::BulkIn, FakeStep::fail(ERROR_GEN_FAILURE));
             fake_->script(FakeOp::BulkIn, FakeStep::complete(kBytes));
             fake_->script(FakeOp::ResetPipe, FakeStep::complete());
             device_.Read(buffer.data(), 16, TRUE);
         },
         {
             {LOG_ENTRY_INFO, false, u"Device Read Entered."},
             {LOG_ENTRY_INFO, true, u"Device Read Params: Bufffer = 0x", true},
             {LOG_ENTRY_ERROR, false, u"Device Read failed, GetLastError = 0x0000001F"},
             {LOG_ENTRY_ERROR, false, u"IoErrorOccurred Entered"},
             {LOG_ENTRY_ERROR, true, u"Params: Error = 0x0000001F, Retry = 0, Direction = Read"},
             {LOG_ENTRY_ERROR, false, u"IoErrorOccurred Exit [FALSE]"},
             {LOG_ENTRY_INFO, false, u"Try something here"},
             {LOG_ENTRY_INFO, false, u"Executing Reset on Pipe 1"},
             {LOG_ENTRY_INFO, false, u"DeviceIoControl Entered."},
             {LOG_ENTRY_INFO, true, selector, true},
             {LOG_ENTRY_INFO, false, u"DeviceIoControl Exit. Bytes Returned 0"},
             {LOG_ENTRY_INFO, false, u"Device Read Exit. Bytes Read 4"},
         }},
        {"timed-out vendor request",
         [&] {
             device_.m_dwTimeout = kShortTimeout;
             fake_->script(FakeOp::Control, FakeStep::never());
             device_.DeviceIoControl(IOCTL_SEND_USB_REQUEST, &vendorRequest, 24, buffer.data(), 12,
                                     &returned, TRUE);
         },
         {
             {LOG_ENTRY_INFO, false, u"DeviceIoControl Entered."},
             {LOG_ENTRY_INFO, true,
              u"DeviceIoControl Params: CC=0x80002024, InBuff=0x" + hex(&vendorRequest)
                  + u", Size=24, OutBuff=0x" + hex(buffer.data())
                  + u", Size=12, ptrBytesReturned 0x" + hex(&returned)},
             {LOG_ENTRY_INFO, false, u"WaitOverlappedResult Entered."},
             {LOG_ENTRY_INFO, true, wait + u"20 ms, dwBytesXfer Pointer = 0x", true},
             {LOG_ENTRY_INFO, false, u"WaitObject result 0x00000102"},
             {LOG_ENTRY_INFO, false, u"WaitOverlappedResult Exit [FALSE]"},
             {LOG_ENTRY_ERROR, false, u"DeviceIoControl failed, GetLastError = 0x00000102"},
             {LOG_ENTRY_ERROR, false, u"IoErrorOccurred Entered"},
             {LOG_ENTRY_ERROR, true, u"Params: Error = 0x00000102, Retry = 0, Direction = Read"},
             {LOG_ENTRY_ERROR, false, u"IoErrorOccurred Exit [FALSE]"},
             {LOG_ENTRY_INFO, false, u"DeviceIoControl Exit. Bytes Returned 0"},
         }},
        {"lost write, recovered",
         [&] {
             fake_->script(FakeOp::BulkOut, FakeStep::fail(ERROR_DEVICE_NOT_CONNECTED));
             fake_->script(FakeOp::BulkOut, FakeStep::complete());
             device_.Write(kBytes.data(), 4, TRUE);
         },
         {
             {LOG_ENTRY_INFO, false, u"Device Write Entered."},
             {LOG_ENTRY_INFO, true, u"Device Write Params: Buffer = 0x", true},
             {LOG_ENTRY_ERROR, false, u"Device Write failed, GetLastError = 0x0000048F"},
             {LOG_ENTRY_ERROR, false, u"IoErrorOccurred Entered"},
             {LOG_ENTRY_ERROR, true, u"Params: Error = 0x0000048F, Retry = 0, Direction = Write"},
             {LOG_ENTRY_WARNING, false, u"Attempting recovery from possible device disconnection"},
             {LOG_ENTRY_INFO, false, u"Close Device called"},
             {LOG_ENTRY_INFO, false, u"Closing Device Handle 0x" + hex(handle)},
             {LOG_ENTRY_INFO, false, u"Device Open Entered"},
             {LOG_ENTRY_INFO, false, u"Device Open Exit Handle 0x", true},
             {LOG_ENTRY_WARNING, false, u"Recovered from device disconnection"},
             {LOG_ENTRY_ERROR, false, u"IoErrorOccurred Exit [TRUE]"},
             {LOG_ENTRY_INFO, false, u"Device Write Exit. Bytes Written 4"},
         }},
        {"failed reopen",
         [&] {
             fake_->script(FakeOp::BulkIn, FakeStep::fail(ERROR_ACCESS_DENIED));
             fake_->failNextOpen(ERROR_FILE_NOT_FOUND);
             device_.Read(buffer.data(), 16, TRUE);
         },
         {
             {LOG_ENTRY_INFO, false, u"Device Read Entered."},
             {LOG_ENTRY_INFO, true, u"Device Read Params: Bufffer = 0x", true},
             {LOG_ENTRY_ERROR, false, u"Device Read failed, GetLastError = 0x00000005"},
             {LOG_ENTRY_ERROR, false, u"IoErrorOccurred Entered"},
             {LOG_ENTRY_ERROR, true, u"Params: Error = 0x00000005, Retry = 0, Direction = Read"},
             {LOG_ENTRY_WARNING, false, u"Attempting recovery from possible device disconnection"},
             {LOG_ENTRY_INFO, false, u"Close Device called"},
             {LOG_ENTRY_INFO, false, u"Closing Device Handle 0x", true},
             {LOG_ENTRY_INFO, false, u"Device Open Entered"},
             {LOG_ENTRY_ERROR, false,
              u"Device Open failed.\nDevice " + path_ + u".\nGetLastError = 0x00000002"},
             {LOG_ENTRY_INFO, false, u"Device Open Exit Handle 0xFFFFFFFFFFFFFFFF"},
             {LOG_ENTRY_ERROR, false, u"Failed to recover from device disconnection"},
             {LOG_ENTRY_ERROR, false, u"IoErrorOccurred Exit [FALSE]"},
             {LOG_ENTRY_INFO, false, u"Device Read Exit. Bytes Read 0"},
         }},
        {"close of a closed device",
         [&] { device_.Close(); },
         {
             {LOG_ENTRY_INFO, false, u"Close Device called"},
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sink_->clear();
        c.run();
        expectLines(c.lines);
    }
}

} // namespace
