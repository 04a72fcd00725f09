/*
 * A connection against what its apartment does: a peer that leaves its replies unread holds
 * neither the apartment nor the other clients and is disconnected; calls queued to an
 * apartment that ends are answered; frames over the size limit are refused while the
 * connection goes on; the end of the multithreaded apartment waits for its calls in
 * flight and then releases its objects.
 */
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/rpc/rpc_channel.h"
#include "platform/rpc/tests/test_bulk.h"
#include "platform/rpc/wire_format.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

namespace {

using namespace std::chrono_literals;
using platform::rpc::FrameKind;
using platform::rpc::kFrameTooLarge;
using platform::rpc::kMaxPayload;
using platform::rpc::RpcChannel;
using platform::rpc::WireReader;
using platform::rpc::WireWriter;
using rpc_test::kBulkClass;
using rpc_test::kFill;
using rpc_test::liveBulks;

constexpr IID kIidBulk = platform::uuidOf<ITestBulk>();
/* Bounds every wait of a failing test; no result depends on it. */
constexpr DWORD kHangGuardMs = 30000;

std::filesystem::path endpoint()
{
    WCHAR text[39];
    StringFromGUID2(kBulkClass, text, 39);
    return platform::world::runDir() / "com" / (platform::toUtf8(text) + ".sock");
}

bool waitUntil(const std::function<bool()> &done)
{
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

/* The bulk class served from a single-threaded apartment on a thread of its own. The
 * thread pumps until hold(); on end() it leaves the apartment, by CoUninitialize (and lives
 * on until destroyed) or by ending without it. */
class ApartmentThread
{
public:
    enum class Ending { Uninitialize, ThreadEnd };

    explicit ApartmentThread(Ending ending = Ending::Uninitialize)
        : hold_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          end_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          leave_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        platform::UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_ = std::thread([this, ending, &ready] {
            threadId_ = GetCurrentThreadId();
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            IClassFactory *factory = rpc_test::newBulkFactory(false);
            DWORD cookie = 0;
            CoRegisterClassObject(kBulkClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie);
            factory->Release();
            SetEvent(ready.get());
            const HANDLE hold = hold_.get();
            while (MsgWaitForMultipleObjects(1, &hold, FALSE, kHangGuardMs, QS_ALLINPUT)
                   == WAIT_OBJECT_0 + 1) {
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
            }
            SetEvent(held_.get());
            WaitForSingleObject(end_.get(), kHangGuardMs);
            CoRevokeClassObject(cookie);
            if (ending == Ending::ThreadEnd)
                return;
            CoUninitialize();
            WaitForSingleObject(leave_.get(), kHangGuardMs);
        });
        WaitForSingleObject(ready.get(), kHangGuardMs);
    }
    ~ApartmentThread()
    {
        end();
        SetEvent(leave_.get());
        thread_.join();
    }
    ApartmentThread(const ApartmentThread &) = delete;
    ApartmentThread &operator=(const ApartmentThread &) = delete;

    /* The thread stops pumping: work posted to it stays queued. */
    void hold()
    {
        SetEvent(hold_.get());
        WaitForSingleObject(held_.get(), kHangGuardMs);
    }
    void end()
    {
        hold();
        SetEvent(end_.get());
    }
    DWORD threadId() const { return threadId_; }

private:
    platform::UniqueKernelHandle hold_, held_, end_, leave_;
    std::thread thread_;
    DWORD threadId_ = 0;
};

/* A connection to the class whose every wait is bounded. */
platform::UniqueFd connectBounded()
{
    platform::UniqueFd fd = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
    const timeval bound {kHangGuardMs / 1000, 0};
    if (fd) {
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    }
    return fd;
}

/* Fill through the channel: the call's answer, and the bytes that came back. */
HRESULT fill(RpcChannel &channel, uint32_t count, size_t *received = nullptr)
{
    WireWriter args;
    args.u32(count);
    std::vector<uint8_t> results;
    const HRESULT hr = channel.call(kFill, args, results);
    if (received)
        *received = results.size();
    return hr;
}

std::vector<uint8_t> frame(FrameKind kind, uint32_t callId, uint16_t method, WireWriter &&args)
{
    return std::move(args.finish(kind, callId, method));
}

std::vector<uint8_t> createFrame(uint32_t callId)
{
    WireWriter args;
    args.guid(kIidBulk);
    return frame(FrameKind::Create, callId, 0, std::move(args));
}

std::vector<uint8_t> fillFrame(uint32_t callId, uint32_t count)
{
    WireWriter args;
    args.u32(count);
    return frame(FrameKind::Call, callId, kFill, std::move(args));
}

bool sendBytes(int fd, const std::vector<uint8_t> &bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
        == static_cast<ssize_t>(bytes.size());
}

struct Reply {
    uint32_t callId = 0;
    uint32_t status = 0xFFFFFFFF;
    size_t length = 0;
};

/* The next reply on a raw connection; nullopt at its end. */
std::optional<Reply> readReply(int fd)
{
    uint8_t header[platform::rpc::kFrameHeaderSize];
    if (::recv(fd, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header))
        return std::nullopt;
    std::vector<uint8_t> payload(header[0] | header[1] << 8 | header[2] << 16
                                 | static_cast<uint32_t>(header[3]) << 24);
    if (!payload.empty()
        && ::recv(fd, payload.data(), payload.size(), MSG_WAITALL)
            != static_cast<ssize_t>(payload.size()))
        return std::nullopt;
    Reply reply;
    reply.callId
        = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
    reply.length = payload.size();
    WireReader in(payload);
    if (!in.u32(reply.status))
        return std::nullopt;
    return reply;
}

} // namespace

