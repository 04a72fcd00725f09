/*
 * Serving class objects to other processes: the endpoint exists exactly while the class is
 * served, suspension included; the caller's identity is there only inside a call.
 */
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/com/class_factory.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/rpc/tests/test_bulk.h"
#include "platform/rpc/wire_format.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/other_user.h"

namespace {

constexpr CLSID kClass = platform::guidFromText("3E5B7D91-0C2A-4F68-B1D4-96A8E2C07F53");

struct Nothing : platform::ComObject<IUnknown> {
};

platform::ModuleLockCount g_module;

std::filesystem::path endpoint()
{
    WCHAR text[39];
    StringFromGUID2(kClass, text, 39);
    return platform::world::runDir() / "com" / (platform::toUtf8(text) + ".sock");
}

bool served()
{
    return std::filesystem::exists(endpoint());
}

/* The class served from a single-threaded apartment on a thread of its own, until stopped;
 * with pump set, the thread waits for it before its message loop starts. */
class ApartmentServer
{
public:
    explicit ApartmentServer(HANDLE pump = nullptr)
    {
        platform::UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_ = std::thread([this, &ready, pump] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            auto *factory = new platform::ClassFactory<Nothing>(g_module);
            DWORD cookie = 0;
            CoRegisterClassObject(kClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie);
            factory->Release();
            threadId_ = GetCurrentThreadId();
            SetEvent(ready.get());
            if (pump)
                WaitForSingleObject(pump, INFINITE);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
            CoRevokeClassObject(cookie);
            CoUninitialize();
        });
        WaitForSingleObject(ready.get(), INFINITE);
    }
    ~ApartmentServer()
    {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    ApartmentServer(const ApartmentServer &) = delete;
    ApartmentServer &operator=(const ApartmentServer &) = delete;

private:
    std::thread thread_;
    std::atomic<DWORD> threadId_ {0};
};

std::vector<uint8_t> createFrame(uint32_t callId, REFIID iid = IID_IUnknown)
{
    platform::rpc::WireWriter request;
    request.guid(iid);
    return request.finish(platform::rpc::FrameKind::Create, callId, 0);
}

std::vector<uint8_t> callFrame(uint32_t callId)
{
    platform::rpc::WireWriter request;
    return request.finish(platform::rpc::FrameKind::Call, callId, 0);
}

/* Sends the frames on a new connection and reads until the server ends it, without closing
 * this end; the bytes of its replies, or -1 when the server kept it open past the bound. */
long repliesUntilClosed(const std::vector<std::vector<uint8_t>> &frames)
{
    platform::UniqueFd fd = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
    if (!fd)
        return -1;
    const timeval bound {10, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    for (const std::vector<uint8_t> &frame : frames)
        if (::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL)
            != static_cast<ssize_t>(frame.size()))
            return -1;
    long total = 0;
    for (;;) {
        uint8_t buffer[256];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n == 0)
            return total;
        if (n < 0 && errno != EINTR)
            return -1;
        if (n > 0)
            total += n;
    }
}

/* The status of a creation sent on the connection; ~0 when no reply came. */
uint32_t createStatus(int fd, REFIID iid = IID_IUnknown)
{
    const timeval bound {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const std::vector<uint8_t> create = createFrame(1, iid);
    uint8_t reply[platform::rpc::kFrameHeaderSize + 4];
    if (::send(fd, create.data(), create.size(), MSG_NOSIGNAL)
            != static_cast<ssize_t>(create.size())
        || ::recv(fd, reply, sizeof reply, MSG_WAITALL) != static_cast<ssize_t>(sizeof reply))
        return ~0u;
    platform::rpc::WireReader in(std::span<const uint8_t>(reply).subspan(12));
    uint32_t status = ~0u;
    return in.u32(status) ? status : ~0u;
}

class LocalServer : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        factory_ = new platform::ClassFactory<Nothing>(g_module);
    }
    void TearDown() override
    {
        factory_->Release();
        CoUninitialize();
    }

    DWORD registerClass(DWORD flags)
    {
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(kClass, factory_, CLSCTX_LOCAL_SERVER, flags, &cookie),
                  S_OK);
        return cookie;
    }

    IClassFactory *factory_ = nullptr;
};

} // namespace

TEST_F(LocalServer, SuspendedUntilResumedAndGoneWhenRevoked)
{
    const DWORD cookie = registerClass(REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED);
    EXPECT_FALSE(served());
    EXPECT_EQ(CoResumeClassObjects(), S_OK);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_FALSE(served());
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
}

TEST_F(LocalServer, TheProcessLockCountSuspendsAtZero)
{
    const DWORD cookie = registerClass(REGCLS_MULTIPLEUSE);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoAddRefServerProcess(), 1u);
    EXPECT_EQ(CoAddRefServerProcess(), 2u);
    EXPECT_EQ(CoReleaseServerProcess(), 1u);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoReleaseServerProcess(), 0u);
    EXPECT_FALSE(served()) << "a server shutting down takes no new clients";
    EXPECT_EQ(CoReleaseServerProcess(), 0u) << "never below 0";
    EXPECT_EQ(CoResumeClassObjects(), S_OK);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

