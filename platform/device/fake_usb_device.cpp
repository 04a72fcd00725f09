/*
 * The scripted fake device and its backend connection.
 */
#include "platform/device/fake_usb_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/device/device_list.h"
#include "platform/device/usb_backend.h"

PLATFORM_LOG_CATEGORY(FakeUsb, "Platform.FakeUsb")

namespace platform::device {

namespace {

// Guards the name registry; create() and find() take it, while each fake's own state is guarded by
// its mutex_.
std::mutex registryMutex;

// Allocated once and never freed, so it stays usable from code that runs while statics are being
// destroyed.
std::map<std::string, std::weak_ptr<FakeUsbDevice>> &registry()
{
    static auto *fakes = new std::map<std::string, std::weak_ptr<FakeUsbDevice>>;
    return *fakes;
}

// Decides whether the step's bytes flow to the caller: a control transfer is in when bit 7 of
// bmRequestType is set (0xC0 is in, 0x40 out), and bulk-out and pipe resets are always out.
bool isIn(FakeOp op, const UsbTransfer &transfer)
{
    switch (op) {
    case FakeOp::BulkIn:
    case FakeOp::InterruptIn:
        return true;
    case FakeOp::Control:
        return (transfer.setup.bmRequestType & 0x80) != 0;
    case FakeOp::BulkOut:
    case FakeOp::ResetPipe:
        break;
    }
    return false;
}

/* The connection of one device file: forwards to the shared fake. */
class FakeBackend : public UsbBackend
{
public:
    // Holding the fake by shared_ptr keeps it alive while a device file stays open, even after the
    // test drops it and its registry entry expires.
    explicit FakeBackend(std::shared_ptr<FakeUsbDevice> fake) : fake_(std::move(fake)) { }

