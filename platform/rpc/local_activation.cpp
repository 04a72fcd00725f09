/*
 * Activation of a class another process serves: connect to its endpoint, or start its
 * server and wait for the endpoint, then make one object over the connection and wrap it in
 * the interface's proxy.
 *
 * Decisions: starting is serialised per class by a lock file beside the endpoint, so clients
 * that activate together start one server. The wait ends early when the started program
 * ends without serving the class.
 */
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>

#include <sys/file.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/unique_handle.h"
#include "platform/com/class_registry.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/spawn_process.h"
#include "platform/kernel/synchapi.h"
#include "platform/rpc/local_server.h"
#include "platform/rpc/proxy_stub.h"
#include "platform/rpc/rpc_channel.h"
#include "platform/rpc/socket_io.h"
#include "platform/service/unique_sc_handle.h"
#include "platform/service/winsvc.h"
#include "platform/text/utf.h"

PLATFORM_LOG_CATEGORY(RpcActivate, "Platform.Rpc.Activate")

namespace platform::rpc {

namespace {

constexpr auto kServerStartLimit = std::chrono::seconds(30);
constexpr auto kEndpointPoll = std::chrono::milliseconds(10);

/* A service that already runs but has not registered the class yet is waited for like one
 * just started. */
HRESULT startLocalService(const std::u16string &service)
{
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    UniqueScHandle handle(manager ? OpenServiceW(manager.get(), service.c_str(), SERVICE_START)
                                  : nullptr);
    if (!handle
        || (!StartServiceW(handle.get(), 0, nullptr)
            && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)) {
        PLOG(RpcActivate, Error) << "cannot start service " << platform::toUtf8(service)
                                 << ": error " << GetLastError();
        return CO_E_SERVER_EXEC_FAILURE;
    }
    return S_OK;
}

/* Like a service, a local server has no console: its output goes beside its endpoint. */
HRESULT startLocalServer(const std::u16string &commandLine, const std::filesystem::path &endpoint,
                         UniqueKernelHandle &process)
{
    const std::u16string line = commandLine + u" -Embedding";
    std::filesystem::path output = endpoint;
    output.replace_extension(".out");
    PROCESS_INFORMATION info {};
    if (!platform::kernel::createDetachedProcess(line.c_str(), output, info)) {
        PLOG(RpcActivate, Error) << "cannot start " << platform::toUtf8(commandLine) << ": error "
                                 << GetLastError();
        return CO_E_SERVER_EXEC_FAILURE;
    }
    CloseHandle(info.hThread);
    process.reset(info.hProcess);
    return S_OK;
}

/* Starts what serves the class: the service the class's AppID names in LocalService, which
 * is preferred as on Windows, else the program LocalServer32 names. process gets the started
 * program, if any. */
HRESULT startServer(REFCLSID clsid, const std::filesystem::path &endpoint,
                    UniqueKernelHandle &process)
{
    const std::u16string key = platform::com::classKey(clsid);
    if (const auto appId = platform::com::classesString(key, u"AppID")) {
        if (const auto service = platform::com::classesString(u"AppID\\" + *appId, u"LocalService"))
            return startLocalService(*service);
    }
    if (const auto command = platform::com::classesString(key + u"\\LocalServer32", nullptr))
        return startLocalServer(*command, endpoint, process);
    return REGDB_E_CLASSNOTREG;
}

bool ended(const UniqueKernelHandle &process)
{
    return process && WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

/* Starts the class's server unless another client did meanwhile, and connects to it. */
HRESULT startAndConnect(REFCLSID clsid, UniqueFd &connection)
{
    const std::filesystem::path endpoint = endpointPath(clsid);
    if (endpoint.empty())
        return CO_E_SERVER_EXEC_FAILURE;
    std::filesystem::path lockPath = endpoint;
    lockPath.replace_extension(".start");
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660));
    if (!lock || ::flock(lock.get(), LOCK_EX) != 0)
        return CO_E_SERVER_EXEC_FAILURE;
    connection = connectEndpoint(clsid);
    if (connection)
        return S_OK;
    UniqueKernelHandle process;
    const HRESULT hr = startServer(clsid, endpoint, process);
    if (FAILED(hr))
        return hr;
    const auto deadline = std::chrono::steady_clock::now() + kServerStartLimit;
    for (;;) {
        connection = connectEndpoint(clsid);
        if (connection)
            return S_OK;
        if (ended(process) || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kEndpointPoll);
    }
    PLOG(RpcActivate, Error) << "the server of " << endpoint.filename().string()
                             << " did not register its class";
    return CO_E_SERVER_EXEC_FAILURE;
}

} // namespace

HRESULT createLocalInstance(REFCLSID clsid, REFIID riid, void **ppv)
{
    UniqueFd connection = connectEndpoint(clsid);
    if (!connection) {
        const HRESULT hr = startAndConnect(clsid, connection);
        if (FAILED(hr))
            return hr;
    }
    const std::optional<ProxyStub> proxyStub = findProxyStub(riid);
    if (!proxyStub)
        return E_NOINTERFACE;
    auto channel = std::make_unique<RpcChannel>(std::move(connection));
    const HRESULT hr = channel->create(riid);
    if (FAILED(hr))
        return hr;
    return proxyStub->createProxy(std::move(channel), ppv);
}

} // namespace platform::rpc
