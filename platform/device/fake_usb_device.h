/*
 * A scripted in-process device for tests of code above the device files: registered under a
 * name, it serves every device file opened on an entry with that fake endpoint.
 *
 * Each kind of operation has its own queue of steps, taken in order, one per transfer:
 * complete at once, pend until release(), never complete until cancelled, fail with an
 * error, or disconnect. A transfer with no step left fails with ERROR_GEN_FAILURE and is
 * counted in unscripted(), so a test can assert that nothing unforeseen happened.
 * Decisions:
 * - In steps deliver their bytes (cut to the transfer's length); out steps accept up to
 *   their limit (all bytes by default) and record what they accepted.
 * - A cancelled transfer completes with ERROR_OPERATION_ABORTED, at once, or when the step
 *   says lateOnCancel, from a thread of the fake after that many milliseconds, first writing
 *   the step's bytes (a transfer that was finishing when it was cancelled); a cancelHeld
 *   step completes so only when the test calls release() after the cancel.
 * - Disconnecting completes every transfer in flight with ERROR_DEVICE_NOT_CONNECTED, fails
 *   every later one the same way and unplugs the entries served by this fake.
 * - The registry holds fakes weakly: a fake is gone when its test drops it.
 *
 * Thread-safe. The destructor joins the fake's own threads.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::device {

struct UsbTransfer;

enum class FakeOp { BulkOut, BulkIn, InterruptIn, Control, ResetPipe };

struct PLATFORM_API FakeStep {
    enum class Action { Complete, Pend, Never, Fail, Disconnect };
    Action action = Action::Complete;
    std::vector<uint8_t> data; /* in: bytes delivered; Never with lateOnCancel: bytes written */
    DWORD limit = 0xFFFFFFFF; /* out: bytes accepted */
    DWORD error = 0; /* Fail, and Pend when released */
    DWORD lateOnCancel = 0; /* Never: milliseconds before a cancel completes */
    bool holdCancel = false; /* Never: a cancel completes at release() */

    static FakeStep complete(std::vector<uint8_t> data = {});
    static FakeStep completeShort(DWORD limit);
    static FakeStep pend(std::vector<uint8_t> data = {}, DWORD error = 0);
    static FakeStep never(DWORD lateOnCancel = 0, std::vector<uint8_t> data = {});
    static FakeStep cancelHeld(std::vector<uint8_t> data = {});
    static FakeStep fail(DWORD error);
    static FakeStep disconnect();
};

/* A control transfer as the fake saw it. */
struct FakeControl {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    std::vector<uint8_t> data;
};

/* Role: the scripted device. Shared by the test that made it and the connections of the
 * device files open on it. Thread-safe: mutex_ guards everything below it. */
class PLATFORM_API FakeUsbDevice
{
public:
    /* Makes a fake and registers it under the name (replacing an earlier one). */
    static std::shared_ptr<FakeUsbDevice> create(const std::string &name);
    /* The registered fake of that name, or nullptr. */
    static std::shared_ptr<FakeUsbDevice> find(const std::string &name);

    explicit FakeUsbDevice(std::string name);
    ~FakeUsbDevice();
    FakeUsbDevice(const FakeUsbDevice &) = delete;
    FakeUsbDevice &operator=(const FakeUsbDevice &) = delete;

    void script(FakeOp op, FakeStep step);
    /* The next open fails with this error (once). */
    void failNextOpen(DWORD error);
    /* Completes the oldest pended transfer of that kind with its step's result, or a
     * cancelled cancelHeld one as aborted; false when there is none. */
    bool release(FakeOp op);
    void disconnect();

    size_t inFlight() const;
    size_t unscripted() const;
    int opens() const;
    std::vector<std::vector<uint8_t>> bulkWrites() const;
    std::vector<FakeControl> controls() const;
    std::vector<DWORD> pipeResets() const;

    /* The backend side, used by the connections. */
    DWORD open();
    DWORD start(FakeOp op, UsbTransfer &transfer);
    void cancel(uint64_t transferId);

private:
    struct Held {
        FakeOp op;
        FakeStep step;
        UsbTransfer *transfer;
        bool cancelled = false;
    };

    static void finish(UsbTransfer &transfer, const FakeStep &step, DWORD error);

    const std::string name_;
    mutable std::mutex mutex_;
    std::map<FakeOp, std::deque<FakeStep>> scripts_;
    std::map<uint64_t, Held> held_;
    std::vector<std::thread> lateThreads_;
    DWORD openError_ = 0;
    bool disconnected_ = false;
    size_t unscripted_ = 0;
    int opens_ = 0;
    std::vector<std::vector<uint8_t>> bulkWrites_;
    std::vector<FakeControl> controls_;
    std::vector<DWORD> pipeResets_;
};

} // namespace platform::device