    DWORD open() override { return fake_->open(); }
    // Nothing to release: held transfers stay in the fake until released, cancelled or
    // disconnected.
    void close() override { }
    DWORD bulkOut(UsbTransfer &transfer) override
    {
        return fake_->start(FakeOp::BulkOut, transfer);
    }
    DWORD bulkIn(UsbTransfer &transfer) override { return fake_->start(FakeOp::BulkIn, transfer); }
    DWORD interruptIn(UsbTransfer &transfer) override
    {
        return fake_->start(FakeOp::InterruptIn, transfer);
    }
    DWORD controlTransfer(UsbTransfer &transfer) override
    {
        return fake_->start(FakeOp::Control, transfer);
    }
    DWORD resetPipe(UsbTransfer &transfer) override
    {
        return fake_->start(FakeOp::ResetPipe, transfer);
    }
    void cancel(uint64_t transferId) override { fake_->cancel(transferId); }

private:
    const std::shared_ptr<FakeUsbDevice> fake_;
};

} // namespace

// nullptr when no fake has that name or its last owner dropped it.
std::unique_ptr<UsbBackend> createFakeBackend(const std::string &name)
{
    std::shared_ptr<FakeUsbDevice> fake = FakeUsbDevice::find(name);
    return fake ? std::make_unique<FakeBackend>(std::move(fake)) : nullptr;
}

FakeStep FakeStep::complete(std::vector<uint8_t> data)
{
    FakeStep step;
    step.data = std::move(data);
    return step;
}

FakeStep FakeStep::completeShort(DWORD limit)
{
    FakeStep step;
    step.limit = limit;
    return step;
}

FakeStep FakeStep::pend(std::vector<uint8_t> data, DWORD error)
{
    FakeStep step;
    step.action = Action::Pend;
    step.data = std::move(data);
    step.error = error;
    return step;
}

FakeStep FakeStep::never(DWORD lateOnCancel, std::vector<uint8_t> data)
{
    FakeStep step;
    step.action = Action::Never;
    step.lateOnCancel = lateOnCancel;
    step.data = std::move(data);
    return step;
}

FakeStep FakeStep::cancelHeld(std::vector<uint8_t> data)
{
    // A Never step without a late delay whose cancel is only marked, so it completes at release().
    FakeStep step = never(0, std::move(data));
    step.holdCancel = true;
    return step;
}

FakeStep FakeStep::fail(DWORD error)
{
    FakeStep step;
    step.action = Action::Fail;
    step.error = error;
    return step;
}

FakeStep FakeStep::disconnect()
{
    FakeStep step;
    step.action = Action::Disconnect;
    return step;
}

std::shared_ptr<FakeUsbDevice> FakeUsbDevice::create(const std::string &name)
{
    auto fake = std::make_shared<FakeUsbDevice>(name);
    std::lock_guard lock(registryMutex);
    // An earlier fake under the same name is replaced here; it lives on for whoever still holds
    // it, but find() no longer reaches it.
    registry()[name] = fake;
    return fake;
}

std::shared_ptr<FakeUsbDevice> FakeUsbDevice::find(const std::string &name)
{
    std::lock_guard lock(registryMutex);
    const auto it = registry().find(name);
    // The expired weak entry is left in the map; lock() then yields nullptr.
    return it == registry().end() ? nullptr : it->second.lock();
}

FakeUsbDevice::FakeUsbDevice(std::string name) : name_(std::move(name))
{
}

FakeUsbDevice::~FakeUsbDevice()
{
    // Every late-cancel thread must be joined before the vector is destroyed, since destroying a
    // joinable std::thread calls std::terminate.
    for (std::thread &thread : lateThreads_)
        thread.join();
}

void FakeUsbDevice::script(FakeOp op, FakeStep step)
{
    std::lock_guard lock(mutex_);
    scripts_[op].push_back(std::move(step));
}

void FakeUsbDevice::failNextOpen(DWORD error)
{
    std::lock_guard lock(mutex_);
    openError_ = error;
}

DWORD FakeUsbDevice::open()
{
    std::lock_guard lock(mutex_);
    if (disconnected_)
        return ERROR_FILE_NOT_FOUND;
    ++opens_;
    // The pending error is answered once and reset to 0, so failNextOpen affects a single open;
    // that failed attempt still counts in opens_, while opens after a disconnect do not.
    return std::exchange(openError_, 0);
}

/* Writes an in step's bytes and reports the completion; runs without mutex_ held. */
void FakeUsbDevice::finish(UsbTransfer &transfer, const FakeStep &step, DWORD error)
{
    // Cuts the step's bytes to the caller's buffer: length 512 with 13 scripted bytes copies 13,
    // length 8 copies 8.
    const DWORD bytes = std::min<DWORD>(transfer.length, static_cast<DWORD>(step.data.size()));
    if (bytes)
        std::memcpy(transfer.buffer, step.data.data(), bytes);
    transfer.done(transfer, error, bytes);
}

DWORD FakeUsbDevice::start(FakeOp op, UsbTransfer &transfer)
{
    std::unique_lock lock(mutex_);
    // Fails synchronously without taking a step, so the scripted queue stays intact.
    if (disconnected_)
        return ERROR_DEVICE_NOT_CONNECTED;
    std::deque<FakeStep> &queue = scripts_[op];
    FakeStep step;
    if (queue.empty()) {
        ++unscripted_;
        PLOG(FakeUsb, Warn) << "fake '" << name_ << "' has no step for operation "
                            << static_cast<int>(op);
        step = FakeStep::fail(ERROR_GEN_FAILURE);
    } else {
        step = std::move(queue.front());
        queue.pop_front();
    }
    const bool in = isIn(op, transfer);
    // In transfers record nothing; out ones take min(length, limit), so completeShort(4) on a
    // 10-byte write accepts and records 4, and the default limit takes all.
    const DWORD accepted = in ? 0 : std::min(transfer.length, step.limit);
    const std::vector<uint8_t> sent(transfer.buffer, transfer.buffer + accepted);
    if (op == FakeOp::BulkOut)
        bulkWrites_.push_back(sent);
    else if (op == FakeOp::Control)
        controls_.push_back({transfer.setup.bmRequestType, transfer.setup.bRequest,
                             transfer.setup.wValue, transfer.setup.wIndex, sent});
    else if (op == FakeOp::ResetPipe)
        pipeResets_.push_back(transfer.pipe);

    switch (step.action) {
    case FakeStep::Action::Pend:
    case FakeStep::Action::Never:
        // Keyed by transfer id with a pointer to the caller's transfer, which must stay valid
        // until it completes; the call answers 0 and completes later.
        held_.emplace(transfer.id, Held {op, std::move(step), &transfer});
        return 0;
    case FakeStep::Action::Complete:
        // The lock is dropped before done() so the completion callback can start another transfer
        // on this fake without deadlocking on mutex_.
        lock.unlock();
        if (in)
            finish(transfer, step, 0);
        else
            transfer.done(transfer, 0, accepted);
        return 0;
    case FakeStep::Action::Fail:
        lock.unlock();
        transfer.done(transfer, step.error, 0);
        return 0;
    case FakeStep::Action::Disconnect:
        lock.unlock();
        // disconnect() takes mutex_ itself, hence the unlock first; it completes the held
        // transfers before this one.
        disconnect();
        transfer.done(transfer, ERROR_DEVICE_NOT_CONNECTED, 0);
        return 0;
    }
    return 0;
}

bool FakeUsbDevice::release(FakeOp op)
{
    std::unique_lock lock(mutex_);
    // Scans in ascending transfer id; matches a Pend step, or a cancelHeld one already marked
    // cancelled, so an uncancelled Never step is never released.
    const auto it = std::find_if(held_.begin(), held_.end(), [op](const auto &item) {
        return item.second.op == op
            && (item.second.step.action == FakeStep::Action::Pend || item.second.cancelled);
    });
    if (it == held_.end())
        return false;
    Held held = std::move(it->second);
    held_.erase(it);
    lock.unlock();
    // A released Pend with an error, or any in one, goes through finish() and writes its bytes; an
    // out one without error reports min(length, limit).
    if (held.cancelled)
        finish(*held.transfer, held.step, ERROR_OPERATION_ABORTED);
    else if (held.step.error || isIn(op, *held.transfer))
        finish(*held.transfer, held.step, held.step.error);
    else
        held.transfer->done(*held.transfer, 0, std::min(held.transfer->length, held.step.limit));
    return true;
}

void FakeUsbDevice::cancel(uint64_t transferId)
{
    std::unique_lock lock(mutex_);
    const auto it = held_.find(transferId);
    // Unknown ids are transfers that already completed; a second cancel of a held one does
    // nothing.
    if (it == held_.end() || it->second.cancelled)
        return;
    if (it->second.step.holdCancel) {
        it->second.cancelled = true;
        return;
    }
    Held held = std::move(it->second);
    held_.erase(it);
    if (held.step.lateOnCancel) {
        // The held record moves into the thread, which writes the step's bytes after lateOnCancel
        // milliseconds; the thread is joined only by the destructor.
        lateThreads_.emplace_back([held = std::move(held)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(held.step.lateOnCancel));
            finish(*held.transfer, held.step, ERROR_OPERATION_ABORTED);
        });
        return;
    }
    lock.unlock();
    held.transfer->done(*held.transfer, ERROR_OPERATION_ABORTED, 0);
}

