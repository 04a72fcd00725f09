/*
 * Device files: the Windows file calls on scanner device paths, over the backend that the
 * present-device entry names.
 */
#include "platform/device/device_file.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/device/device_list.h"
#include "platform/device/usbscan.h"
#include "platform/kernel/io_driver.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/ascii_case.h"
#include "platform/usb/usb_node_file.h"

namespace platform::device {

namespace {

// Turns a backend's Win32 error into the status kept in OVERLAPPED::Internal. An aborted operation
// becomes STATUS_CANCELLED, and any other error goes through NTSTATUS_FROM_WIN32, which leaves 0
// as 0.
ULONG_PTR statusOf(DWORD error)
{
    return error == ERROR_OPERATION_ABORTED ? STATUS_CANCELLED : NTSTATUS_FROM_WIN32(error);
}

// The reverse, used when answering a call. STATUS_CANCELLED gives ERROR_OPERATION_ABORTED, 0 gives
// success, and any other status keeps its low 16 bits. For example, error 31 stored as 0xC007001F
// comes back as 31.
DWORD win32FromStatus(ULONG_PTR status)
{
    if (status == STATUS_CANCELLED)
        return ERROR_OPERATION_ABORTED;
    return status == 0 ? 0 : static_cast<DWORD>(status & 0xFFFF);
}

} // namespace

/* The backend connection and the transfers in flight on it. Shared by the file and, once the
 * file has closed with transfers in flight on a backend that completes them by itself, by the
 * closer that waits for their completion. Its waits run the backend's driver, if it has one,
 * and look again at each completion (the completed word). */
struct DeviceFile::Channel {
    // One transfer in flight, keyed by id in pending. The record owns the UsbTransfer until done()
    // erases it. overlapped receives the result, thread is the starter matched by CancelIo, and
    // pipe is matched by IOCTL_CANCEL_IO.
    struct Record {
        std::unique_ptr<UsbTransfer> transfer;
        LPOVERLAPPED overlapped;
        std::thread::id thread;
        DWORD pipe;
        bool cancelled = false; /* asked for before its start had reached the backend */
    };

    // Takes the backend's I/O driver once. A null driver means the backend completes transfers by
    // itself.
    explicit Channel(std::unique_ptr<UsbBackend> connection)
        : backend(std::move(connection)), driver(backend->ioDriver())
    {
    }

    static void done(UsbTransfer &transfer, DWORD error, DWORD bytes);
    /* Asks for the end of the matching transfers; answers their ids. */
    std::vector<uint64_t> cancelWhere(const std::function<bool(const Record &)> &match);
    /* Waits until ready(), run under the mutex, answers true. */
    void waitUntil(const std::function<bool()> &ready);
    void waitFor(const std::vector<uint64_t> &ids);

