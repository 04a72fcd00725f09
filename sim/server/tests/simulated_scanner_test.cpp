/*
 * The socket server and the scanner's plugging, with a small echo device of the test's own
 * behind them and the real device files in front: transfers of every kind, two device files
 * on one device, a device that goes away and comes back, the end of the scanner (each on the
 * socket and in process), a world deeper than a socket address, the device key values.
 */
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/unix_socket.h"
#include "platform/base/winerror.h"
#include "platform/device/device_list.h"
#include "platform/device/fileapi.h"
#include "platform/device/usb_socket_protocol.h"
#include "platform/device/usb_socket_ring.h"
#include "platform/device/usbscan.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

#include "sim/server/simulated_scanner.h"
#include "sim/server/tests/raw_connection.h"
#include "sim/usb/usb_function.h"
#include "tests/support/deep_world.h"

namespace {

using platform::device::DeviceEntry;

/* Role: an echo device. Bulk-in answers what bulk-out sent (pending while there is
 * nothing), interrupt-in pends until event(), a control-in request answers its own setup
 * bytes, control-out and pipe resets are recorded. goAway() and comeBack() play the cable.
 * Thread-safe: mutex_ guards the state; done() always runs without it. */
class EchoDevice : public sim::UsbFunction
{
public:
    // Refuses while away_ with ERROR_FILE_NOT_FOUND, so an open made between goAway() and
    // comeBack() finds nothing. Otherwise it hands out ids from 1 upward that are never reused,
    // and counts the connection in connected_ for waitConnected().
    uint32_t connect(uint64_t &connection) override
    {
        std::lock_guard lock(mutex_);
        if (away_)
            return ERROR_FILE_NOT_FOUND;
        connection = nextConnection_++;
        ++connected_;
        return 0;
    }

    // Takes this connection's pending transfers out first, since take() locks on its own, then
    // lowers the count and wakes waitConnected(). The taken transfers are completed as aborted
    // only after mutex_ is released, so a done() that calls back into the device does not find it
    // held.
    void disconnect(uint64_t connection) override
    {
        std::vector<Pending> ended
            = take([&](const Pending &p) { return p.connection == connection; });
        {
            std::lock_guard lock(mutex_);
            --connected_;
            changed_.notify_all();
        }
        for (Pending &p : ended)
            p.done(ERROR_OPERATION_ABORTED, 0, {});
    }

