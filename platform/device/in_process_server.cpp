/*
 * The in-process server of a USB function and the backend of the device files it serves: the
 * name registry, the connections and the guard that keeps calls off a stopped function.
 */
#include "platform/device/in_process_server.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/device/usb_backend.h"

PLATFORM_LOG_CATEGORY(InProcess, "Platform.InProcess")

namespace platform::device {

namespace {

/* One open device file's connection to the function, shared by its backend and the
 * completions the function holds. */
struct Connection {
    /* A transfer in flight; a cancel that comes while its start is under way is carried out
     * once the start has handed it to the function. */
    struct Flight {
        UsbTransfer *transfer;
        bool starting = true;
        bool cancelled = false;
    };

    uint64_t id = 0; /* the function's */
    std::mutex mutex; /* guards inFlight and gone */
    std::map<uint64_t, Flight> inFlight;
    bool gone = false;

    /* Records a transfer about to start; false once the connection is gone. */
    bool add(UsbTransfer &transfer)
    {
        std::lock_guard lock(mutex);
        if (gone)
            return false;
        inFlight.emplace(transfer.id, Flight {&transfer});
        return true;
    }

    /* The start has handed the transfer on; false when a cancel came meanwhile. */
    bool started(uint64_t transferId)
    {
        std::lock_guard lock(mutex);
        const auto it = inFlight.find(transferId);
        if (it == inFlight.end())
            return true;
        it->second.starting = false;
        return !it->second.cancelled;
    }

    /* The transfer, taken out of flight: whoever claims it completes it, once. A cancel
     * (`cancelling`) leaves one whose start is under way to that start. */
    UsbTransfer *claim(uint64_t transferId, bool cancelling = false)
    {
        std::lock_guard lock(mutex);
        const auto it = inFlight.find(transferId);
        if (it == inFlight.end())
            return nullptr;
        if (cancelling && it->second.starting) {
            it->second.cancelled = true;
            return nullptr;
        }
        UsbTransfer *transfer = it->second.transfer;
        inFlight.erase(it);
        return transfer;
    }

    void complete(uint64_t transferId, DWORD error, bool in, DWORD bytes,
                  std::span<const uint8_t> data)
    {
        UsbTransfer *transfer = claim(transferId);
        if (!transfer)
            return;
        if (in) {
            bytes = static_cast<DWORD>(std::min<size_t>(data.size(), transfer->length));
            if (bytes)
                std::memcpy(transfer->buffer, data.data(), bytes);
        }
        transfer->done(*transfer, error, bytes);
    }

    /* The device went away: every transfer in flight, and every later one, fails so. */
    void end()
    {
        std::map<uint64_t, Flight> ended;
        {
            std::lock_guard lock(mutex);
            gone = true;
            ended.swap(inFlight);
        }
        for (auto &[transferId, flight] : ended)
            flight.transfer->done(*flight.transfer, ERROR_DEVICE_NOT_CONNECTED, 0);
    }
};

/* The servers of this process by name. */
struct Registry {
    std::mutex mutex; /* guards servers */
    std::map<std::string, std::weak_ptr<InProcessServer::Shared>> servers;
};

/* Never destroyed: a static object's server may stop after the other statics have gone. */
Registry &registry()
{
    static Registry *const registry = new Registry;
    return *registry;
}

} // namespace

/* What the server shares with its connections: the function while it may be called, and the
 * connections that unplugging or stopping closes. */
struct InProcessServer::Shared {
    std::mutex mutex; /* guards everything below */
    std::condition_variable idle;
    UsbFunction *function = nullptr; /* null while not serving */
    unsigned calls = 0;
    bool present = true;
    std::vector<std::shared_ptr<Connection>> connections;

    /* Takes the connection out of the list; false when unplugging or stopping took it. */
    bool forget(const std::shared_ptr<Connection> &connection)
    {
        std::lock_guard lock(mutex);
        const auto it = std::find(connections.begin(), connections.end(), connection);
        if (it == connections.end())
            return false;
        connections.erase(it);
        return true;
    }
};

namespace {

/* One call into the function: holds off stop() while it runs. function() is null once the
 * server has stopped. */
class Call
{
public:
    explicit Call(InProcessServer::Shared &shared) : shared_(shared)
    {
        std::lock_guard lock(shared_.mutex);
        function_ = shared_.function;
        if (function_)
            ++shared_.calls;
    }
    ~Call()
    {
        if (!function_)
            return;
        std::lock_guard lock(shared_.mutex);
        if (--shared_.calls == 0)
            shared_.idle.notify_all();
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    UsbFunction *function() const { return function_; }

private:
    InProcessServer::Shared &shared_;
    UsbFunction *function_ = nullptr;
};

/* Role: the backend of one device file on an in-process server. Owned by the device file.
 * Thread-safe: the connection guards its transfers, the server's state the function. */
class InProcessBackend final : public UsbBackend
{
public:
    explicit InProcessBackend(std::string name) : name_(std::move(name)) { }
    ~InProcessBackend() override { close(); }

    DWORD open() override;
    void close() override;

