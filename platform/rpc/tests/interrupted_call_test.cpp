/*
 * Signals that interrupt the socket calls of a connection, on the client's side while it
 * waits for a reply and on the server's side while it waits for the next frame, neither
 * fail the call nor end the connection.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/com/class_factory.h"
#include "platform/com/objbase.h"
#include "platform/rpc/proxy_stub.h"
#include "platform/rpc/rpc_channel.h"
#include "platform/rpc/wire_format.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

struct ITestPause : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Pause(DWORD milliseconds) = 0;

protected:
    ~ITestPause() = default;
};

PLATFORM_DECLARE_IID(ITestPause, "8B41C2E7-5D03-4A9F-B6E8-13F07C9D2A54");

namespace {

using platform::rpc::RpcChannel;
using platform::rpc::WireReader;
using platform::rpc::WireWriter;

constexpr CLSID kPauseClass = platform::guidFromText("2C7E9A13-64B8-4D0F-A5C1-E93B08D47F26");
constexpr IID kIidPause = platform::uuidOf<ITestPause>();

platform::ModuleLockCount g_module;
/* The thread that served the latest call: the connection's own, for a class of the
 * multithreaded apartment. */
std::atomic<pthread_t> g_servingThread {};

class Pauser final : public platform::ComObject<ITestPause>
{
public:
    HRESULT STDMETHODCALLTYPE Pause(DWORD milliseconds) override
    {
        g_servingThread = pthread_self();
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return S_OK;
    }

private:
    platform::ModuleLock live_ {g_module};
};

bool invokePause(void *object, uint16_t method, WireReader &in, WireWriter &out)
{
    uint32_t milliseconds = 0;
    if (method != 0 || !in.u32(milliseconds) || !in.atEnd())
        return false;
    out.u32(static_cast<uint32_t>(static_cast<ITestPause *>(object)->Pause(milliseconds)));
    return true;
}

/* The client here talks to the channel itself, so no proxy is ever made. */
HRESULT noProxy(std::unique_ptr<RpcChannel>, void **)
{
    return E_NOTIMPL;
}

const platform::rpc::ProxyStubRegistration g_pauseStub(platform::rpc::ProxyStub {kIidPause, noProxy,
                                                                                 invokePause});

/* Installs a handler that interrupts system calls (no SA_RESTART) for the test's length. */
class InterruptingSignal
{
public:
    InterruptingSignal()
    {
        struct sigaction action {
        };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
    InterruptingSignal(const InterruptingSignal &) = delete;
    InterruptingSignal &operator=(const InterruptingSignal &) = delete;

private:
    struct sigaction previous_ {
    };
};

/* Signals the thread every millisecond until done is set. */
void interruptUntil(pthread_t thread, const std::atomic<bool> &done)
{
    while (!done) {
        pthread_kill(thread, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HRESULT pause(RpcChannel &channel, uint32_t milliseconds)
{
    WireWriter args;
    args.u32(milliseconds);
    std::vector<uint8_t> results;
    const HRESULT hr = channel.call(0, args, results);
    if (hr != S_OK)
        return hr;
    WireReader in(results);
    uint32_t status = 0;
    return in.u32(status) && in.atEnd() ? static_cast<HRESULT>(status) : E_UNEXPECTED;
}

std::filesystem::path endpoint()
{
    WCHAR text[39];
    StringFromGUID2(kPauseClass, text, 39);
    return platform::world::runDir() / "com" / (platform::toUtf8(text) + ".sock");
}

} // namespace

TEST(InterruptedCall, SignalsOnEitherSideLeaveTheConnectionWorking)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    auto *factory = new platform::ClassFactory<Pauser>(g_module);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kPauseClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    factory->Release();
    const InterruptingSignal signal;
    {
        RpcChannel channel(platform::connectUnixSocket(endpoint(), SOCK_STREAM));
        ASSERT_EQ(channel.create(kIidPause), S_OK);

        /* The client waits for its reply through a hundred signals. */
        std::atomic<bool> done {false};
        HRESULT first = E_FAIL;
        std::thread caller([&] {
            first = pause(channel, 100);
            done = true;
        });
        interruptUntil(caller.native_handle(), done);
        caller.join();
        EXPECT_EQ(first, S_OK);

        /* The server's connection thread waits for the next frame through as many. */
        std::atomic<bool> waited {false};
        std::thread waiter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            waited = true;
        });
        interruptUntil(g_servingThread.load(), waited);
        waiter.join();
        EXPECT_EQ(pause(channel, 0), S_OK);
    }
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    CoUninitialize();
}