    // Checks the hold first, then away_, then dispatches on the transfer type. Every branch
    // releases mutex_ before calling done().
    void submit(uint64_t connection, uint64_t transferId, sim::TransferRequest request,
                sim::TransferDone done) override
    {
        std::unique_lock lock(mutex_);
        // Counts the held submit and wakes waitHeld(). It then blocks this caller's thread for up
        // to 30 s until release(). wait_for drops mutex_ while blocked, so the test thread can
        // still use the device, and later submits queue behind the same hold.
        if (held_) {
            ++heldSubmits_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_; });
        }
        // Checked after the hold, so a submit held across goAway() still fails with
        // ERROR_DEVICE_NOT_CONNECTED instead of reaching a gone device.
        if (away_) {
            lock.unlock();
            done(ERROR_DEVICE_NOT_CONNECTED, 0, {});
            return;
        }
        switch (request.type) {
        // Bulk-out completes at once with its full size and appends to queued_, which all
        // connections share. serveReads() then hands the bytes to any bulk-in already waiting,
        // possibly one from another device file.
        case sim::TransferType::BulkOut: {
            const uint32_t size = static_cast<uint32_t>(request.out.size());
            queued_.insert(queued_.end(), request.out.begin(), request.out.end());
            lock.unlock();
            done(0, size, {});
            serveReads();
            return;
        }
        // Both kinds pend with their room. serveReads() answers a bulk-in at once if bytes are
        // queued and also wakes waitPending(), since push_back itself notifies nobody.
        // Interrupt-in waits for event().
        case sim::TransferType::BulkIn:
        case sim::TransferType::InterruptIn:
            pending_.push_back(
                {connection, transferId, request.type, request.inLength, std::move(done)});
            lock.unlock();
            serveReads();
            return;
        // Every control request is recorded for controls(). Bit 0x80 of bmRequestType marks
        // device-to-host. Such a request is answered with its own setup bytes, 16-bit fields low
        // byte first: type 0xC0, request 7, wValue 0x0A0B gives {0xC0, 7, 0x0B, 0x0A, ...}.
        case sim::TransferType::Control: {
            controls_.push_back(request);
            lock.unlock();
            if (request.bmRequestType & 0x80) {
                const uint8_t setup[] = {request.bmRequestType,
                                         request.bRequest,
                                         static_cast<uint8_t>(request.wValue),
                                         static_cast<uint8_t>(request.wValue >> 8),
                                         static_cast<uint8_t>(request.wIndex),
                                         static_cast<uint8_t>(request.wIndex >> 8)};
                // The echo is six bytes at most, cut to the caller's inLength, so a 4-byte request
                // gets {0xC0, 7, 0x0B, 0x0A}.
                const uint32_t n = std::min<uint32_t>(request.inLength, sizeof(setup));
                done(0, n, std::span<const uint8_t>(setup, n));
            } else {
                done(0, static_cast<uint32_t>(request.out.size()), {});
            }
            return;
        }
        // Pipe resets are only recorded for resets() and complete at once with zero bytes.
        case sim::TransferType::ResetPipe:
            resets_.push_back(request.pipe);
            lock.unlock();
            done(0, 0, {});
            return;
        }
    }

    // Ends only the matching transfer that still pends. One already completed is no longer in
    // pending_, so cancelling it does nothing.
    void cancel(uint64_t connection, uint64_t transferId) override
    {
        for (Pending &p : take([&](const Pending &item) {
                 return item.connection == connection && item.transfer == transferId;
             }))
            p.done(ERROR_OPERATION_ABORTED, 0, {});
    }

    // Set under mutex_. goAway() and comeBack() copy it under the lock and call the copy outside
    // it.
    void setPresenceListener(std::function<void(bool present)> listener) override
    {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

    /* Completes the oldest pending interrupt-in with the bytes. */
    void event(std::vector<uint8_t> bytes)
    {
        // take() with most = 1 picks the first match in pending_, which is in submit order, so the
        // oldest interrupt-in is answered. With none pending the bytes are dropped. A 16-byte room
        // and 7 bytes completes with 7.
        std::vector<Pending> first
            = take([](const Pending &p) { return p.type == sim::TransferType::InterruptIn; }, 1);
        for (Pending &p : first) {
            const uint32_t n = std::min<uint32_t>(p.room, static_cast<uint32_t>(bytes.size()));
            p.done(0, n, std::span<const uint8_t>(bytes.data(), n));
        }
    }

    // Ends every pending transfer with ERROR_DEVICE_NOT_CONNECTED, outside the lock, then reports
    // absence. listener(false) needs a listener set through setPresenceListener(): calling an
    // empty std::function throws std::bad_function_call.
    void goAway()
    {
        std::vector<Pending> all = take([](const Pending &) { return true; });
        std::function<void(bool)> listener;
        {
            std::lock_guard lock(mutex_);
            away_ = true;
            // Unread bytes are dropped, so after comeBack() a read sees only what was written
            // since.
            queued_.clear();
            listener = listener_;
        }
        for (Pending &p : all)
            p.done(ERROR_DEVICE_NOT_CONNECTED, 0, {});
        listener(false);
    }

    // Clears away_ so connect() and submit() work again, then reports presence. queued_ stays
    // empty from goAway().
    void comeBack()
    {
        std::function<void(bool)> listener;
        {
            std::lock_guard lock(mutex_);
            away_ = false;
            listener = listener_;
        }
        listener(true);
    }

    /* Holds the next submit, and the transport's thread that makes it, until release(). */
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // heldSubmits_ is never reset, so once a submit has been held this keeps answering true.
    bool waitHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return heldSubmits_ > 0; });
    }
    // Wakes every held submit. Each rechecks held_, then away_, before going on.
    void release()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

    /* Waits until this many transfers pend. */
    bool waitPending(size_t count)
    {
        // Waits for an exact count, so tests can also wait for zero after a disconnect or cancel.
        // take() and serveReads() notify on every change.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return pending_.size() == count; });
    }

    // Exact count as well. Only disconnect() notifies on it, so it is suited to waiting for
    // connections to end.
    bool waitConnected(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return connected_ == count; });
    }
    // Returns a copy, so the caller reads it without holding mutex_ while transfers go on.
    std::vector<sim::TransferRequest> controls()
    {
        std::lock_guard lock(mutex_);
        return controls_;
    }
    std::vector<uint32_t> resets()
    {
        std::lock_guard lock(mutex_);
        return resets_;
    }

private:
    // A bulk-in or interrupt-in waiting for data. room is the length the answer is cut to, and
    // done is the completion still owed.
    struct Pending {
        uint64_t connection;
        uint64_t transfer;
        sim::TransferType type;
        uint32_t room;
        sim::TransferDone done;
    };

    // Removes up to `most` matching transfers in submit order under mutex_ and wakes waiters. It
    // returns them so the caller completes them without the lock.
    template<typename Match> std::vector<Pending> take(Match match, size_t most = SIZE_MAX)
    {
        std::lock_guard lock(mutex_);
        std::vector<Pending> taken;
        for (auto it = pending_.begin(); it != pending_.end() && taken.size() < most;) {
            if (match(*it)) {
                taken.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        changed_.notify_all();
        return taken;
    }

    /* Answers the oldest pending bulk-in from the queued bytes, while there are some. */
    void serveReads()
    {
        // One bulk-in per pass, oldest first, with the lock dropped before done(). It stops when
        // no bytes or no bulk-in remain. An 8-byte read with 5 bytes queued completes with 5 and
        // empties queued_; the next pass returns. Surplus bytes wait for the next bulk-in.
        for (;;) {
            std::unique_lock lock(mutex_);
            // Notified on each pass, including the one that returns at once, so waitPending() sees
            // a push just made by submit().
            changed_.notify_all();
            const auto it = std::find_if(pending_.begin(), pending_.end(), [](const Pending &p) {
                return p.type == sim::TransferType::BulkIn;
            });
            if (queued_.empty() || it == pending_.end())
                return;
            Pending read = std::move(*it);
            pending_.erase(it);
            const size_t n = std::min<size_t>(read.room, queued_.size());
            std::vector<uint8_t> bytes(queued_.begin(), queued_.begin() + n);
            queued_.erase(queued_.begin(), queued_.begin() + n);
            lock.unlock();
            read.done(0, static_cast<uint32_t>(n), bytes);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // Bytes written and not yet read, shared by every connection of the device.
    std::deque<uint8_t> queued_;
    // Transfers waiting for data, in submit order; take() and serveReads() rely on this order for
    // oldest-first.
    std::deque<Pending> pending_;
    std::vector<sim::TransferRequest> controls_;
    std::vector<uint32_t> resets_;
    std::function<void(bool)> listener_;
    uint64_t nextConnection_ = 1;
    // Open connections: raised by connect(), lowered by disconnect().
    int connected_ = 0;
    bool away_ = false;
    // While set, each submit blocks in submit() until release().
    bool held_ = false;
    int heldSubmits_ = 0;
};

// A manual-reset event, initially unsignaled, so a completed transfer stays visible both to
// signaled() and to finish().
struct Overlapped {
    Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(ov.hEvent); }
    // Polls with a zero timeout: true only if the transfer has already ended.
    bool signaled() const { return WaitForSingleObject(ov.hEvent, 0) == WAIT_OBJECT_0; }
    OVERLAPPED ov {};
};

// Overlapped by default; flags 0 opens a synchronous handle, which the large transfer in
// EveryTransferKind uses.
HANDLE openDevice(const std::u16string &path, DWORD flags = FILE_FLAG_OVERLAPPED)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

/* Waits for the transfer's end; answers its error and stores its bytes. */
DWORD finish(HANDLE handle, Overlapped &o, DWORD &bytes)
{
    // Waits up to 30 s on the event, then collects the result with wait = TRUE. It returns 0 on
    // success and the last error otherwise.
    EXPECT_EQ(WaitForSingleObject(o.ov.hEvent, 30000), WAIT_OBJECT_0);
    return GetOverlappedResult(handle, &o.ov, &bytes, TRUE) ? 0 : GetLastError();
}

// Reads a REG_SZ value of up to 512 char16_t from the entry's driver key. Any failure gives
// "<missing>", so an absent value shows as that text in the failed EXPECT.
std::u16string keyValue(const DeviceEntry &entry, const char16_t *name)
{
    char16_t text[512] = {};
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, platform::device::driverKeyPath(entry).c_str(), name,
                     RRF_RT_REG_SZ, nullptr, text, &size)
        != ERROR_SUCCESS)
        return u"<missing>";
    return text;
}

