/*
 * The bulk test class, and the proxy and stub of ITestBulk.
 */
#include "platform/rpc/tests/test_bulk.h"

#include <memory>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/winuser.h"
#include "platform/oleaut/safearray.h"
#include "platform/oleaut/variant.h"
#include "platform/rpc/proxy_stub.h"
#include "platform/rpc/rpc_channel.h"
#include "platform/rpc/wire_format.h"

namespace rpc_test {

namespace {

using platform::rpc::RpcChannel;
using platform::rpc::WireReader;
using platform::rpc::WireWriter;

// Each Bulk holds a ModuleLock on this count through its live_ member, and newBulkFactory hands
// the same count to the factory.
platform::ModuleLockCount g_module;
// Set by each newBulkFactory call, so the latest call decides for every Bulk constructed after it.
bool g_holdsServer = false;

class Bulk final : public platform::ComObject<ITestBulk>
{
public:
    Bulk()
    {
        ++liveBulks();
        // Each Bulk adds one server-process reference; the destructor drops it, and the one that
        // brings the count to zero posts the quit that ends the server's GetMessageW loop.
        if (g_holdsServer)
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

private:
    ~Bulk() override
    {
        // Recorded before the count drops, so a reader that sees liveBulks() fall can then read
        // the thread id.
        lastBulkGoneOn() = GetCurrentThreadId();
        --liveBulks();
        if (g_holdsServer && CoReleaseServerProcess() == 0)
            PostQuitMessage(0);
    }

    platform::ModuleLock live_ {g_module};
};

// The stub side: it decodes the arguments, calls the method, and writes the HRESULT first, then
// the results; false for an unknown method or arguments of the wrong shape.
bool invokeBulk(void *object, uint16_t method, WireReader &in, WireWriter &out)
{
    auto *bulk = static_cast<ITestBulk *>(object);
    if (method == kFill) {
        uint32_t count = 0;
        // Fill takes exactly one u32; trailing bytes are refused.
        if (!in.u32(count) || !in.atEnd())
            return false;
        DWORD filled = 0;
        out.u32(static_cast<uint32_t>(bulk->Fill(count, &filled)));
        VARIANT bytes;
        bytes.vt = VT_ARRAY | VT_UI1;
        // The reply carries filled elements, so count 16 sends a 16-element VT_UI1 vector, and the
        // proxy reads the count back from its length.
        bytes.parray = SafeArrayCreateVector(VT_UI1, 0, filled);
        const bool written = bytes.parray && out.variant(bytes);
        VariantClear(&bytes);
        return written;
    }
    // ProcessId takes no arguments; any bytes make it fall through to false.
    if (method == kProcessId && in.atEnd()) {
        DWORD pid = 0;
        out.u32(static_cast<uint32_t>(bulk->ProcessId(&pid)));
        out.u32(pid);
        return true;
    }
    return false;
}

class BulkProxy final : public platform::ComObject<ITestBulk>
{
public:
    explicit BulkProxy(std::unique_ptr<RpcChannel> channel) : channel_(std::move(channel)) { }

    HRESULT STDMETHODCALLTYPE Fill(DWORD count, DWORD *received) override
    {
        WireWriter args;
        args.u32(count);
        std::vector<uint8_t> results;
        HRESULT hr = channel_->call(kFill, args, results);
        if (hr != S_OK)
            return hr;
        WireReader in(results);
        uint32_t status = 0;
        VARIANT bytes;
        VariantInit(&bytes);
        // A reply of the wrong shape breaks the connection, and that call's result is returned.
        if (!in.u32(status) || !in.variant(bytes) || bytes.vt != (VT_ARRAY | VT_UI1)
            || !bytes.parray) {
            VariantClear(&bytes);
            return channel_->breakConnection();
        }
        *received = bytes.parray->rgsabound[0].cElements;
        VariantClear(&bytes);
        // The status is the server object's own HRESULT, passed back unchanged.
        return static_cast<HRESULT>(status);
    }

    HRESULT STDMETHODCALLTYPE ProcessId(DWORD *pid) override
    {
        WireWriter args;
        std::vector<uint8_t> results;
        HRESULT hr = channel_->call(kProcessId, args, results);
        if (hr != S_OK)
            return hr;
        WireReader in(results);
        uint32_t status = 0;
        if (!in.u32(status) || !in.u32(*pid))
            return channel_->breakConnection();
        return static_cast<HRESULT>(status);
    }

private:
    std::unique_ptr<RpcChannel> channel_;
};

HRESULT createBulkProxy(std::unique_ptr<RpcChannel> channel, void **ppv)
{
    *ppv = static_cast<ITestBulk *>(new BulkProxy(std::move(channel)));
    return S_OK;
}

// A namespace-scope object, so the proxy factory and the stub for ITestBulk are registered during
// static initialization, before main runs.
const platform::rpc::ProxyStubRegistration g_bulkProxyStub(platform::rpc::ProxyStub {
    platform::uuidOf<ITestBulk>(), createBulkProxy, invokeBulk});

} // namespace

std::atomic<int> &liveBulks()
{
    // A function-local static is built on first use, so it is ready even when used during static
    // initialization.
    static std::atomic<int> count {0};
    return count;
}

std::atomic<DWORD> &lastBulkGoneOn()
{
    static std::atomic<DWORD> thread {0};
    return thread;
}

IClassFactory *newBulkFactory(bool holdsServer)
{
    g_holdsServer = holdsServer;
    return new platform::ClassFactory<Bulk>(g_module);
}

} // namespace rpc_test