TEST(ApartmentConnection, APeerThatLeavesItsRepliesUnreadHoldsNobodyAndIsDisconnected)
{
    ApartmentThread server;
    platform::UniqueFd stuck = connectBounded();
    ASSERT_TRUE(stuck);
    ASSERT_TRUE(sendBytes(stuck.get(), createFrame(1)));
    const std::optional<Reply> created = readReply(stuck.get());
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 0u);
    constexpr uint32_t kReplyBytes = 4u << 20; /* far more than the socket holds */
    constexpr uint32_t kUnread = 4;
    for (uint32_t call = 0; call < kUnread; ++call)
        ASSERT_TRUE(sendBytes(stuck.get(), fillFrame(2 + call, kReplyBytes)));

    RpcChannel other(connectBounded());
    ASSERT_EQ(other.create(kIidBulk), S_OK) << "the apartment took the next client";
    for (int call = 0; call < 20; ++call)
        ASSERT_EQ(fill(other, 64), S_OK);
    EXPECT_EQ(liveBulks().load(), 2);

    EXPECT_TRUE(waitUntil([] { return liveBulks() == 1; }))
        << "the peer that does not read lost its object";
    size_t total = 0;
    uint8_t buffer[64 * 1024];
    ssize_t n = 0;
    while ((n = ::recv(stuck.get(), buffer, sizeof buffer, 0)) > 0)
        total += static_cast<size_t>(n);
    /* Its unread requests make the close a reset. */
    EXPECT_TRUE(n == 0 || errno == ECONNRESET) << "the server closed the connection";
    EXPECT_LT(total, size_t {kUnread} * kReplyBytes);
    EXPECT_EQ(fill(other, 64), S_OK) << "the other client is served on";
}

/* The case once for each way an apartment ends. */
void forEachEnding(const std::function<void(ApartmentThread::Ending)> &test)
{
    for (const auto ending :
         {ApartmentThread::Ending::Uninitialize, ApartmentThread::Ending::ThreadEnd}) {
        SCOPED_TRACE(ending == ApartmentThread::Ending::Uninitialize ? "CoUninitialize"
                                                                     : "thread end");
        test(ending);
    }
}

TEST(ApartmentConnection, CallsQueuedToAnApartmentThatEndsAreAnswered)
{
    forEachEnding([](ApartmentThread::Ending ending) {
        ApartmentThread server(ending);
        RpcChannel client(connectBounded());
        ASSERT_EQ(client.create(kIidBulk), S_OK);
        server.hold();
        auto queuedCall = std::async(std::launch::async, [&] { return fill(client, 8); });
        RpcChannel latecomer(connectBounded());
        auto queuedActivation
            = std::async(std::launch::async, [&] { return latecomer.create(kIidBulk); });
        std::this_thread::sleep_for(100ms); /* both are queued by now, most likely */
        server.end();
        EXPECT_EQ(queuedCall.get(), RPC_E_DISCONNECTED);
        EXPECT_EQ(fill(client, 8), RPC_E_DISCONNECTED) << "and every later call";
        EXPECT_EQ(queuedActivation.get(), CO_E_SERVER_STOPPING);
        EXPECT_TRUE(waitUntil([] { return liveBulks() == 0; })) << "the object was released";
    });
}

TEST(ApartmentConnection, AnApartmentThatEndsReleasesItsObjectsOnItsOwnThread)
{
    forEachEnding([](ApartmentThread::Ending ending) {
        ApartmentThread server(ending);
        RpcChannel client(connectBounded());
        ASSERT_EQ(client.create(kIidBulk), S_OK);
        ASSERT_EQ(liveBulks().load(), 1);
        server.end();
        /* The client keeps its connection open: the object goes with its apartment. */
        EXPECT_TRUE(waitUntil([] { return liveBulks() == 0; })) << "the object was released";
        EXPECT_EQ(rpc_test::lastBulkGoneOn().load(), server.threadId());
        EXPECT_EQ(fill(client, 8), RPC_E_DISCONNECTED);
    });
}