// Creates the key if absent. The byte size counts the terminator at two bytes a character:
// "Renamed" has 7 characters and gives 16 bytes.
void setKeyValue(const std::u16string &key, const char16_t *name, const std::u16string &value)
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

// Parent of the numbered driver keys the key tests write to, such as kClassKey + \0000.
const std::u16string kClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// True when a device with this instance id is among the present devices.
bool listed(const std::string &instance)
{
    for (const DeviceEntry &entry : platform::device::presentDevices()) {
        if (entry.instance == instance)
            return true;
    }
    return false;
}

// Each test gets a plugged scanner named "1" and one overlapped handle to it. TearDown closes the
// handle unless the test closed it and set it to INVALID_HANDLE_VALUE.
class ScannerFiles : public ::testing::Test
{
protected:
    // Serves on the socket unless EitherServing passes its parameter.
    explicit ScannerFiles(sim::Serving serving = sim::Serving::Socket)
        : scanner_(device_, "1", serving)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(scanner_.plug());
        handle_ = openDevice(scanner_.interfacePath());
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(handle_));
        }
    }

    // Declared before scanner_, so the device is built first and destroyed after the scanner that
    // uses it.
    EchoDevice device_;
    sim::SimulatedScanner scanner_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

/* What holds on the socket and in process alike. */
class EitherServing : public ScannerFiles, public ::testing::WithParamInterface<sim::Serving>
{
protected:
    // GetParam() is ready in the constructor, so the base is built with the serving under test.
    EitherServing() : ScannerFiles(GetParam()) { }
};

// Runs every EitherServing test once per serving, named OnTheSocket and InProcess.
INSTANTIATE_TEST_SUITE_P(Served, EitherServing,
                         ::testing::Values(sim::Serving::Socket, sim::Serving::InProcess),
                         [](const auto &instance) {
                             return instance.param == sim::Serving::Socket ? "OnTheSocket"
                                                                           : "InProcess";
                         });