    DWORD bulkOut(UsbTransfer &transfer) override
    {
        return start(request(TransferType::BulkOut, transfer), transfer, false);
    }
    DWORD bulkIn(UsbTransfer &transfer) override
    {
        return start(request(TransferType::BulkIn, transfer), transfer, true);
    }
    DWORD interruptIn(UsbTransfer &transfer) override
    {
        return start(request(TransferType::InterruptIn, transfer), transfer, true);
    }
    DWORD controlTransfer(UsbTransfer &transfer) override
    {
        const bool in = (transfer.setup.bmRequestType & 0x80) != 0;
        TransferRequest control = request(TransferType::Control, transfer);
        control.bmRequestType = transfer.setup.bmRequestType;
        control.bRequest = transfer.setup.bRequest;
        control.wValue = transfer.setup.wValue;
        control.wIndex = transfer.setup.wIndex;
        if (!in) {
            control.out.assign(transfer.buffer, transfer.buffer + transfer.length);
            control.inLength = 0;
        }
        return start(std::move(control), transfer, in);
    }
    DWORD resetPipe(UsbTransfer &transfer) override
    {
        TransferRequest reset;
        reset.type = TransferType::ResetPipe;
        reset.pipe = transfer.pipe;
        return start(std::move(reset), transfer, false);
    }
    void cancel(uint64_t transferId) override;

private:
    static TransferRequest request(TransferType type, const UsbTransfer &transfer)
    {
        TransferRequest request;
        request.type = type;
        if (type == TransferType::BulkOut)
            request.out.assign(transfer.buffer, transfer.buffer + transfer.length);
        else
            request.inLength = transfer.length;
        return request;
    }

    DWORD start(TransferRequest request, UsbTransfer &transfer, bool in);
    void abort(const Call &call, uint64_t transferId, bool cancelling = false);

    const std::string name_;
    std::shared_ptr<InProcessServer::Shared> shared_;
    std::shared_ptr<Connection> connection_;
};

DWORD InProcessBackend::open()
{
    {
        Registry &servers = registry();
        std::lock_guard lock(servers.mutex);
        const auto it = servers.servers.find(name_);
        if (it != servers.servers.end())
            shared_ = it->second.lock();
    }
    if (!shared_)
        return ERROR_FILE_NOT_FOUND;
    const Call call(*shared_);
    if (!call.function())
        return ERROR_FILE_NOT_FOUND;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->present)
            return ERROR_FILE_NOT_FOUND;
    }
    auto connection = std::make_shared<Connection>();
    if (const DWORD error = call.function()->connect(connection->id))
        return error;
    bool present = false;
    {
        std::lock_guard lock(shared_->mutex);
        present = shared_->present;
        if (present)
            shared_->connections.push_back(connection);
    }
    /* Unplugged while connecting: the device is not there. */
    if (!present) {
        call.function()->disconnect(connection->id);
        return ERROR_FILE_NOT_FOUND;
    }
    connection_ = std::move(connection);
    return 0;
}

void InProcessBackend::close()
{
    if (!connection_)
        return;
    const Call call(*shared_);
    /* Whoever takes the connection out of the server's list disconnects it. */
    if (call.function() && shared_->forget(connection_)) {
        connection_->end();
        call.function()->disconnect(connection_->id);
    }
    connection_.reset();
}

DWORD InProcessBackend::start(TransferRequest request, UsbTransfer &transfer, bool in)
{
    /* Once in flight, the transfer may complete at any time: only its id is used. */
    const uint64_t id = transfer.id;
    if (!connection_->add(transfer))
        return ERROR_DEVICE_NOT_CONNECTED;
    const Call call(*shared_);
    if (!call.function())
        return connection_->claim(id) ? ERROR_DEVICE_NOT_CONNECTED : 0;
    call.function()->submit(connection_->id, id, std::move(request),
                            [connection = connection_, id, in](uint32_t error, uint32_t bytes,
                                                               std::span<const uint8_t> data) {
                                connection->complete(id, error, in, bytes, data);
                            });
    if (!connection_->started(id))
        abort(call, id);
    return 0;
}

void InProcessBackend::cancel(uint64_t transferId)
{
    const Call call(*shared_);
    abort(call, transferId, true);
}

/* Tells the function first, then completes what it left. */
void InProcessBackend::abort(const Call &call, uint64_t transferId, bool cancelling)
{
    if (call.function())
        call.function()->cancel(connection_->id, transferId);
    if (UsbTransfer *transfer = connection_->claim(transferId, cancelling))
        transfer->done(*transfer, ERROR_OPERATION_ABORTED, 0);
}

} // namespace

InProcessServer::InProcessServer(UsbFunction &function, std::string name)
    : function_(function), name_(std::move(name)), shared_(std::make_shared<Shared>())
{
}

InProcessServer::~InProcessServer()
{
    stop();
}

bool InProcessServer::start()
{
    Registry &servers = registry();
    std::lock_guard lock(servers.mutex);
    std::weak_ptr<Shared> &entry = servers.servers[name_];
    const std::shared_ptr<Shared> holder = entry.lock();
    if (holder == shared_)
        return true;
    if (holder) {
        PLOG(InProcess, Error) << "another in-process server serves " << name_;
        return false;
    }
    {
        std::lock_guard state(shared_->mutex);
        shared_->function = &function_;
    }
    entry = shared_;
    return true;
}

namespace {

void closeAll(UsbFunction &function, std::vector<std::shared_ptr<Connection>> connections)
{
    for (const std::shared_ptr<Connection> &connection : connections) {
        connection->end();
        function.disconnect(connection->id);
    }
}

} // namespace

void InProcessServer::stop()
{
    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->function = nullptr;
        shared_->idle.wait(lock, [&] { return shared_->calls == 0; });
        closing.swap(shared_->connections);
    }
    closeAll(function_, std::move(closing));
    Registry &servers = registry();
    std::lock_guard lock(servers.mutex);
    const auto it = servers.servers.find(name_);
    if (it != servers.servers.end() && it->second.lock() == shared_)
        servers.servers.erase(it);
}

void InProcessServer::setPresent(bool present)
{
    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->present = present;
        if (!present)
            closing.swap(shared_->connections);
    }
    closeAll(function_, std::move(closing));
}

std::unique_ptr<UsbBackend> createInProcessBackend(const std::string &name)
{
    return std::make_unique<InProcessBackend>(name);
}

} // namespace platform::device
