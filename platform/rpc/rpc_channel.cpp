/*
 * The client end of a connection: one request at a time, each matched with its reply.
 */
#include "platform/rpc/rpc_channel.h"

#include <optional>
#include <thread>

#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/com/apartment.h"
#include "platform/rpc/modal_wait.h"
#include "platform/rpc/socket_io.h"
#include "platform/rpc/wire_format.h"

PLATFORM_LOG_CATEGORY(Rpc, "Platform.Rpc")

namespace platform::rpc {

namespace {

/* Marks the calling thread as the one waiting in the channel's call for as long as it
 * lives. */
class WaitingThread
{
public:
    // Cleared in the destructor to a default thread id, which matches no running thread.
    explicit WaitingThread(std::atomic<std::thread::id> &waiting) : waiting_(waiting)
    {
        waiting_.store(std::this_thread::get_id());
    }
    ~WaitingThread() { waiting_.store(std::thread::id()); }
    WaitingThread(const WaitingThread &) = delete;
    WaitingThread &operator=(const WaitingThread &) = delete;

private:
    std::atomic<std::thread::id> &waiting_;
};

} // namespace

// The reader wraps socket_'s descriptor; this works because socket_ is declared, and so
// initialised, before reader_.
RpcChannel::RpcChannel(UniqueFd socket)
    : socket_(std::move(socket)), reader_(std::make_unique<FrameReader>(socket_.get()))
{
}

RpcChannel::~RpcChannel() = default;

HRESULT RpcChannel::create(REFIID iid)
{
    WireWriter request;
    request.guid(iid);
    std::vector<uint8_t> results;
    return exchange(request, FrameKind::Create, 0, results);
}

HRESULT RpcChannel::call(uint16_t method, WireWriter &args, std::vector<uint8_t> &results)
{
    return exchange(args, FrameKind::Call, method, results);
}

HRESULT RpcChannel::breakConnection()
{
    // Taking lock_ first means a call already in progress finishes before the socket goes; every
    // later exchange then answers RPC_E_DISCONNECTED.
    std::lock_guard guard(lock_);
    socket_.reset();
    return kCallFailed;
}

HRESULT RpcChannel::exchange(WireWriter &request, FrameKind kind, uint16_t method,
                             std::vector<uint8_t> &results)
{
    results.clear();
    // Read before taking lock_: a nested call on this channel from its own modal wait would block
    // forever on the non-recursive mutex, since the same thread holds it.
    if (waitingThread_.load() == std::this_thread::get_id())
        return RPC_E_CANTCALLOUT_AGAIN;
    std::lock_guard guard(lock_);
    if (!socket_)
        return RPC_E_DISCONNECTED;
    // Checked before a call id is taken, so an oversized request leaves both the connection and
    // the id sequence untouched.
    if (request.payloadSize() > kMaxPayload)
        return kFrameTooLarge;
    const uint32_t callId = nextCallId_++;
    FrameHeader header {};
    std::vector<uint8_t> payload;
    uint32_t status = 0;
    std::optional<ModalWait> modal;
    if (platform::com::inSingleThreadedApartment())
        modal.emplace(socket_.get());
    // Declared after the guard, so it is cleared before lock_ is released.
    const WaitingThread waiting(waitingThread_);
    if (!sendAll(socket_.get(), request.finish(kind, callId, method))
        || reader_->next(header, payload, modal ? &*modal : nullptr) != ReadResult::Frame
        || header.kind != FrameKind::Reply || header.callId != callId) {
        PLOG(Rpc, Warn) << "connection to the server broke in call " << callId;
        socket_.reset();
        return kCallFailed;
    }
    WireReader reader(payload);
    if (!reader.u32(status)) {
        socket_.reset();
        return kCallFailed;
    }
    if (status == static_cast<uint32_t>(RPC_E_DISCONNECTED))
        socket_.reset(); /* the object's apartment is gone, and the server closes */
    if (status != 0)
        return static_cast<HRESULT>(status);
    // The first 4 bytes of the payload are the status read above; only the bytes after it are
    // results.
    results.assign(payload.begin() + 4, payload.end());
    return S_OK;
}

} // namespace platform::rpc