void FakeUsbDevice::disconnect()
{
    // disconnected_ is set under the lock so later open() and start() fail, and the held transfers
    // are swapped out so done() runs unlocked.
    std::map<uint64_t, Held> held;
    {
        std::lock_guard lock(mutex_);
        disconnected_ = true;
        held.swap(held_);
    }
    for (auto &[id, item] : held)
        item.transfer->done(*item.transfer, ERROR_DEVICE_NOT_CONNECTED, 0);
    // Unplugging runs the device-list change hooks on this thread.
    for (const DeviceEntry &entry : presentDevices()) {
        if (entry.endpointKind == EndpointKind::Fake && entry.endpoint == name_)
            unplug(entry.instance);
    }
}

size_t FakeUsbDevice::inFlight() const
{
    std::lock_guard lock(mutex_);
    return held_.size();
}

size_t FakeUsbDevice::unscripted() const
{
    std::lock_guard lock(mutex_);
    return unscripted_;
}

int FakeUsbDevice::opens() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

std::vector<std::vector<uint8_t>> FakeUsbDevice::bulkWrites() const
{
    std::lock_guard lock(mutex_);
    // Answers a copy taken under the lock, so the test can read it while transfers keep running.
    return bulkWrites_;
}

std::vector<FakeControl> FakeUsbDevice::controls() const
{
    std::lock_guard lock(mutex_);
    return controls_;
}

std::vector<DWORD> FakeUsbDevice::pipeResets() const
{
    std::lock_guard lock(mutex_);
    return pipeResets_;
}

} // namespace platform::device
