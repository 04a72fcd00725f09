/*
 * One connection of a local server: its frames, its object, and the caller's identity that
 * its calls can ask for.
 */
#include "platform/rpc/server_connection.h"

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/com/objbase.h"
#include "platform/kernel/posted_call.h"
#include "platform/rpc/proxy_stub.h"
#include "platform/rpc/socket_io.h"
#include "platform/rpc/wire_format.h"

PLATFORM_LOG_CATEGORY(RpcServer, "Platform.Rpc.Server")

namespace platform::rpc {

namespace {

struct Caller {
    DWORD processId;
    DWORD userId;
};

/* The caller of the frame the thread is serving, while it serves one. */
thread_local const Caller *t_caller = nullptr;

class CallerScope
{
public:
    explicit CallerScope(const Caller &caller) : previous_(t_caller) { t_caller = &caller; }
    ~CallerScope() { t_caller = previous_; }
    CallerScope(const CallerScope &) = delete;
    CallerScope &operator=(const CallerScope &) = delete;

private:
    const Caller *previous_;
};

/* Work run on the object's thread while the connection's thread waits for it. */
class ApartmentTask final : public platform::kernel::PostedCall
{
public:
    explicit ApartmentTask(std::function<void()> work) : work_(std::move(work)) { }
    void run() override
    {
        work_();
        done_.set_value();
    }
    void wait() { done_.get_future().wait(); }

private:
    std::function<void()> work_;
    std::promise<void> done_;
};

/* The object of one connection and the frames that reach it. Lives on the object's thread
 * (made anywhere, used and destroyed there). */
class Session
{
public:
    Session(std::shared_ptr<ClassHome> home, const Caller &caller)
        : home_(std::move(home)), caller_(caller)
    {
    }
    ~Session()
    {
        if (object_)
            static_cast<IUnknown *>(object_)->Release();
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    /* Handles one frame; false when the connection must close. */
    bool handle(const FrameHeader &header, std::span<const uint8_t> payload,
                std::vector<uint8_t> &reply)
    {
        CallerScope scope(caller_);
        WireReader in(payload);
        WireWriter out;
        if (header.kind == FrameKind::Create) {
            GUID iid {};
            if (object_ || !in.guid(iid) || !in.atEnd())
                return false;
            out.u32(static_cast<uint32_t>(create(iid)));
        } else if (header.kind == FrameKind::Call) {
            if (!object_)
                return false;
            out.u32(0);
            if (!stub_(object_, header.method, in, out) || !in.atEnd())
                return false;
        } else {
            return false;
        }
        reply = std::move(out.finish(FrameKind::Reply, header.callId, 0));
        return true;
    }

private:
    HRESULT create(REFIID iid)
    {
        const std::optional<ProxyStub> proxyStub = findProxyStub(iid);
        if (!proxyStub)
            return E_NOINTERFACE;
        void *object = nullptr;
        const HRESULT hr = home_->factory->CreateInstance(nullptr, iid, &object);
        if (FAILED(hr))
            return hr;
        if (!object)
            return E_UNEXPECTED;
        object_ = object;
        stub_ = proxyStub->invokeStub;
        return hr;
    }

    std::shared_ptr<ClassHome> home_;
    const Caller caller_;
    void *object_ = nullptr;
    InvokeStub stub_ = nullptr;
};

/* Runs work on the object's thread; false when that thread takes no more work. */
bool onObjectThread(DWORD threadId, bool apartmentThreaded, std::function<void()> work)
{
    if (!apartmentThreaded) {
        work();
        return true;
    }
    ApartmentTask task(std::move(work));
    if (!platform::kernel::postCall(threadId, task))
        return false;
    task.wait();
    return true;
}

/* One frame, handled on the object's thread, which sends the reply itself: the client need
 * not wait for the connection's thread to wake first. The connection's thread waits for the
 * call only once it has the next frame (or the end), so between calls it sleeps on the
 * socket alone. A call that fails shuts the connection down, which ends that wait too. */
class FrameCall final : public platform::kernel::PostedCall
{
public:
    FrameHeader header {};
    std::vector<uint8_t> payload;

    /* Starts the call for session on the socket; false when the object's thread takes no
     * more work. */
    bool start(Session &session, int socket, DWORD threadId, bool apartmentThreaded)
    {
        session_ = &session;
        socket_ = socket;
        done_ = false;
        if (!apartmentThreaded) {
            run();
            return true;
        }
        return platform::kernel::postCall(threadId, *this);
    }

    void run() override
    {
        handled_ = session_->handle(header, payload, reply_);
        sent_ = handled_ && sendAll(socket_, reply_);
        if (!sent_)
            ::shutdown(socket_, SHUT_RDWR);
        std::lock_guard lock(mutex_);
        done_ = true;
        finished_.notify_one();
    }

    /* Waits for the call; false when the connection must close. */
    bool finish(DWORD processId)
    {
        {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [this] { return done_; });
        }
        if (!handled_) {
            PLOG(RpcServer, Warn) << "unexpected frame from process " << processId
                                  << ": connection closed";
        }
        return sent_;
    }

private:
    Session *session_ = nullptr;
    int socket_ = -1;
    std::vector<uint8_t> reply_;
    bool handled_ = false;
    bool sent_ = false;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
};

std::optional<Caller> peerOf(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return Caller {static_cast<DWORD>(credentials.pid), static_cast<DWORD>(credentials.uid)};
}

void serve(std::shared_ptr<ClassHome> home, UniqueFd socket)
{
    const std::optional<Caller> caller = peerOf(socket.get());
    if (!caller)
        return;
    const DWORD threadId = home->threadId;
    const bool apartmentThreaded = home->apartmentThreaded;
    auto session = std::make_unique<Session>(std::move(home), *caller);
    FrameReader frames(socket.get());
    /* Two calls in turn: the next frame is read while the previous call may still run. */
    FrameCall calls[2];
    FrameCall *previous = nullptr;
    for (size_t turn = 0;; turn ^= 1) {
        FrameCall &call = calls[turn];
        const ReadResult read = frames.next(call.header, call.payload);
        if (previous && !previous->finish(caller->processId)) {
            previous = nullptr;
            break;
        }
        previous = nullptr;
        if (read == ReadResult::Malformed) {
            PLOG(RpcServer, Warn) << "malformed frame from process " << caller->processId
                                  << ": connection closed";
        }
        if (read != ReadResult::Frame)
            break;
        if (!call.start(*session, socket.get(), threadId, apartmentThreaded))
            break;
        previous = &call;
    }
    socket.reset();
    /* A thread that takes no more work has left its objects; release them here. */
    if (!onObjectThread(threadId, apartmentThreaded, [&] { session.reset(); }))
        session.reset();
}

} // namespace

ClassHome::~ClassHome()
{
    factory->Release();
}

void startConnection(std::shared_ptr<ClassHome> home, UniqueFd socket)
{
    if (serveInline()) {
        serve(std::move(home), std::move(socket));
        endedInline();
        return;
    }
    std::thread(serve, std::move(home), std::move(socket)).detach();
}

} // namespace platform::rpc

HRESULT CoGetCallerCredentials(LPDWORD pdwProcessId, LPDWORD pdwUserId)
{
    using platform::rpc::t_caller;
    if (!t_caller)
        return RPC_E_CALL_COMPLETE;
    if (pdwProcessId)
        *pdwProcessId = t_caller->processId;
    if (pdwUserId)
        *pdwUserId = t_caller->userId;
    return S_OK;
}
