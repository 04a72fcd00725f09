/*
 * Proxies and stubs: how a call on an interface crosses to a local server and back.
 *
 * The module that declares an interface implements both halves and registers them for its
 * IID with a ProxyStubRegistration at namespace scope, so they are known while the module is
 * loaded (it plays the part of a registered proxy/stub library). An activation for an IID
 * without a registration answers E_NOINTERFACE.
 *
 * Thread-safe.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/base/wintypes.h"
#include "platform/oleaut/guid.h"

namespace platform::rpc {

class RpcChannel;
class WireReader;
class WireWriter;

/* Client side: makes the proxy that implements the interface over a connection whose object
 * answered the IID; *ppv gets it with one reference. */
using CreateProxy = HRESULT (*)(std::unique_ptr<RpcChannel> channel, void **ppv);

/* Server side: one call. Reads the arguments from in and, only when they are the whole of
 * it, calls object (the interface pointer of the IID) and writes the results to out. Runs
 * on the thread that owns the object. False for an unknown method, or arguments that do
 * not decode or leave bytes over: the call does not run, and the connection ends. */
using InvokeStub = bool (*)(void *object, uint16_t method, WireReader &in, WireWriter &out);

struct ProxyStub {
    IID iid;
    CreateProxy createProxy;
    InvokeStub invokeStub;
};

/* Known for the life of the object; the latest registration of an IID wins. */
class PLATFORM_API ProxyStubRegistration
{
public:
    explicit ProxyStubRegistration(const ProxyStub &proxyStub);
    ~ProxyStubRegistration();
    ProxyStubRegistration(const ProxyStubRegistration &) = delete;
    ProxyStubRegistration &operator=(const ProxyStubRegistration &) = delete;

private:
    const uint64_t token_;
};

/* The registered proxy and stub of iid. */
PLATFORM_API std::optional<ProxyStub> findProxyStub(REFIID iid);

} // namespace platform::rpc
