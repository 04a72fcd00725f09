/*
 * RpcChannel: the client end of one connection to a local server's object. Proxies send
 * their calls through it.
 *
 * Results: a call answers what its reply carries; when the connection breaks during a call
 * (the server died, a reply did not decode) that call answers HRESULT_FROM_WIN32
 * (RPC_S_CALL_FAILED), 0x800706BE, and every later one RPC_E_DISCONNECTED, at once; the same
 * follows a reply of RPC_E_DISCONNECTED (the object's apartment ended). A call whose
 * arguments are over the frame limit answers kFrameTooLarge without being sent, and the
 * connection stays as it was.
 *
 * A call from a single-threaded apartment waits in the modal loop (modal_wait.h): it runs
 * the calls posted to the apartment and the thread's pump (platform/com/call_pump.h) until
 * its reply comes. A call that these make on the channel whose call is waiting on their
 * thread answers RPC_E_CANTCALLOUT_AGAIN without being sent; a call on another channel goes
 * out. The channel must outlive its calls: what a modal wait runs must not destroy the
 * channel (release the proxy) whose call waits.
 *
 * Thread-safe: calls of several threads take turns, each waiting for its own reply.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/unique_handle.h"
#include "platform/base/winerror.h"
#include "platform/oleaut/guid.h"
#include "platform/rpc/wire_format.h"

namespace platform::rpc {

class FrameReader;

inline constexpr HRESULT kCallFailed = HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);

class PLATFORM_API RpcChannel
{
public:
    explicit RpcChannel(UniqueFd socket);
    ~RpcChannel();
    RpcChannel(const RpcChannel &) = delete;
    RpcChannel &operator=(const RpcChannel &) = delete;

    /* Asks the server to make the connection's object for iid: the server's answer. */
    HRESULT create(REFIID iid);

    /* Calls method with the arguments in args (a writer the proxy filled). On S_OK results
     * holds the stub's results; else it is empty. */
    HRESULT call(uint16_t method, WireWriter &args, std::vector<uint8_t> &results);

    /* A proxy found a reply it cannot read: the connection is not trusted any more. Answers
     * the result of the broken call. */
    HRESULT breakConnection();

private:
    HRESULT exchange(WireWriter &request, FrameKind kind, uint16_t method,
                     std::vector<uint8_t> &results);

    std::mutex lock_;
    /* The thread whose call holds lock_ while it waits for the reply. */
    std::atomic<std::thread::id> waitingThread_;
    UniqueFd socket_;
    std::unique_ptr<FrameReader> reader_;
    uint32_t nextCallId_ = 1;
};

} // namespace platform::rpc