TEST_F(ScannerFiles, PluggedAsTheScanner)
{
    // The interface path and DeviceInstanceID are both built from the instance "SIM&" plus the
    // scanner's name.
    const DeviceEntry entry = scanner_.entry();
    EXPECT_EQ(scanner_.interfacePath(),
              u"\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
    ASSERT_TRUE(listed("SIM&1"));
    // Only this scanner is plugged, so it is the first present device, and its endpoint is the
    // socket path.
    EXPECT_EQ(platform::device::presentDevices()[0].endpoint, scanner_.socketPath().string());
    EXPECT_EQ(scanner_.socketPath().filename(), "1.sock");
    // The socket is named "<name>.sock" and may be read and written only by its owner.
    EXPECT_EQ(std::filesystem::status(scanner_.socketPath()).permissions()
                  & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(entry.driverIndex, 0u);
    EXPECT_EQ(keyValue(entry, u"SymbolicName"), scanner_.interfacePath());
    EXPECT_EQ(keyValue(entry, u"FriendlyName"), u"Damsur Orbit Scanner");
    EXPECT_EQ(keyValue(entry, u"DeviceInstanceID"), u"USB\\VID_F1A5&PID_0D5E\\SIM&1");
    EXPECT_EQ(keyValue(entry, u"Vendor"), u"Damsur");
    EXPECT_EQ(keyValue(entry, u"HAL_MODEL"), u"PQMT");

    /* A second server on the same name is refused; the first keeps serving. */
    EchoDevice other;
    {
        // A second scanner with the same name must fail to plug. The checks after its scope show
        // that destroying it leaves the first listed and openable.
        sim::SimulatedScanner twin(other, "1");
        EXPECT_FALSE(twin.plug());
    }
    EXPECT_TRUE(listed("SIM&1"));
    HANDLE again = openDevice(scanner_.interfacePath());
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

TEST_P(EitherServing, EveryTransferKind)
{
    DWORD bytes = 0;
    std::vector<uint8_t> in(8, 0);
    Overlapped read;
    // The read is issued before any write. waitPending(1) shows it reached the device, and it must
    // stay unsignaled until bytes come.
    EXPECT_FALSE(ReadFile(handle_, in.data(), 8, nullptr, &read.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(device_.waitPending(1));
    EXPECT_FALSE(read.signaled());
    const std::vector<uint8_t> out = {1, 2, 3, 4, 5};
    Overlapped write;
    // 5 bytes written complete the 8-byte read with 5, since the device answers with what is
    // queued.
    WriteFile(handle_, out.data(), 5, nullptr, &write.ov);
    EXPECT_EQ(finish(handle_, write, bytes), 0u);
    EXPECT_EQ(bytes, 5u);
    EXPECT_EQ(finish(handle_, read, bytes), 0u);
    EXPECT_EQ(bytes, 5u);
    EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 5), out);

    std::vector<uint8_t> command(12, 0x1B);
    // Fields in order: value 0x0102, length 12, data, index 0x0304, request 4, request type 0x40,
    // direction 0 (out). The device must see exactly these.
    IO_BLOCK_EX outBlock {0x0102, 12, command.data(), 0x0304, 4, 0x40, 0};
    Overlapped controlOut;
    DeviceIoControl(handle_, IOCTL_SEND_USB_REQUEST, &outBlock, sizeof(outBlock), nullptr, 0,
                    nullptr, &controlOut.ov);
    EXPECT_EQ(finish(handle_, controlOut, bytes), 0u);
    EXPECT_EQ(bytes, 12u);
    ASSERT_EQ(device_.controls().size(), 1u);
    const sim::TransferRequest seen = device_.controls()[0];
    EXPECT_EQ(seen.bmRequestType, 0x40);
    EXPECT_EQ(seen.bRequest, 4);
    EXPECT_EQ(seen.wValue, 0x0102);
    EXPECT_EQ(seen.wIndex, 0x0304);
    EXPECT_EQ(seen.out, command);

    std::vector<uint8_t> answer(4, 0);
    // Direction 1 is in, and the device sees request type 0xC0 although the block says 0x40, so
    // the in bit is added from the direction. The echo is cut to the 4-byte buffer.
    IO_BLOCK_EX inBlock {0x0A0B, 4, answer.data(), 0, 7, 0x40, 1};
    Overlapped controlIn;
    DeviceIoControl(handle_, IOCTL_SEND_USB_REQUEST, &inBlock, sizeof(inBlock), nullptr, 0, nullptr,
                    &controlIn.ov);
    EXPECT_EQ(finish(handle_, controlIn, bytes), 0u);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(answer, (std::vector<uint8_t> {0xC0, 7, 0x0B, 0x0A}));

    // The device sees this pipe as sim::kReadDataPipe.
    DWORD pipe = READ_DATA_PIPE;
    Overlapped reset;
    DeviceIoControl(handle_, IOCTL_RESET_PIPE, &pipe, sizeof(pipe), nullptr, 0, nullptr, &reset.ov);
    EXPECT_EQ(finish(handle_, reset, bytes), 0u);
    EXPECT_EQ(device_.resets(), std::vector<uint32_t> {sim::kReadDataPipe});

    std::vector<uint8_t> event(16, 0);
    Overlapped wait;
    // An event wait becomes an interrupt-in. The device answers 7 bytes into the 16-byte buffer,
    // and the last of them, 3, lands at index 6.
    DeviceIoControl(handle_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event.data(), 16, nullptr,
                    &wait.ov);
    ASSERT_TRUE(device_.waitPending(1));
    device_.event({0x81, 0, 0, 0, 0, 0, 3});
    EXPECT_EQ(finish(handle_, wait, bytes), 0u);
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(event[6], 3);

    /* An answer far above one socket message, on a synchronous handle. */
    HANDLE sync = openDevice(scanner_.interfacePath(), 0);
    ASSERT_NE(sync, INVALID_HANDLE_VALUE);
    // 9 MiB plus 5 bytes. The pattern i ^ (i >> 12) changes with each 4 KiB block, so a block
    // moved or repeated fails the compare.
    std::vector<uint8_t> big((size_t(9) << 20) + 5);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i ^ (i >> 12));
    EXPECT_TRUE(WriteFile(sync, big.data(), static_cast<DWORD>(big.size()), &bytes, nullptr));
    EXPECT_EQ(bytes, big.size());
    // The buffer is one byte larger than what was written, so the read must end at exactly what
    // the device held.
    std::vector<uint8_t> back(big.size() + 1, 0);
    EXPECT_TRUE(ReadFile(sync, back.data(), static_cast<DWORD>(back.size()), &bytes, nullptr));
    EXPECT_EQ(bytes, big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), back.begin()));
    EXPECT_TRUE(CloseHandle(sync));
}

/* Requests that find the mailbox full while the server's reader is held up wait for room and
 * then go in the order they were made; none is lost or doubled. The mailbox fills with event
 * waits, which nothing completes, so the writes behind them go on only because the server
 * says that it has read. */