/* A client that connected before the lock count returned to 0 is told the server stops,
 * not given an object of a server on its way out; resumed, the class makes objects again. */
TEST_F(LocalServer, AnActivationDuringTheShutdownIsToldTheServerStops)
{
    const DWORD cookie = registerClass(REGCLS_MULTIPLEUSE);
    platform::UniqueFd early = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
    ASSERT_TRUE(early);
    CoAddRefServerProcess();
    CoReleaseServerProcess();
    EXPECT_EQ(createStatus(early.get()), static_cast<uint32_t>(CO_E_SERVER_STOPPING));
    EXPECT_EQ(CoResumeClassObjects(), S_OK);
    platform::UniqueFd later = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
    ASSERT_TRUE(later);
    EXPECT_EQ(createStatus(later.get()), static_cast<uint32_t>(E_NOINTERFACE))
        << "served again: the factory's own answer, no proxy for IUnknown";
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

/* A peer that stops inside a frame is disconnected: it would hold one of the bounded
 * connections for ever. One that sends nothing keeps its connection. */
TEST_F(LocalServer, APeerThatStopsInsideAFrameIsDisconnected)
{
    const DWORD cookie = registerClass(REGCLS_MULTIPLEUSE);
    platform::UniqueFd idle = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
    platform::UniqueFd stalled = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
    ASSERT_TRUE(idle && stalled);
    const std::vector<uint8_t> create = createFrame(1);
    ASSERT_EQ(::send(stalled.get(), create.data(), 3, MSG_NOSIGNAL), 3);
    const timeval bound {60, 0};
    setsockopt(stalled.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    uint8_t byte = 0;
    EXPECT_EQ(::recv(stalled.get(), &byte, 1, 0), 0) << "the stalled frame kept its connection";
    EXPECT_EQ(createStatus(idle.get()), static_cast<uint32_t>(E_NOINTERFACE));
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

/* An object that holds the server process while it lives. */
class ServerHolder final : public platform::ComObject<ITestBulk>
{
public:
    ServerHolder()
    {
        ++live;
        CoAddRefServerProcess();
    }

    HRESULT STDMETHODCALLTYPE Fill(DWORD count, DWORD *received) override
    {
        *received = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ProcessId(DWORD *pid) override
    {
        *pid = GetCurrentProcessId();
        return S_OK;
    }

    static inline std::atomic<int> live {0};

private:
    ~ServerHolder() override
    {
        CoReleaseServerProcess();
        --live;
    }
};

/* Makes server holders, each only once the test lets it go on. */
class GatedFactory final : public platform::ComObject<IClassFactory>
{
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID riid, void **ppv) override
    {
        entered.set_value();
        if (goOn.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return E_FAIL;
        auto *object = new ServerHolder;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    std::promise<void> entered;
    std::shared_future<void> goOn;
};

/* What ends the server while an activation makes its object: the activation is refused as
 * one that came after, and the object it made goes. */
TEST(LocalServerEnd, AnActivationMakingItsObjectAsTheServerEndsIsToldItStops)
{
    struct Case {
        const char *name;
        bool revoke; /* else the last object goes */
    };
    const Case cases[] = {{"the last object goes", false}, {"the class is revoked", true}};
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *factory = new GatedFactory;
        std::promise<void> goOn;
        factory->goOn = goOn.get_future().share();
        std::future<void> entered = factory->entered.get_future();
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(kClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie),
                  S_OK);
        factory->Release();
        /* Another client's object. */
        CoAddRefServerProcess();
        platform::UniqueFd connection = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
        ASSERT_TRUE(connection);
        std::future<uint32_t> status = std::async(std::launch::async, [&] {
            return createStatus(connection.get(), platform::uuidOf<ITestBulk>());
        });
        ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        if (c.revoke)
            EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        else
            EXPECT_EQ(CoReleaseServerProcess(), 0u);
        goOn.set_value();
        EXPECT_EQ(status.get(), static_cast<uint32_t>(CO_E_SERVER_STOPPING));
        EXPECT_EQ(ServerHolder::live.load(), 0);
        if (c.revoke)
            EXPECT_EQ(CoReleaseServerProcess(), 0u);
        else
            EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        EXPECT_EQ(CoResumeClassObjects(), S_OK);
    }
    CoUninitialize();
}

TEST_F(LocalServer, ANewerRegistrationKeepsItsEndpointWhenTheOlderIsRevoked)
{
    const DWORD older = registerClass(REGCLS_MULTIPLEUSE);
    const DWORD newer = registerClass(REGCLS_MULTIPLEUSE);
    EXPECT_EQ(CoRevokeClassObject(older), S_OK);
    EXPECT_TRUE(served());
    EXPECT_EQ(CoRevokeClassObject(newer), S_OK);
    EXPECT_FALSE(served());
}

/* Each connection has a thread: past the bound (128 at once) one is closed unserved, and
 * once the others end a new one is served again. */
TEST_F(LocalServer, ConnectionsPastTheBoundAreClosed)
{
    constexpr int kBound = 128;
    const DWORD cookie = registerClass(REGCLS_MULTIPLEUSE);
    std::vector<platform::UniqueFd> idle;
    for (int i = 0; i < kBound; ++i) {
        idle.push_back(platform::connectUnixSocket(endpoint(), SOCK_STREAM));
        ASSERT_TRUE(idle.back()) << i;
    }
    {
        const platform::UniqueFd extra = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
        ASSERT_TRUE(extra);
        const timeval bound {10, 0};
        setsockopt(extra.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        uint8_t byte = 0;
        EXPECT_EQ(::recv(extra.get(), &byte, 1, 0), 0);
    }
    idle.clear();
    constexpr long kReply = platform::rpc::kFrameHeaderSize + 4;
    long replied = 0;
    /* A connection still closed unserved ends before its frame goes (EPIPE), with the frame
     * unread (ECONNRESET), or plainly. */
    bool closed = true;
    for (int attempt = 0; attempt < 100 && closed; ++attempt) {
        platform::UniqueFd next = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
        ASSERT_TRUE(next);
        const timeval bound {10, 0};
        setsockopt(next.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        const std::vector<uint8_t> create = createFrame(1);
        const ssize_t sent = ::send(next.get(), create.data(), create.size(), MSG_NOSIGNAL);
        ASSERT_TRUE(sent == static_cast<ssize_t>(create.size()) || errno == EPIPE) << errno;
        uint8_t reply[kReply];
        replied = sent < 0 ? 0 : ::recv(next.get(), reply, sizeof reply, MSG_WAITALL);
        closed = sent < 0 || replied == 0 || (replied < 0 && errno == ECONNRESET);
        if (closed)
            Sleep(50);
    }
    EXPECT_GE(replied, kReply);
    CoRevokeClassObject(cookie);
}

/* A world is one user's: a process of another user meets the socket's mode, and one that
 * reaches the socket all the same (as its file owner, by its file-system uid, from inside
 * its folder) is closed on without an answer. */
TEST_F(LocalServer, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can become another user here";
    const DWORD cookie = registerClass(REGCLS_MULTIPLEUSE);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = scanstack::test::connectPastTheSocketsMode(endpoint());
        const timeval bound {30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        const std::vector<uint8_t> create = createFrame(1);
        /* Refused, it may find the connection closed before its frame is out. */
        const ssize_t sent = ::send(fd, create.data(), create.size(), MSG_NOSIGNAL);
        (void)sent;
        uint8_t byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    CoRevokeClassObject(cookie);
}

TEST(CallerCredentials, OnlyInsideACall)
{
    DWORD pid = 7;
    EXPECT_EQ(CoGetCallerCredentials(&pid, nullptr), RPC_E_CALL_COMPLETE);
    EXPECT_EQ(pid, 7u);
}

/* A frame out of order, to an object served from a single-threaded apartment, ends its
 * connection while the client still holds it open; the frames before it are answered and the
 * class serves the next client. */
TEST(ApartmentServer, AFrameOutOfOrderEndsTheConnection)
{
    ApartmentServer server;
    constexpr long kReply = platform::rpc::kFrameHeaderSize + 4; /* the status alone */
    const struct {
        const char *name;
        std::vector<std::vector<uint8_t>> frames;
        long replied;
    } cases[] = {
        {"a call before any object", {callFrame(1)}, 0},
        {"a call after a refused creation", {createFrame(1), callFrame(2)}, kReply},
        {"a call and more frames behind it", {callFrame(1), createFrame(2), createFrame(3)}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repliesUntilClosed(c.frames), c.replied);
    }
    platform::UniqueFd next = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
    ASSERT_TRUE(next);
    const std::vector<uint8_t> create = createFrame(1);
    ASSERT_EQ(::send(next.get(), create.data(), create.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(create.size()));
    uint8_t reply[kReply];
    EXPECT_EQ(::recv(next.get(), reply, sizeof reply, MSG_WAITALL), kReply);
}

/* A client that comes while the apartment has not pumped yet is answered once it does. */
TEST(ApartmentServer, ACallBeforeTheLoopStartsWaitsForIt)
{
    platform::UniqueKernelHandle pump(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ApartmentServer server(pump.get());
    platform::UniqueFd client = platform::connectUnixSocket(endpoint(), SOCK_STREAM);
    ASSERT_TRUE(client);
    const std::vector<uint8_t> create = createFrame(1);
    ASSERT_EQ(::send(client.get(), create.data(), create.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(create.size()));
    Sleep(50); /* the connection's thread has posted the creation by now, most likely */
    SetEvent(pump.get());
    constexpr long kReply = platform::rpc::kFrameHeaderSize + 4;
    uint8_t reply[kReply];
    EXPECT_EQ(::recv(client.get(), reply, sizeof reply, MSG_WAITALL), kReply);
}
