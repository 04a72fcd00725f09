/*
 * One connection of a local server: its frames, its object, and the caller's identity that
 * its calls can ask for.
 */
#include "platform/rpc/server_connection.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <sys/socket.h>

#include "platform/base/log.h"
#include "platform/com/objbase.h"
#include "platform/kernel/posted_call.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/rpc/local_server.h"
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

/* Whether a piece of posted work ran or its apartment ended first; the poster waits for
 * either. */
class Completion
{
public:
    enum class Outcome { Ran, Abandoned };

    void finish(Outcome outcome)
    {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
        finished_.notify_one();
    }
    Outcome wait()
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return outcome_.has_value(); });
        return *outcome_;
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<Outcome> outcome_;
};

/* Work run on the object's thread while the connection's thread waits for it; also when
 * that thread leaves its apartment first, as the apartment's objects go with it. */
class ApartmentTask final : public platform::kernel::PostedCall
{
public:
    explicit ApartmentTask(std::function<void()> work) : work_(std::move(work)) { }
    void run() override
    {
        work_();
        completion_.finish(Completion::Outcome::Ran);
    }
    void apartmentEnds() override { run(); }
    void abandon() override { completion_.finish(Completion::Outcome::Abandoned); }
    bool ran() { return completion_.wait() == Completion::Outcome::Ran; }

private:
    std::function<void()> work_;
    Completion completion_;
};

class Session;

/* The objects of connections served in single-threaded apartments, by apartment thread.
 * When an apartment ends, its thread releases them before refusing work, as COM
 * disconnects an apartment's objects in CoUninitialize: a connection that closes later
 * finds its object gone and releases nothing on its own thread. */
struct ApartmentObjects {
    std::mutex lock;
    std::multimap<DWORD, Session *> sessions;
};

ApartmentObjects &apartmentObjects()
{
    /* Never destroyed: connection threads may outlive the exit of main. */
    static ApartmentObjects *objects = new ApartmentObjects;
    return *objects;
}

/* The calls into the multithreaded apartment's objects in flight, so that the apartment's
 * end waits for them, then releases its objects (as CoUninitialize disconnects them) before
 * the process goes on to destroy what they use. A connection that ends after that leaves its
 * object to the end; one that is refused entry answers as for an apartment that is gone. */
struct MultithreadedCalls {
    std::mutex lock;
    std::condition_variable idle;
    int inFlight = 0;
    /* Threads joined, counted here with the end: a thread that joins while the last one
     * leaves keeps the apartment, whichever of the two comes first to the lock. */
    unsigned threads = 0;
    bool ended = false;
    /* Objects of connections that closed while the end waited for the calls. */
    std::vector<IUnknown *> left;
};

MultithreadedCalls &multithreadedCalls()
{
    /* Never destroyed: connection threads may outlive the exit of main. */
    static MultithreadedCalls *calls = new MultithreadedCalls;
    return *calls;
}

/* One call into the multithreaded apartment, for as long as it runs; false once the
 * apartment ended. */
class MultithreadedCall
{
public:
    MultithreadedCall()
    {
        MultithreadedCalls &calls = multithreadedCalls();
        std::lock_guard guard(calls.lock);
        entered_ = !calls.ended;
        if (entered_)
            ++calls.inFlight;
    }
    ~MultithreadedCall()
    {
        if (!entered_)
            return;
        MultithreadedCalls &calls = multithreadedCalls();
        std::lock_guard guard(calls.lock);
        if (--calls.inFlight == 0)
            calls.idle.notify_all();
    }
    MultithreadedCall(const MultithreadedCall &) = delete;
    MultithreadedCall &operator=(const MultithreadedCall &) = delete;
    explicit operator bool() const { return entered_; }

private:
    bool entered_ = false;
};

/* The key of the multithreaded apartment's objects among the apartments'. */
constexpr DWORD kMultithreadedApartment = 0;

/* Releases the apartment's objects when its thread ends without leaving it first. */
struct ApartmentThreadEnd {
    ~ApartmentThreadEnd() { releaseApartmentObjects(); }
    void arm() { }
};

thread_local ApartmentThreadEnd t_apartmentThreadEnd;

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
        if (IUnknown *object = takeObject())
            object->Release();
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
            if (out.payloadSize() > kMaxPayload) {
                reply = statusReply(header.callId, kFrameTooLarge);
                return true;
            }
        } else {
            return false;
        }
        reply = std::move(out.finish(FrameKind::Reply, header.callId, 0));
        return true;
    }

    static std::vector<uint8_t> statusReply(uint32_t callId, HRESULT status)
    {
        WireWriter out;
        out.u32(static_cast<uint32_t>(status));
        return std::move(out.finish(FrameKind::Reply, callId, 0));
    }