    const std::unique_ptr<UsbBackend> backend;
    const std::shared_ptr<kernel::IoDriver> driver;
    std::mutex mutex;
    kernel::WaitWord completed {};
    // Ids start at 1 and are taken only under the mutex, so every transfer on a channel has its
    // own id.
    uint64_t nextId = 1;
    std::map<uint64_t, Record> pending;
};

// The backend's completion callback. It finds the channel through transfer.owner and writes the
// byte count and status into the caller's OVERLAPPED. It then sets that OVERLAPPED's event, if
// any, and erases the record, which also destroys the UsbTransfer.
void DeviceFile::Channel::done(UsbTransfer &transfer, DWORD error, DWORD bytes)
{
    auto *channel = static_cast<Channel *>(transfer.owner);
    std::lock_guard lock(channel->mutex);
    const auto it = channel->pending.find(transfer.id);
    LPOVERLAPPED overlapped = it->second.overlapped;
    overlapped->InternalHigh = bytes;
    overlapped->Internal = statusOf(error);
    if (overlapped->hEvent)
        SetEvent(overlapped->hEvent);
    channel->pending.erase(it);
    /* Under the mutex: once it is released, the file may close and the channel go. */
    kernel::announce(channel->completed);
}

// Marks the matching records under the mutex and collects their ids. It then calls the backend's
// cancel for each id with the lock released, since done() takes the same mutex. The mark lets
// transfer() repeat the cancel for a start that had not yet reached the backend.
std::vector<uint64_t>
DeviceFile::Channel::cancelWhere(const std::function<bool(const Record &)> &match)
{
    std::vector<uint64_t> ids;
    {
        std::lock_guard lock(mutex);
        for (auto &[id, record] : pending) {
            if (match(record)) {
                record.cancelled = true;
                ids.push_back(id);
            }
        }
    }
    for (uint64_t id : ids)
        backend->cancel(id);
    return ids;
}

// Waits on the completed word that done() announces, running the driver when there is one. The
// condition is checked under the mutex each time.
void DeviceFile::Channel::waitUntil(const std::function<bool()> &ready)
{
    kernel::waitUntil(completed, driver, [&] {
        std::lock_guard lock(mutex);
        return ready();
    });
}

// Returns once none of the ids is still pending. Ids that have already completed count as done, so
// an empty list returns at once.
void DeviceFile::Channel::waitFor(const std::vector<uint64_t> &ids)
{
    waitUntil([&] {
        return std::none_of(ids.begin(), ids.end(),
                            [&](uint64_t id) { return pending.contains(id); });
    });
}

// The channel is shared so that a detached closer can outlive the file. The overlapped flag fixes
// the file's call mode.
DeviceFile::DeviceFile(std::unique_ptr<UsbBackend> backend, bool overlapped)
    : KernelObject(kernel::ObjectType::DeviceFile),
      channel_(std::make_shared<Channel>(std::move(backend))), overlapped_(overlapped)
{
}

// Cancels every pending transfer before the backend closes. With nothing in flight, or with a
// driver, the wait happens here and the backend closes before the destructor returns. Otherwise a
// detached thread holding its own share of the channel waits for the cancelled transfers and then
// closes the backend, so closing the handle does not block.
DeviceFile::~DeviceFile()
{
    const std::vector<uint64_t> cancelled
        = channel_->cancelWhere([](const auto &) { return true; });
    bool inFlight = false;
    {
        std::lock_guard lock(channel_->mutex);
        inFlight = !channel_->pending.empty();
    }
    /* A driver completes what is cancelled at once, or at the end of the pass that is
     * reading it. */
    if (!inFlight || channel_->driver) {
        if (inFlight)
            channel_->waitFor(cancelled);
        channel_->backend->close();
        return;
    }
    /* As a file object outlives its last handle until its cancelled requests complete. */
    std::thread([channel = channel_, cancelled] {
        channel->waitFor(cancelled);
        channel->backend->close();
    }).detach();
}

// An overlapped file needs an OVERLAPPED and a synchronous one needs a byte-count pointer, because
// that is where each kind answers its result.
bool DeviceFile::checkCall(LPDWORD bytes, LPOVERLAPPED overlapped) const
{
    if (overlapped_ ? overlapped == nullptr : bytes == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

namespace {

// Copies the byte count if asked and turns the stored status into the thread's last error. It
// answers TRUE only for status 0.
BOOL answer(LPOVERLAPPED overlapped, LPDWORD bytes)
{
    if (bytes)
        *bytes = static_cast<DWORD>(overlapped->InternalHigh);
    const DWORD error = win32FromStatus(overlapped->Internal);
    SetLastError(error);
    return error == 0;
}

} // namespace

// Starts one transfer through the backend member start and answers it as ReadFile would. The
// record, with Internal set to STATUS_PENDING, is entered before the backend is called, so a
// completion during start finds it. A synchronous file uses a local OVERLAPPED and waits. An
// overlapped file answers ERROR_IO_PENDING while the record remains, or the result at once if the
// transfer completed during start.
BOOL DeviceFile::transfer(std::shared_ptr<DeviceFile> file, Start start, DWORD pipe, BYTE *buffer,
                          DWORD length, ControlSetup setup, LPDWORD bytes, LPOVERLAPPED overlapped)
{
    if (!file->checkCall(bytes, overlapped))
        return FALSE;
    // held keeps the channel alive after the file reference is released below.
    const std::shared_ptr<Channel> held = file->channel_;
    Channel &channel = *held;
    OVERLAPPED local {};
    LPOVERLAPPED target = overlapped ? overlapped : &local;
    // The event is reset so that it signals only this transfer's completion.
    if (target->hEvent) {
        ResetEvent(target->hEvent);
        if (channel.driver)
            kernel::attachIoDriver(target->hEvent, channel.driver);
    }
    auto transfer = std::make_unique<UsbTransfer>();
    // started still reaches the transfer after its ownership moves into the record.
    UsbTransfer &started = *transfer;
    transfer->buffer = buffer;
    transfer->length = length;
    transfer->setup = setup;
    transfer->pipe = pipe;
    transfer->done = &Channel::done;
    transfer->owner = &channel;
    uint64_t id;
    {
        std::lock_guard lock(channel.mutex);
        id = channel.nextId++;
        transfer->id = id;
        target->Internal = STATUS_PENDING;
        target->InternalHigh = 0;
        /* A pipe reset names its pipe but is no transfer on it: IOCTL_CANCEL_IO leaves it. */
        const DWORD on = start == &UsbBackend::resetPipe ? kControlPipe : pipe;
        channel.pending.emplace(
            id, Channel::Record {std::move(transfer), target, std::this_thread::get_id(), on});
    }
    // Called without the lock, since done() may run before start returns.
    const DWORD error = (channel.backend.get()->*start)(started);
    std::unique_lock lock(channel.mutex);
    /* A cancel that came while the start was on its way found nothing in the backend. */
    const auto record = channel.pending.find(id);
    // A start that succeeded but was marked cancelled meanwhile is cancelled again, now that the
    // backend knows the transfer. Nothing is repeated if done() has already removed it.
    if (!error && record != channel.pending.end() && record->second.cancelled) {
        lock.unlock();
        channel.backend->cancel(id);
        lock.lock();
    }
    // A failed start never reached the backend, so its record is dropped and the error is stored
    // and answered directly.
    if (error) {
        channel.pending.erase(id);
        target->Internal = statusOf(error);
        lock.unlock();
        SetLastError(error);
        return FALSE;
    }
    // A synchronous call drops its file reference before waiting. If the handle closes during the
    // wait, the destructor can then run, and it cancels this transfer.
    if (!file->overlapped_) {
        lock.unlock();
        file.reset();
        channel.waitUntil([&] { return !channel.pending.contains(id); });
        lock.lock();
    } else if (channel.pending.contains(id)) {
        lock.unlock();
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    return answer(target, bytes);
}

// Answers an operation that ends within the call: zero bytes, status 0, the event set and last
// error 0. The OVERLAPPED is written under the channel's mutex, as done() writes it.
BOOL DeviceFile::completeAtOnce(LPDWORD bytes, LPOVERLAPPED overlapped)
{
    if (bytes)
        *bytes = 0;
    if (overlapped) {
        std::lock_guard lock(channel_->mutex);
        overlapped->Internal = 0;
        overlapped->InternalHigh = 0;
        if (overlapped->hEvent)
            SetEvent(overlapped->hEvent);
    }
    SetLastError(0);
    return TRUE;
}

// Answers GetOverlappedResult. While the OVERLAPPED still has a pending record, a waiting call
// waits until done() removes it, and a non-waiting call with a driver services the driver once. A
// status still at STATUS_PENDING afterwards answers ERROR_IO_INCOMPLETE.
BOOL DeviceFile::result(std::shared_ptr<DeviceFile> file, LPOVERLAPPED overlapped, LPDWORD bytes,
                        bool wait)
{
    const std::shared_ptr<Channel> held = file->channel_;
    // The file reference is dropped at once, as in transfer(), so the handle can close during the
    // wait.
    file.reset();
    Channel &channel = *held;
    const auto ours = [&] {
        return std::any_of(channel.pending.begin(), channel.pending.end(),
                           [&](const auto &item) { return item.second.overlapped == overlapped; });
    };
    std::unique_lock lock(channel.mutex);
    if (ours() && (wait || channel.driver)) {
        lock.unlock();
        if (wait)
            channel.waitUntil([&] { return !ours(); });
        else
            channel.driver->service();
        lock.lock();
    }
    if (overlapped->Internal == STATUS_PENDING) {
        lock.unlock();
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    return answer(overlapped, bytes);
}

// Cancels only the transfers started by the calling thread and does not wait for them.
void DeviceFile::cancelThread()
{
    const std::thread::id self = std::this_thread::get_id();
    channel_->cancelWhere([self](const auto &record) { return record.thread == self; });
}

// Cancels the transfers on one pipe, or on every pipe with ALL_PIPE, and waits until each has
// completed. Pipe resets are recorded on kControlPipe, so cancelling the pipe they name leaves
// them.
void DeviceFile::cancelPipe(DWORD pipe)
{
    channel_->waitFor(channel_->cancelWhere(
        [pipe](const auto &record) { return pipe == ALL_PIPE || record.pipe == pipe; }));
}

namespace {

std::shared_ptr<DeviceFile> referenceFile(HANDLE handle)
{
    return kernel::referenceHandleAs<DeviceFile>(handle, kernel::ObjectType::DeviceFile);
}

BOOL invalidParameter()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Requires a full DWORD in the input buffer and accepts pipe numbers up to highest.
bool readPipe(LPVOID in, DWORD inSize, DWORD highest, DWORD &pipe)
{
    if (!in || inSize < sizeof(DWORD))
        return false;
    pipe = *static_cast<const DWORD *>(in);
    return pipe <= highest;
}

} // namespace

} // namespace platform::device

using platform::device::ControlSetup;
using platform::device::DeviceFile;
using platform::device::UsbBackend;

// Accepts only OPEN_EXISTING; the access, share, security and template arguments are ignored. USB
// node paths open their own object type. Any other name must match a present device's interface
// path without regard to case, and that device's backend is created and opened before a DeviceFile
// takes it.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    if (!lpFileName || dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string_view name(lpFileName);
    if (platform::usb::isUsbNodePath(name))
        return platform::usb::openUsbNode(name);
    const std::vector<platform::device::DeviceEntry> devices = platform::device::presentDevices();
    const auto entry = std::find_if(devices.begin(), devices.end(), [&](const auto &device) {
        return platform::compareNoCase<char16_t>(platform::device::interfacePath(device), name)
            == 0;
    });
    if (entry == devices.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = 0;
    std::unique_ptr<UsbBackend> backend = platform::device::createBackend(*entry, error);
    // createBackend reports its own failure through error; otherwise the error comes from open().
    if (backend)
        error = backend->open();
    if (error) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = platform::kernel::insertHandle(std::make_shared<DeviceFile>(
        std::move(backend), (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0));
    if (!handle)
        return INVALID_HANDLE_VALUE;
    SetLastError(0);
    return handle;
}

// A null buffer is allowed only for a zero-length read. Reads are bulk-in transfers on
// READ_DATA_PIPE.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped)
{
    std::shared_ptr<DeviceFile> file = platform::device::referenceFile(hFile);
    if (!file)
        return FALSE;
    if (!lpBuffer && nNumberOfBytesToRead)
        return platform::device::invalidParameter();
    return DeviceFile::transfer(std::move(file), &UsbBackend::bulkIn, READ_DATA_PIPE,
                                static_cast<BYTE *>(lpBuffer), nNumberOfBytesToRead, {},
                                lpNumberOfBytesRead, lpOverlapped);
}

// A null buffer is allowed only for a zero-length write. Writes are bulk-out transfers on
// WRITE_DATA_PIPE.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
    std::shared_ptr<DeviceFile> file = platform::device::referenceFile(hFile);
    if (!file)
        return FALSE;
    if (!lpBuffer && nNumberOfBytesToWrite)
        return platform::device::invalidParameter();
    /* Out transfers only read the buffer. */
    BYTE *data = const_cast<BYTE *>(static_cast<const BYTE *>(lpBuffer));
    return DeviceFile::transfer(std::move(file), &UsbBackend::bulkOut, WRITE_DATA_PIPE, data,
                                nNumberOfBytesToWrite, {}, lpNumberOfBytesWritten, lpOverlapped);
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped)
{
    using namespace platform::device;
    // USB node handles take their own control path; every other handle must be a device file.
    if (const std::shared_ptr<platform::kernel::KernelObject> object
        = platform::kernel::referenceHandle(hDevice);
        object && object->type() == platform::kernel::ObjectType::UsbNode)
        return platform::usb::usbNodeIoControl(object, dwIoControlCode, lpInBuffer, nInBufferSize,
                                               lpOutBuffer, nOutBufferSize, lpBytesReturned,
                                               lpOverlapped);
    std::shared_ptr<DeviceFile> file = referenceFile(hDevice);
    if (!file)
        return FALSE;
    DWORD pipe = 0;
    switch (dwIoControlCode) {
    // A pipe reset accepts pipes up to WRITE_DATA_PIPE and runs as a transfer, so it follows the
    // file's synchronous or overlapped mode.
    case IOCTL_RESET_PIPE:
        if (!readPipe(lpInBuffer, nInBufferSize, WRITE_DATA_PIPE, pipe))
            return invalidParameter();
        return DeviceFile::transfer(std::move(file), &UsbBackend::resetPipe, pipe, nullptr, 0, {},
                                    lpBytesReturned, lpOverlapped);
    // Also accepts ALL_PIPE. It waits for the cancelled transfers and then completes at once.
    case IOCTL_CANCEL_IO:
        if (!readPipe(lpInBuffer, nInBufferSize, ALL_PIPE, pipe))
            return invalidParameter();
        if (!file->checkCall(lpBytesReturned, lpOverlapped))
            return FALSE;
        file->cancelPipe(pipe);
        return file->completeAtOnce(lpBytesReturned, lpOverlapped);
    case IOCTL_SEND_USB_REQUEST: {
        // The request block must be complete, a nonzero length needs data, and offset and index
        // must fit the 16-bit setup fields. The direction bit of bmRequestType comes from
        // fTransferDirectionIn whatever the caller set there. For example, type 0xC0 sent out
        // becomes 0x40.
        if (!lpInBuffer || nInBufferSize < sizeof(IO_BLOCK_EX))
            return invalidParameter();
        const IO_BLOCK_EX &block = *static_cast<const IO_BLOCK_EX *>(lpInBuffer);
        if ((block.uLength && !block.pbyData) || block.uOffset > 0xFFFF || block.uIndex > 0xFFFF)
            return invalidParameter();
        const bool in = block.fTransferDirectionIn != 0;
        const ControlSetup setup {
            static_cast<uint8_t>((block.bmRequestType & 0x7F) | (in ? 0x80 : 0)), block.bRequest,
            static_cast<uint16_t>(block.uOffset), static_cast<uint16_t>(block.uIndex)};
        return DeviceFile::transfer(std::move(file), &UsbBackend::controlTransfer, kControlPipe,
                                    block.pbyData, block.uLength, setup, lpBytesReturned,
                                    lpOverlapped);
    }
    // Waiting for a device event is an interrupt-in transfer on EVENT_PIPE into the caller's
    // output buffer, which must be non-empty.
    case IOCTL_WAIT_ON_DEVICE_EVENT:
        if (!lpOutBuffer || !nOutBufferSize)
            return invalidParameter();
        return DeviceFile::transfer(std::move(file), &UsbBackend::interruptIn, EVENT_PIPE,
                                    static_cast<BYTE *>(lpOutBuffer), nOutBufferSize, {},
                                    lpBytesReturned, lpOverlapped);
    // Any other control code answers ERROR_INVALID_FUNCTION.
    default:
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    std::shared_ptr<DeviceFile> file = platform::device::referenceFile(hFile);
    if (!file)
        return FALSE;
    // Both the OVERLAPPED and the byte-count pointer are required.
    if (!lpOverlapped || !lpNumberOfBytesTransferred)
        return platform::device::invalidParameter();
    return DeviceFile::result(std::move(file), lpOverlapped, lpNumberOfBytesTransferred,
                              bWait != FALSE);
}

// Once the handle resolves to a device file, this answers TRUE whether or not anything was
// pending.
BOOL CancelIo(HANDLE hFile)
{
    const std::shared_ptr<DeviceFile> file = platform::device::referenceFile(hFile);
    if (!file)
        return FALSE;
    file->cancelThread();
    SetLastError(0);
    return TRUE;
}
