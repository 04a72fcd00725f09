/*
 * An outgoing call from a single-threaded apartment against a peer that holds its answer: while
 * the call waits, the calls posted to the apartment run (those that call out themselves
 * included) and so does the thread's pump, other messages stay queued, a call that the pump
 * makes on the waiting connection is refused, and a peer that dies ends the call at once.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/com/call_pump.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/rpc/rpc_channel.h"
#include "platform/rpc/tests/test_bulk.h"
#include "platform/rpc/wire_format.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;
using platform::rpc::RpcChannel;
using platform::rpc::WireWriter;
using rpc_test::kBulkClass;

constexpr IID kIidBulk = platform::uuidOf<ITestBulk>();
/* Bounds every wait of a failing test; no result depends on it. */
constexpr auto kHangGuard = 30s;

bool waitUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void boundReceives(int fd)
{
    const timeval bound {std::chrono::duration_cast<std::chrono::seconds>(kHangGuard).count(), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

HRESULT emptyCall(RpcChannel &channel)
{
    WireWriter args;
    std::vector<uint8_t> results;
    return channel.call(0, args, results);
}

/* The server end of a connection on a thread: it reads each request and answers it S_OK once
 * released. */
class HeldPeer
{
public:
    HeldPeer()
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        client_.reset(ends[0]);
        peer_.reset(ends[1]);
        boundReceives(peer_.get());
        thread_ = std::thread([this] { serve(); });
    }
    ~HeldPeer()
    {
        release();
        ::shutdown(peer_.get(), SHUT_RDWR);
        thread_.join();
    }
    HeldPeer(const HeldPeer &) = delete;
    HeldPeer &operator=(const HeldPeer &) = delete;

    platform::UniqueFd takeClient() { return std::move(client_); }
    void release() { released_ = true; }
    int requests() const { return requests_; }

private:
    void serve()
    {
        for (;;) {
            uint8_t head[platform::rpc::kFrameHeaderSize];
            platform::rpc::FrameHeader header {};
            if (::recv(peer_.get(), head, sizeof head, MSG_WAITALL) != sizeof head
                || !platform::rpc::decodeFrameHeader(head, header))
                return;
            std::vector<uint8_t> payload(header.length);
            if (!payload.empty()
                && ::recv(peer_.get(), payload.data(), payload.size(), MSG_WAITALL)
                    != static_cast<ssize_t>(payload.size()))
                return;
            ++requests_;
            if (!waitUntil([this] { return released_.load(); })) {
                ::shutdown(peer_.get(), SHUT_RDWR); /* a failing test's call ends */
                return;
            }
            WireWriter reply;
            reply.u32(S_OK);
            const std::vector<uint8_t> &bytes
                = reply.finish(platform::rpc::FrameKind::Reply, header.callId, 0);
            ::send(peer_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }

    platform::UniqueFd client_;
    platform::UniqueFd peer_;
    std::atomic<bool> released_ {false};
    std::atomic<int> requests_ {0};
    std::thread thread_;
};

/* The counting pump of the calling apartment, and what it does besides. */
std::atomic<int> g_pumpRuns {0};
std::function<void()> g_pumpAlso;

void countingPump()
{
    ++g_pumpRuns;
    if (g_pumpAlso)
        g_pumpAlso();
}

/* The connection that a CallingOut object calls out on. */
RpcChannel *g_outward = nullptr;
platform::ModuleLockCount g_module;

/* A bulk object whose Fill makes a call of its own on g_outward first. */
class CallingOut final : public platform::ComObject<ITestBulk>
{
public:
    HRESULT STDMETHODCALLTYPE Fill(DWORD count, DWORD *received) override
    {
        *received = count;
        return emptyCall(*g_outward);
    }
    HRESULT STDMETHODCALLTYPE ProcessId(DWORD *pid) override
    {
        *pid = GetCurrentProcessId();
        return S_OK;
    }

private:
    platform::ModuleLock live_ {g_module};
};

/* A thread in a single-threaded apartment that serves the bulk class (by the factory given),
 * registers the counting pump unless told not to and makes one call. Once the call returned it
 * looks whether a WM_APP posted during the call is still queued, then runs its messages until
 * it is let go. */
class CallingApartment
{
public:
    enum class Pump { Counting, None };

    explicit CallingApartment(std::function<HRESULT()> call,
                              IClassFactory *factory = rpc_test::newBulkFactory(false),
                              Pump pump = Pump::Counting)
    {
        thread_ = std::thread([this, call = std::move(call), factory, pump] {
            threadId_ = GetCurrentThreadId();
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            DWORD cookie = 0;
            CoRegisterClassObject(kBulkClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie);
            factory->Release();
            {
                std::optional<platform::com::CallPumpRegistration> registration;
                if (pump == Pump::Counting)
                    registration.emplace(&countingPump);
                ready_ = true;
                result_ = call();
            }
            MSG message;
            appStillQueued_ = PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_REMOVE);
            returned_ = true;
            while (!leave_) {
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
            CoRevokeClassObject(cookie);
            CoUninitialize();
        });
        EXPECT_TRUE(waitUntil([this] { return ready_.load(); }));
    }
    ~CallingApartment()
    {
        leave_ = true;
        thread_.join();
    }
    CallingApartment(const CallingApartment &) = delete;
    CallingApartment &operator=(const CallingApartment &) = delete;

    DWORD threadId() const { return threadId_; }
    bool returned() const { return returned_; }
    bool waitForReturn() const
    {
        return waitUntil([this] { return returned_.load(); });
    }
    HRESULT result() const { return result_; }
    bool appStillQueued() const { return appStillQueued_; }

private:
    std::thread thread_;
    std::atomic<DWORD> threadId_ {0};
    std::atomic<bool> ready_ {false};
    std::atomic<bool> returned_ {false};
    std::atomic<bool> leave_ {false};
    std::atomic<HRESULT> result_ {E_UNEXPECTED};
    std::atomic<bool> appStillQueued_ {false};
};

/* A connection to the bulk class whose receives are bounded. */
platform::UniqueFd connectBulk()
{
    WCHAR text[39];
    StringFromGUID2(kBulkClass, text, 39);
    platform::UniqueFd fd = platform::connectUnixSocket(
        platform::world::runDir() / "com" / (platform::toUtf8(text) + ".sock"), SOCK_STREAM);
    if (fd)
        boundReceives(fd.get());
    return fd;
}

class ModalCall : public testing::Test
{
protected:
    void SetUp() override
    {
        g_pumpRuns = 0;
        g_pumpAlso = nullptr;
    }
    void TearDown() override { g_pumpAlso = nullptr; }
};

} // namespace

TEST_F(ModalCall, RunsTheApartmentsCallsAndItsPumpWhileItWaits)
{
    HeldPeer peer;
    RpcChannel channel(peer.takeClient());
    CallingApartment apartment([&] { return emptyCall(channel); });
    ASSERT_TRUE(waitUntil([&] { return peer.requests() == 1; }));

    EXPECT_TRUE(PostThreadMessageW(apartment.threadId(), WM_APP, 0, 0));
    /* A client of the object the waiting apartment serves is served. */
    RpcChannel client(connectBulk());
    EXPECT_EQ(client.create(kIidBulk), S_OK);
    WireWriter args;
    args.u32(16);
    std::vector<uint8_t> results;
    EXPECT_EQ(client.call(rpc_test::kFill, args, results), S_OK);
    EXPECT_TRUE(waitUntil([] { return g_pumpRuns >= 3; })) << "the pump ran " << g_pumpRuns;
    EXPECT_FALSE(apartment.returned()) << "the answer is still held";

    peer.release();
    ASSERT_TRUE(apartment.waitForReturn());
    EXPECT_EQ(apartment.result(), S_OK);
    EXPECT_TRUE(apartment.appStillQueued()) << "the wait took a message it cannot run";
    EXPECT_EQ(peer.requests(), 1);
}

/* Without a pump the wait wakes for posts alone: a call it ran that waited for a reply of
 * its own leaves it woken by the next. */
TEST_F(ModalCall, GoesOnServingTheApartmentAfterACallItRanCalledOut)
{
    HeldPeer outward;
    outward.release();
    RpcChannel outwardChannel(outward.takeClient());
    g_outward = &outwardChannel;
    HeldPeer peer;
    RpcChannel channel(peer.takeClient());
    CallingApartment apartment([&] { return emptyCall(channel); },
                               new platform::ClassFactory<CallingOut>(g_module),
                               CallingApartment::Pump::None);
    ASSERT_TRUE(waitUntil([&] { return peer.requests() == 1; }));

    RpcChannel client(connectBulk());
    EXPECT_EQ(client.create(kIidBulk), S_OK);
    for (int call = 1; call <= 3; ++call) {
        WireWriter args;
        args.u32(16);
        std::vector<uint8_t> results;
        EXPECT_EQ(client.call(rpc_test::kFill, args, results), S_OK) << "call " << call;
        EXPECT_EQ(outward.requests(), call);
    }
    EXPECT_FALSE(apartment.returned()) << "the answer is still held";

    peer.release();
    ASSERT_TRUE(apartment.waitForReturn());
    EXPECT_EQ(apartment.result(), S_OK);
    g_outward = nullptr;
}

TEST_F(ModalCall, RefusesACallOnTheWaitingConnectionAndLetsItGoOn)
{
    HeldPeer peer;
    RpcChannel channel(peer.takeClient());
    std::atomic<HRESULT> nested {E_UNEXPECTED};
    g_pumpAlso = [&] {
        if (g_pumpRuns == 1)
            nested = emptyCall(channel);
    };
    CallingApartment apartment([&] { return emptyCall(channel); });
    ASSERT_TRUE(waitUntil([] { return g_pumpRuns >= 2; }));
    EXPECT_EQ(nested.load(), RPC_E_CANTCALLOUT_AGAIN);
    EXPECT_EQ(peer.requests(), 1) << "the refused call was not sent";

    peer.release();
    ASSERT_TRUE(apartment.waitForReturn());
    EXPECT_EQ(apartment.result(), S_OK);
    EXPECT_EQ(emptyCall(channel), S_OK) << "the connection goes on";
    EXPECT_EQ(peer.requests(), 2);
}

TEST_F(ModalCall, EndsAtOnceWhenThePeerProcessIsKilled)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    RpcChannel channel {platform::UniqueFd(ends[0])};
    CallingApartment apartment([&] { return emptyCall(channel); });
    /* The peer is a process that holds the connection and never answers; going first, it
     * ends the call of a failing test. */
    scanstack::test::ChildProcess holder("/bin/sleep", {"600"});
    close(ends[1]);
    ASSERT_TRUE(waitUntil([] { return g_pumpRuns >= 1; })) << "the call waits";

    holder.kill(SIGKILL);
    EXPECT_TRUE(holder.wait(kHangGuard));
    ASSERT_TRUE(apartment.waitForReturn());
    EXPECT_EQ(apartment.result(), platform::rpc::kCallFailed);
    EXPECT_EQ(emptyCall(channel), RPC_E_DISCONNECTED);
}