TEST_F(ScannerFiles, RequestsWaitForRoomInTheMailboxAndKeepTheirOrder)
{
    namespace usbsock = platform::device::usbsock;
    // The held submit stops the thread that makes it, so everything issued after the first wait
    // piles up unread.
    device_.hold();
    // One more than fits: mailbox bytes divided by a header-only record, plus 8, so the waits
    // alone overfill the mailbox.
    constexpr size_t kWaits = usbsock::kBoxBytes / usbsock::boxRecordSize(0) + 8;
    std::vector<Overlapped> waits(kWaits);
    std::vector<uint8_t> event(16);
    for (size_t i = 0; i < kWaits; ++i) {
        DeviceIoControl(handle_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event.data(), 16, nullptr,
                        &waits[i].ov);
        // Only once the first submit is held is the reader surely stuck, so the rest must find the
        // mailbox filling.
        if (i == 0) {
            ASSERT_TRUE(device_.waitHeld());
        }
    }
    constexpr size_t kWrites = 24;
    constexpr DWORD kChunk = 4096;
    std::vector<std::vector<uint8_t>> chunks(kWrites, std::vector<uint8_t>(kChunk));
    std::vector<Overlapped> writes(kWrites);
    for (size_t i = 0; i < kWrites; ++i) {
        for (DWORD b = 0; b < kChunk; ++b)
            chunks[i][b] = static_cast<uint8_t>(i * 31 + b);
        WriteFile(handle_, chunks[i].data(), kChunk, nullptr, &writes[i].ov);
    }
    // With the hold lifted, the waits pend in the device, and the writes go in as the server frees
    // room.
    device_.release();
    DWORD bytes = 0;
    for (Overlapped &write : writes) {
        EXPECT_EQ(finish(handle_, write, bytes), 0u);
        EXPECT_EQ(bytes, kChunk);
    }
    std::vector<uint8_t> expected;
    for (const auto &chunk : chunks)
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    std::vector<uint8_t> back(expected.size());
    Overlapped read;
    // A single read with room for all 96 KiB gets every queued byte in one completion, in write
    // order.
    ReadFile(handle_, back.data(), static_cast<DWORD>(back.size()), nullptr, &read.ov);
    EXPECT_EQ(finish(handle_, read, bytes), 0u);
    EXPECT_EQ(bytes, expected.size());
    EXPECT_TRUE(back == expected);
    // The event waits never complete on their own, so cancelling ends each with
    // ERROR_OPERATION_ABORTED.
    EXPECT_TRUE(CancelIo(handle_));
    for (Overlapped &wait : waits)
        EXPECT_EQ(finish(handle_, wait, bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

/* Two device files share the device: what one writes, the other reads; closing one with a
 * transfer in flight cancels it and disconnects only that file. */
TEST_P(EitherServing, TwoDeviceFilesOnOneDevice)
{
    // A second open makes a second connection to the same device, so the count becomes 2.
    HANDLE second = openDevice(scanner_.interfacePath());
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(device_.waitConnected(2));

    std::vector<uint8_t> buffer(4, 0), event(16, 0);
    Overlapped read, wait;
    EXPECT_FALSE(ReadFile(second, buffer.data(), 4, nullptr, &read.ov));
    EXPECT_FALSE(DeviceIoControl(handle_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, event.data(), 16,
                                 nullptr, &wait.ov));
    // Both the read on the second file and the event wait on the first now pend.
    ASSERT_TRUE(device_.waitPending(2));
    const uint8_t ping[] = {0x50, 0x49};
    DWORD bytes = 0;
    Overlapped write;
    // The bytes written through the first handle go into the shared queue and answer the second
    // file's read.
    WriteFile(handle_, ping, 2, nullptr, &write.ov);
    EXPECT_EQ(finish(handle_, write, bytes), 0u);
    EXPECT_EQ(finish(second, read, bytes), 0u);
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(buffer[1], 0x49);

    // Closing the first handle must cancel its pending wait and end only its connection; the
    // second goes on working.
    EXPECT_TRUE(CloseHandle(handle_));
    handle_ = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(wait.signaled());
    EXPECT_EQ(wait.ov.Internal, STATUS_CANCELLED);
    EXPECT_TRUE(device_.waitConnected(1));
    std::vector<uint8_t> still(1, 0);
    Overlapped readAgain;
    EXPECT_FALSE(ReadFile(second, still.data(), 1, nullptr, &readAgain.ov));
    ASSERT_TRUE(device_.waitPending(1));
    EXPECT_TRUE(CancelIo(second));
    EXPECT_EQ(finish(second, readAgain, bytes), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_TRUE(CloseHandle(second));
}

/* A client that breaks the format is disconnected, and the device forgets it. */
TEST_F(ScannerFiles, MalformedClientsAreDisconnected)
{
    using platform::device::usbsock::MessageHeader;
    using platform::device::usbsock::MessageKind;
    namespace usbsock = platform::device::usbsock;
    // openFirst sends a valid Open before the bad message. dataSize bytes of 0xAA follow the
    // header.
    struct Case {
        const char *what;
        bool openFirst;
        MessageKind kind;
        uint32_t length;
        uint32_t dataSize;
    };
    const Case cases[] = {
        {"transfer before open", false, MessageKind::BulkIn, 4, 0},
        {"second open", true, MessageKind::Open, 0, 0},
        {"bulk-out shorter than its length", true, MessageKind::BulkOut, 8, 4},
        {"bulk-in with data", true, MessageKind::BulkIn, 4, 4},
        {"server message", true, MessageKind::Completion, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh raw connection per case, closed at the end of each iteration.
        const platform::UniqueFd fd
            = platform::connectUnixSocket(scanner_.socketPath(), SOCK_SEQPACKET);
        ASSERT_TRUE(fd.isValid());
        const timeval patience {30, 0}; /* a server that keeps the connection fails, not hangs */
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
        MessageHeader header;
        if (c.openFirst) {
            header.kind = MessageKind::Open;
            ASSERT_TRUE(usbsock::sendParts(fd.get(), header, nullptr, 0));
            ASSERT_EQ(usbsock::receiveParts(fd.get(), header, nullptr, 0), 0);
            EXPECT_EQ(header.kind, MessageKind::OpenResult);
            EXPECT_EQ(header.error, 0u);
            // Two, because the fixture's handle holds the other connection.
            EXPECT_TRUE(device_.waitConnected(2));
        }
        const std::vector<uint8_t> data(c.dataSize, 0xAA);
        // Cleared so that only kind, id and length describe the bad message; the data go as a
        // train in 1024-byte pieces.
        header = {};
        header.kind = c.kind;
        header.id = 1;
        header.length = c.length;
        usbsock::sendTrain(fd.get(), header, data.data(), c.dataSize, 1024);
        /* The server hangs up: the next receive sees the end, not an answer. */
        EXPECT_EQ(usbsock::receiveParts(fd.get(), header, nullptr, 0), -1);
        // Back to the fixture's single connection, and nothing the bad client sent is left
        // pending.
        EXPECT_TRUE(device_.waitConnected(1));
        EXPECT_TRUE(device_.waitPending(0));
    }
}

/* The open passes a ring; a large answer goes through it while the client has consumed
 * enough of it, and as a train once it has not, so the server never waits for the client's
 * ring. Every completion rings the doorbell. */
TEST_F(ScannerFiles, AnswersGoThroughTheRingWhileItHasRoom)
{
    namespace usbsock = platform::device::usbsock;
    using usbsock::MessageHeader;
    using usbsock::MessageKind;
    const sim::test::RawConnection connection(scanner_.socketPath());
    const platform::UniqueFd &fd = connection.fd;
    const usbsock::RingMapping &ring = connection.ring;
    ASSERT_TRUE(ring);
    MessageHeader header;

    // 900 KiB per answer. As the expectations below show, two answers fit in the ring and a third
    // does not until consumption is reported.
    constexpr uint32_t kSize = 900 << 10;
    // position mirrors where the server places the next ring answer, advanced with the same
    // ringPlace() the server is expected to use.
    uint64_t id = 0, answers = 0, position = 0;
    std::vector<uint8_t> room(usbsock::kInlineMax);
    /* Echoes kSize bytes; answers whether the answer came in the ring (checked where it
     * should be) or as a train, byte-exact either way. */
    const auto echo = [&](uint8_t seed) {
        std::vector<uint8_t> sent(kSize);
        for (uint32_t i = 0; i < kSize; ++i)
            sent[i] = static_cast<uint8_t>(i * 13 + seed);
        MessageHeader request;
        request.kind = MessageKind::BulkOut;
        request.id = ++id;
        request.length = kSize;
        // The bulk-out goes as a train of 64 KiB pieces, and its completion carries no data.
        EXPECT_TRUE(usbsock::sendTrain(fd.get(), request, sent.data(), kSize, 64 << 10));
        EXPECT_EQ(usbsock::receiveParts(fd.get(), header, nullptr, 0), 0);
        request = {};
        request.kind = MessageKind::BulkIn;
        request.id = ++id;
        request.length = kSize;
        EXPECT_TRUE(usbsock::sendParts(fd.get(), request, nullptr, 0));
        EXPECT_EQ(usbsock::receiveParts(fd.get(), header, room.data(), room.size()), 0);
        // Two completions per echo, each of which should ring the doorbell once.
        answers += 2;
        EXPECT_EQ(header.id, id);
        EXPECT_EQ(header.length, kSize);
        std::vector<uint8_t> got(kSize);
        const bool inRing = header.flags == usbsock::kInRing;
        if (inRing) {
            uint32_t offset = 0;
            // Returns the position after this answer and sets offset to where it must start. A
            // server that places it elsewhere fails the compare.
            position = usbsock::ringPlace(position, kSize, offset);
            EXPECT_EQ(header.offset, offset);
            std::copy_n(ring.bytes() + header.offset, kSize, got.begin());
        } else {
            bool cut = false;
            EXPECT_EQ(header.dataSize, kSize);
            EXPECT_TRUE(usbsock::receiveData(fd.get(), header, got.data(), cut));
        }
        EXPECT_TRUE(got == sent);
        return inRing;
    };
    EXPECT_TRUE(echo(1));
    EXPECT_TRUE(echo(2));
    EXPECT_FALSE(echo(3)); /* the ring is full: nothing consumed yet */
    // Reports everything read so far as consumed. Release ordering keeps the copies above from
    // being overtaken by the server reusing the space.
    ring.consumed().store(position, std::memory_order_release);
    EXPECT_TRUE(echo(4));
    /* The server rings once the completion is on its way: the last ring may follow it. */
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ring.answers().load(std::memory_order_acquire) < answers
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ring.answers().load(std::memory_order_acquire), answers);
}

/* Gone: in-flight transfers end with ERROR_DEVICE_NOT_CONNECTED, opens find nothing, the old
 * handle stays dead. Back: the same path opens again and works. */
TEST_P(EitherServing, DeviceGoesAwayAndComesBack)
{
    // Kept to show that the device comes back under the same path.
    const std::u16string path = scanner_.interfacePath();
    std::vector<uint8_t> buffer(4, 0);
    Overlapped read;
    EXPECT_FALSE(ReadFile(handle_, buffer.data(), 4, nullptr, &read.ov));
    ASSERT_TRUE(device_.waitPending(1));

    // goAway() ends the pending read and reports absence, which unplugs the scanner and removes it
    // from the list.
    device_.goAway();
    DWORD bytes = 0;
    EXPECT_EQ(finish(handle_, read, bytes), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_FALSE(scanner_.plugged());
    EXPECT_FALSE(listed("SIM&1"));
    EXPECT_EQ(openDevice(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    Overlapped later;
    // The old handle fails at once with ERROR_DEVICE_NOT_CONNECTED, without pending.
    EXPECT_FALSE(ReadFile(handle_, buffer.data(), 4, nullptr, &later.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

    // comeBack() reports presence, which plugs the scanner again under the same path.
    device_.comeBack();
    EXPECT_TRUE(scanner_.plugged());
    EXPECT_EQ(scanner_.interfacePath(), path);
    HANDLE reopened = openDevice(path);
    ASSERT_NE(reopened, INVALID_HANDLE_VALUE);
    const uint8_t byte = 0x77;
    Overlapped write, readBack;
    WriteFile(reopened, &byte, 1, nullptr, &write.ov);
    EXPECT_EQ(finish(reopened, write, bytes), 0u);
    // goAway() emptied the queue, so the read gets only the 0x77 just written.
    ReadFile(reopened, buffer.data(), 4, nullptr, &readBack.ov);
    EXPECT_EQ(finish(reopened, readBack, bytes), 0u);
    EXPECT_EQ(buffer[0], 0x77);
    EXPECT_TRUE(CloseHandle(reopened));
    Overlapped stillDead;
    // The old handle stays dead even though the device is back.
    EXPECT_FALSE(ReadFile(handle_, buffer.data(), 4, nullptr, &stillDead.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

/* Ending the scanner unplugs it, removes its socket and ends the open files' transfers. */
TEST(ScannerLife, ServesInAWorldDeeperThanASocketAddress)
{
    // A socket path longer than 107 characters does not fit sockaddr_un's 108-byte sun_path with
    // its terminator. Plugging, opening and connecting must still work with such a path.
    const scanstack::test::DeepWorld world;
    EchoDevice device;
    sim::SimulatedScanner scanner(device, "deep");
    ASSERT_TRUE(scanner.plug());
    EXPECT_GT(scanner.socketPath().native().size(), 107u);
    HANDLE handle = openDevice(scanner.interfacePath());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(device.waitConnected(1));
    EXPECT_TRUE(CloseHandle(handle));
}

TEST(ScannerLife, DestructionUnplugs)
{
    // Both servings run in one test; only socket serving has a socket file to check.
    for (const sim::Serving serving : {sim::Serving::Socket, sim::Serving::InProcess}) {
        const bool onSocket = serving == sim::Serving::Socket;
        SCOPED_TRACE(onSocket ? "on the socket" : "in process");
        EchoDevice device;
        auto scanner = std::make_unique<sim::SimulatedScanner>(device, "short-lived", serving);
        ASSERT_TRUE(scanner->plug());
        EXPECT_TRUE(listed("SIM&short-lived"));
        HANDLE handle = openDevice(scanner->interfacePath());
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        std::vector<uint8_t> buffer(4, 0);
        Overlapped read;
        EXPECT_FALSE(ReadFile(handle, buffer.data(), 4, nullptr, &read.ov));
        ASSERT_TRUE(device.waitPending(1));
        // Copied before the reset, since the scanner and its path are gone after it.
        const std::filesystem::path socket = onSocket ? scanner->socketPath() : "";

        // Destroying the scanner must remove the socket, unlist the device and end the pending
        // read as not connected. waitConnected(0) then shows the connection was closed.
        scanner.reset();
        if (onSocket) {
            EXPECT_FALSE(std::filesystem::exists(socket));
        }
        EXPECT_FALSE(listed("SIM&short-lived"));
        DWORD bytes = 0;
        EXPECT_EQ(finish(handle, read, bytes), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
        EXPECT_TRUE(CloseHandle(handle));
        EXPECT_TRUE(device.waitConnected(0));
    }
}

/* Scanners without a place share the hub on root port 1, each on the first free port, and
 * keep their port across a replug; a given place and serial number are what the entry says. */
TEST(ScannerLife, UsbPlacesAndSerialNumbers)
{
    EchoDevice one, two, three;
    sim::SimulatedScanner first(one, "a");
    sim::SimulatedScanner second(two, "b");
    sim::SimulatedScanner placed(three, "c");
    // Bus 2, ports {3, 1} reads as "2:3.1". The empty serial number is kept as given, while the
    // others default to "SIM-" plus the name.
    placed.setUsbPlace(2, {3, 1});
    placed.setSerialNumber(u"");
    ASSERT_TRUE(first.plug());
    ASSERT_TRUE(second.plug());
    ASSERT_TRUE(placed.plug());
    // Unplaced scanners take the first free port on the hub at root port 1 of bus 0: a gets 1.1, b
    // gets 1.2.
    EXPECT_EQ(platform::device::usbPlaceText(first.entry()), "0:1.1");
    EXPECT_EQ(first.entry().serialNumber, u"SIM-a");
    EXPECT_EQ(platform::device::usbPlaceText(second.entry()), "0:1.2");
    EXPECT_EQ(platform::device::usbPlaceText(placed.entry()), "2:3.1");
    EXPECT_EQ(placed.entry().serialNumber, u"");

    // Replugged in reverse order, each keeps its port, so first is still on 1.1 though plugged
    // after second.
    first.unplug();
    second.unplug();
    ASSERT_TRUE(second.plug());
    ASSERT_TRUE(first.plug());
    EXPECT_EQ(platform::device::usbPlaceText(first.entry()), "0:1.1");
    const std::vector<DeviceEntry> present = platform::device::presentDevices();
    ASSERT_EQ(present.size(), 3u);
    EXPECT_EQ(platform::device::usbPlaceText(present[1]), "0:1.2");
}

/* The key of the device is found by its SymbolicName wherever it is, else made at the first
 * free number; values already there are kept; the friendly name counts up past the names
 * other keys of the class carry. */
TEST(ScannerKeys, FoundOrMadeAndFilledWhenMissing)
{
    // Numbered keys 0000, 0001 and 0003 exist, so 0002 is the first free number. The lower-case
    // "#2" counts as taken. Properties is not a numbered key: fresh still gets #3 despite its
    // value, and kept then gets #4.
    setKeyValue(kClassKey + u"\\0000", u"FriendlyName", u"Damsur Orbit Scanner");
    setKeyValue(kClassKey + u"\\0001", u"FriendlyName", u"Other Scanner");
    setKeyValue(kClassKey + u"\\0003", u"FriendlyName", u"damsur orbit scanner #2");
    // Upper case where the scanner's own path is lower case. kept is still found at 0005, and its
    // edited HAL_MODEL survives.
    setKeyValue(kClassKey + u"\\0005", u"SymbolicName",
                u"\\\\?\\USB#VID_F1A5&PID_0D5E#SIM&kept#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
    setKeyValue(kClassKey + u"\\0005", u"HAL_MODEL", u"edited");
    setKeyValue(kClassKey + u"\\Properties", u"FriendlyName", u"Damsur Orbit Scanner #3");

    EchoDevice a, b;
    sim::SimulatedScanner fresh(a, "fresh");
    sim::SimulatedScanner kept(b, "kept");
    ASSERT_TRUE(fresh.plug());
    ASSERT_TRUE(kept.plug());

    struct Expect {
        const sim::SimulatedScanner &scanner;
        unsigned index;
        std::u16string friendlyName;
        std::u16string halModel;
    };
    const Expect expects[] = {
        {fresh, 2, u"Damsur Orbit Scanner #3", u"PQMT"},
        {kept, 5, u"Damsur Orbit Scanner #4", u"edited"},
    };
    for (const Expect &e : expects) {
        const DeviceEntry entry = e.scanner.entry();
        SCOPED_TRACE(entry.instance);
        EXPECT_EQ(entry.driverIndex, e.index);
        EXPECT_EQ(keyValue(entry, u"FriendlyName"), e.friendlyName);
        EXPECT_EQ(keyValue(entry, u"HAL_MODEL"), e.halModel);
        EXPECT_EQ(keyValue(entry, u"Vendor"), u"Damsur");
        EXPECT_EQ(keyValue(entry, u"DeviceInstanceID"),
                  u"USB\\VID_F1A5&PID_0D5E\\" + platform::toUtf16(entry.instance));
        const auto present = platform::device::presentDevices();
        const auto it = std::find_if(present.begin(), present.end(), [&](const DeviceEntry &p) {
            return p.instance == entry.instance;
        });
        ASSERT_NE(it, present.end());
        EXPECT_EQ(it->driverIndex, e.index);
    }
    /* The existing SymbolicName keeps its spelling. */
    EXPECT_EQ(keyValue(kept.entry(), u"SymbolicName").substr(0, 12), u"\\\\?\\USB#VID_");

    /* A replug keeps the key and what was edited in it. */
    setKeyValue(kClassKey + u"\\0002", u"FriendlyName", u"Renamed");
    // A replug finds key 0002 again by its SymbolicName and keeps the renamed FriendlyName.
    fresh.unplug();
    EXPECT_FALSE(listed("SIM&fresh"));
    ASSERT_TRUE(fresh.plug());
    EXPECT_EQ(fresh.entry().driverIndex, 2u);
    EXPECT_EQ(keyValue(fresh.entry(), u"FriendlyName"), u"Renamed");
}

TEST(ScannerNames, LettersDigitsDashAndUnderscoreOnly)
{
    // The cases reject empty names, dots, path and instance separators, spaces, control
    // characters, non-ASCII bytes and an embedded NUL (a string_view of length 3). A lone "-" is
    // accepted.
    const struct {
        std::string_view name;
        bool valid;
    } cases[] = {
        {"1", true},    {"e2e", true},   {"Bench_2-b", true},    {"-", true},
        {"", false},    {".", false},    {"..", false},          {"a.b", false},
        {"a/b", false}, {"a\\b", false}, {"a&b", false},         {"a#b", false},
        {"a b", false}, {"a\nb", false}, {"caf\xc3\xa9", false}, {{"a\0b", 3}, false},
    };
    // Prints the name in quotes when a case fails, so the failing one can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(sim::SimulatedScanner::validName(c.name), c.valid) << '"' << c.name << '"';
}

} // namespace