private:
    HRESULT create(REFIID iid)
    {
        const std::optional<unsigned> serving = serverServing();
        if (!serving || home_->revoked)
            return CO_E_SERVER_STOPPING;
        const std::optional<ProxyStub> proxyStub = findProxyStub(iid);
        if (!proxyStub)
            return E_NOINTERFACE;
        void *object = nullptr;
        const HRESULT hr = home_->factory->CreateInstance(nullptr, iid, &object);
        if (FAILED(hr))
            return hr;
        if (!object)
            return E_UNEXPECTED;
        /* The server began to end while the object was made: the server's owner may have
         * decided to quit already, so the client must go to a new server. */
        if (serverServing() != serving || home_->revoked) {
            static_cast<IUnknown *>(object)->Release();
            return CO_E_SERVER_STOPPING;
        }
        object_ = object;
        stub_ = proxyStub->invokeStub;
        if (home_->apartmentThreaded)
            t_apartmentThreadEnd.arm();
        ApartmentObjects &objects = apartmentObjects();
        std::lock_guard guard(objects.lock);
        objects.sessions.emplace(
            home_->apartmentThreaded ? GetCurrentThreadId() : kMultithreadedApartment, this);
        return hr;
    }

    /* The object, which this session no longer holds. */
    IUnknown *takeObject()
    {
        ApartmentObjects &objects = apartmentObjects();
        std::lock_guard guard(objects.lock);
        std::erase_if(objects.sessions, [this](const auto &entry) { return entry.second == this; });
        return static_cast<IUnknown *>(std::exchange(object_, nullptr));
    }

    friend void platform::rpc::releaseApartmentObjects();
    friend std::vector<IUnknown *> takeApartmentObjects(DWORD apartment);
    friend void releaseMultithreadedSession(std::unique_ptr<Session> session);

    std::shared_ptr<ClassHome> home_;
    const Caller caller_;
    void *object_ = nullptr;
    InvokeStub stub_ = nullptr;
};

/* The objects the apartment's connections keep, which they no longer hold. */
std::vector<IUnknown *> takeApartmentObjects(DWORD apartment)
{
    std::vector<IUnknown *> taken;
    ApartmentObjects &objects = apartmentObjects();
    std::lock_guard guard(objects.lock);
    const auto [first, last] = objects.sessions.equal_range(apartment);
    for (auto entry = first; entry != last; ++entry)
        taken.push_back(static_cast<IUnknown *>(std::exchange(entry->second->object_, nullptr)));
    objects.sessions.erase(first, last);
    return taken;
}

/* Ends a session of the multithreaded apartment on its connection's thread: its object is
 * released there while the apartment lasts, and left to the apartment's end otherwise. */
void releaseMultithreadedSession(std::unique_ptr<Session> session)
{
    if (MultithreadedCall call; call) {
        session.reset();
        return;
    }
    MultithreadedCalls &calls = multithreadedCalls();
    std::lock_guard guard(calls.lock);
    if (IUnknown *object = session->takeObject())
        calls.left.push_back(object);
}

/* Runs work on the object's thread; false when that thread takes no more work. */
bool onObjectThread(DWORD threadId, std::function<void()> work)
{
    ApartmentTask task(std::move(work));
    return platform::kernel::postCall(threadId, task) && task.ran();
}

/* One frame, handled on the object's thread, which puts what the socket takes of the reply
 * on it at once: the client need not wait for the connection's thread to wake first, and
 * the object's thread never waits for the client. */
class FrameCall final : public platform::kernel::PostedCall
{
public:
    enum class Outcome {
        Replied, /* the reply is sent but for rest() */
        Refused, /* the frame is one the connection closes for */
        Broken, /* the connection failed while the reply went out */
        Abandoned /* the object's thread takes no more work */
    };

    FrameCall(Session &session, int socket, const FrameHeader &header, std::vector<uint8_t> payload)
        : session_(session), socket_(socket), header_(header), payload_(std::move(payload))
    {
    }

    /* Handles the frame on the object's thread and waits for it. */
    Outcome handle(DWORD threadId, bool apartmentThreaded)
    {
        if (!apartmentThreaded) {
            const MultithreadedCall call;
            if (!call)
                return Outcome::Abandoned;
            run();
        } else if (!platform::kernel::postCall(threadId, *this)) {
            return Outcome::Abandoned;
        }
        if (completion_.wait() == Completion::Outcome::Abandoned)
            return Outcome::Abandoned;
        return outcome_;
    }

    /* The part of the reply the socket did not take at once. */
    std::span<const uint8_t> rest() const { return std::span(reply_).subspan(sent_); }

    void run() override
    {
        if (!session_.handle(header_, payload_, reply_)) {
            outcome_ = Outcome::Refused;
        } else if (const std::optional<size_t> sent = sendWithoutWaiting(socket_, reply_)) {
            sent_ = *sent;
            outcome_ = Outcome::Replied;
        } else {
            outcome_ = Outcome::Broken;
        }
        completion_.finish(Completion::Outcome::Ran);
    }

    void abandon() override { completion_.finish(Completion::Outcome::Abandoned); }

private:
    Session &session_;
    const int socket_;
    const FrameHeader header_;
    const std::vector<uint8_t> payload_;
    std::vector<uint8_t> reply_;
    size_t sent_ = 0;
    Outcome outcome_ = Outcome::Refused;
    Completion completion_;
};