TEST(ApartmentConnection, FramesOverTheLimitAreRefusedAndTheConnectionGoesOn)
{
    ApartmentThread server;
    /* A peer that sends one anyway: its bytes are dropped and answered. */
    platform::UniqueFd raw = connectBounded();
    ASSERT_TRUE(raw);
    std::vector<uint8_t> oversized = fillFrame(2, 8);
    const uint32_t length = kMaxPayload + 1;
    for (int i = 0; i < 4; ++i)
        oversized[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    oversized.resize(platform::rpc::kFrameHeaderSize + length, 0x5A);
    ASSERT_TRUE(sendBytes(raw.get(), createFrame(1)));
    std::thread sender([&] {
        sendBytes(raw.get(), oversized);
        sendBytes(raw.get(), fillFrame(3, 8));
    });
    const std::optional<Reply> created = readReply(raw.get());
    const std::optional<Reply> refused = readReply(raw.get());
    const std::optional<Reply> filled = readReply(raw.get());
    sender.join();
    ASSERT_TRUE(created && refused && filled);
    EXPECT_EQ(created->status, 0u);
    EXPECT_EQ(refused->callId, 2u);
    EXPECT_EQ(refused->status, static_cast<uint32_t>(kFrameTooLarge));
    EXPECT_EQ(refused->length, 4u);
    EXPECT_EQ(filled->callId, 3u);
    EXPECT_EQ(filled->status, 0u);

    /* Through a channel: arguments or results over the limit fail their call alone. */
    RpcChannel channel(connectBounded());
    ASSERT_EQ(channel.create(kIidBulk), S_OK);
    WireWriter tooMuch;
    for (uint32_t i = 0; i <= kMaxPayload / 4; ++i)
        tooMuch.u32(i);
    std::vector<uint8_t> results;
    EXPECT_EQ(channel.call(kFill, tooMuch, results), kFrameTooLarge);
    EXPECT_EQ(fill(channel, kMaxPayload), kFrameTooLarge);
    size_t received = 0;
    EXPECT_EQ(fill(channel, 8, &received), S_OK);
    EXPECT_GT(received, 8u);
}

namespace {

/* A bulk object whose Fill of one byte waits until the test lets it go on. */
class SlowBulk final : public platform::ComObject<ITestBulk>
{
public:
    SlowBulk() { ++live; }

    HRESULT STDMETHODCALLTYPE Fill(DWORD count, DWORD *received) override
    {
        if (count == 1) {
            ++inCall;
            entered.set_value();
            goOn.wait_for(std::chrono::milliseconds(kHangGuardMs));
            --inCall;
        }
        *received = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ProcessId(DWORD *pid) override
    {
        *pid = GetCurrentProcessId();
        return S_OK;
    }

    static inline std::atomic<int> live {0};
    static inline std::atomic<int> inCall {0};
    static inline std::atomic<bool> goneUnderACall {false};
    static inline std::promise<void> entered;
    static inline std::shared_future<void> goOn;

private:
    ~SlowBulk() override
    {
        if (inCall > 0)
            goneUnderACall = true;
        --live;
    }
};

platform::ModuleLockCount g_slowModule;

} // namespace

/* The process leaves the multithreaded apartment while one client's call runs and another
 * client idles: the end waits for the call, whose answer arrives, then releases both
 * objects there and then, before anything they use can go; the idle client is told it was
 * disconnected. */
TEST(MultithreadedApartmentEnd, WaitsForTheCallsInFlightThenReleasesItsObjects)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IClassFactory *factory = new platform::ClassFactory<SlowBulk>(g_slowModule);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kBulkClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    factory->Release();
    std::promise<void> goOn;
    SlowBulk::goOn = goOn.get_future().share();
    std::future<void> entered = SlowBulk::entered.get_future();
    RpcChannel idle(connectBounded());
    RpcChannel busy(connectBounded());
    ASSERT_EQ(idle.create(kIidBulk), S_OK);
    ASSERT_EQ(busy.create(kIidBulk), S_OK);
    std::future<HRESULT> slow = std::async(std::launch::async, [&] { return fill(busy, 1); });
    ASSERT_EQ(entered.wait_for(std::chrono::milliseconds(kHangGuardMs)), std::future_status::ready);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);

    /* Let the call go on only once the end has begun to wait for it. */
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        goOn.set_value();
    });
    CoUninitialize();
    EXPECT_EQ(SlowBulk::live.load(), 0) << "the apartment's end left its objects";
    release.join();
    EXPECT_FALSE(SlowBulk::goneUnderACall.load());
    EXPECT_EQ(slow.get(), S_OK);
    EXPECT_EQ(fill(idle, 8), RPC_E_DISCONNECTED);
}
