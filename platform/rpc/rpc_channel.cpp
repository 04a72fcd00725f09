/*
 * The client end of a connection: one request at a time, each matched with its reply.
 */
#include "platform/rpc/rpc_channel.h"

#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/rpc/socket_io.h"
#include "platform/rpc/wire_format.h"

PLATFORM_LOG_CATEGORY(Rpc, "Platform.Rpc")

namespace platform::rpc {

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
    std::lock_guard guard(lock_);
    socket_.reset();
    return kCallFailed;
}

HRESULT RpcChannel::exchange(WireWriter &request, FrameKind kind, uint16_t method,
                             std::vector<uint8_t> &results)
{
    results.clear();
    std::lock_guard guard(lock_);
    if (!socket_)
        return RPC_E_DISCONNECTED;
    if (request.payloadSize() > kMaxPayload)
        return kFrameTooLarge;
    const uint32_t callId = nextCallId_++;
    FrameHeader header {};
    std::vector<uint8_t> payload;
    uint32_t status = 0;
    if (!sendAll(socket_.get(), request.finish(kind, callId, method))
        || reader_->next(header, payload) != ReadResult::Frame || header.kind != FrameKind::Reply
        || header.callId != callId) {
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
    results.assign(payload.begin() + 4, payload.end());
    return S_OK;
}

} // namespace platform::rpc