std::optional<Caller> peerOf(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return Caller {static_cast<DWORD>(credentials.pid), static_cast<DWORD>(credentials.uid)};
}

/* Serves the frames of the connection until it closes. */
void serveFrames(Session &session, int socket, DWORD threadId, bool apartmentThreaded,
                 DWORD processId)
{
    FrameReader frames(socket, kFrameArrivalLimit);
    for (;;) {
        FrameHeader header {};
        std::vector<uint8_t> payload;
        const ReadResult read = frames.next(header, payload);
        if (read == ReadResult::Late) {
            PLOG(RpcServer, Warn) << "process " << processId << " left a frame unfinished for "
                                  << kFrameArrivalLimit.count() << " s: disconnected";
            return;
        }
        if (read == ReadResult::Oversized) {
            PLOG(RpcServer, Warn) << "frame of " << header.length << " bytes from process "
                                  << processId << " refused";
            if (!sendWithin(socket, Session::statusReply(header.callId, kFrameTooLarge),
                            kReplyStallLimit))
                return;
            continue;
        }
        if (read == ReadResult::Malformed) {
            PLOG(RpcServer, Warn) << "malformed frame from process " << processId
                                  << ": connection closed";
        }
        if (read != ReadResult::Frame)
            return;
        FrameCall call(session, socket, header, std::move(payload));
        switch (call.handle(threadId, apartmentThreaded)) {
        case FrameCall::Outcome::Replied:
            if (sendWithin(socket, call.rest(), kReplyStallLimit))
                continue;
            PLOG(RpcServer, Warn) << "process " << processId << " left its reply unread for "
                                  << kReplyStallLimit.count() << " s: disconnected";
            return;
        case FrameCall::Outcome::Abandoned:
            sendWithin(socket,
                       Session::statusReply(header.callId,
                                            header.kind == FrameKind::Create ? CO_E_SERVER_STOPPING
                                                                             : RPC_E_DISCONNECTED),
                       kReplyStallLimit);
            return;
        case FrameCall::Outcome::Refused:
            PLOG(RpcServer, Warn) << "unexpected frame from process " << processId
                                  << ": connection closed";
            return;
        case FrameCall::Outcome::Broken:
            return;
        }
    }
}

void serve(std::shared_ptr<ClassHome> home, UniqueFd socket)
{
    const std::optional<Caller> caller = peerOf(socket.get());
    if (!caller)
        return;
    /* A world is one user's machine: another user who reaches the socket gets nothing. */
    if (caller->userId != ::geteuid()) {
        PLOG(RpcServer, Warn) << "connection of uid " << caller->userId << " (process "
                              << caller->processId << ") refused";
        return;
    }
    const DWORD threadId = home->threadId;
    const bool apartmentThreaded = home->apartmentThreaded;
    auto session = std::make_unique<Session>(std::move(home), *caller);
    serveFrames(*session, socket.get(), threadId, apartmentThreaded, caller->processId);
    socket.reset();
    if (!apartmentThreaded) {
        releaseMultithreadedSession(std::move(session));
        return;
    }
    /* A thread that takes no more work has released the object when it left its apartment. */
    if (!onObjectThread(threadId, [&] { session.reset(); }))
        session.reset();
}

} // namespace

void releaseApartmentObjects()
{
    for (IUnknown *object : takeApartmentObjects(GetCurrentThreadId()))
        object->Release();
}

void joinMultithreadedApartment()
{
    MultithreadedCalls &calls = multithreadedCalls();
    std::lock_guard guard(calls.lock);
    ++calls.threads;
    calls.ended = false;
    calls.idle.notify_all();
}

void leaveMultithreadedApartment()
{
    std::vector<IUnknown *> released;
    {
        MultithreadedCalls &calls = multithreadedCalls();
        std::unique_lock guard(calls.lock);
        if (--calls.threads > 0)
            return;
        calls.ended = true;
        calls.idle.wait(guard, [&] { return calls.inFlight == 0 || calls.threads > 0; });
        /* The objects of connections that closed meanwhile go either way. */
        released.swap(calls.left);
        if (calls.threads == 0) {
            const std::vector<IUnknown *> served = takeApartmentObjects(kMultithreadedApartment);
            released.insert(released.end(), served.begin(), served.end());
        }
    }
    for (IUnknown *object : released)
        object->Release();
}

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
    /* Far above what the stack's clients open at once; a connection past it is closed. */
    constexpr int kMaxConnections = 128;
    static std::atomic<int> served {0};
    if (served.fetch_add(1) >= kMaxConnections) {
        served.fetch_sub(1);
        PLOG(RpcServer, Warn) << kMaxConnections << " connections are served: one more refused";
        return;
    }
    try {
        std::thread([home = std::move(home), socket = std::move(socket)]() mutable {
            serve(std::move(home), std::move(socket));
            served.fetch_sub(1);
        }).detach();
    } catch (const std::system_error &error) {
        /* The connection closes with the work that was to serve it; the acceptor goes on. */
        served.fetch_sub(1);
        PLOG(RpcServer, Warn) << "no thread for a connection: " << error.what();
    }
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
