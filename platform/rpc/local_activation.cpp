/*
 * Activation of a class another process serves: connect to its endpoint, or start its
 * server and wait for the endpoint, then make one object over the connection and wrap it in
 * the interface's proxy.
 *
 * Decisions: starting is serialised per class by a lock file beside the endpoint, so clients
 * that activate together start one server. The wait ends early when the started program
 * ends without serving the class. A service that is still running but stopping is waited
 * for and started again once stopped. An activation that reached a server on its way out
 * (answered CO_E_SERVER_STOPPING, or the connection broke before the object was made) is
 * made again once, which starts a new server, as the service control manager of Windows
 * does.
 */
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>

#include <sys/file.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/owner_only.h"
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

constexpr int kActivationAttempts = 2;

/* What was started to serve a class: a program, or a service. */
struct StartedServer {
    UniqueKernelHandle process;
    std::optional<std::u16string> service;
    /* The service was running already: it may be stopping, and is started again once it
     * stopped. */
    bool serviceWasRunning = false;
};

/* A service that already runs but has not registered the class yet is waited for like one
 * just started. */
HRESULT startLocalService(const std::u16string &service, StartedServer &started)
{
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    UniqueScHandle handle(manager ? OpenServiceW(manager.get(), service.c_str(), SERVICE_START)
                                  : nullptr);
    started.service = service;
    started.serviceWasRunning = false;
    if (handle && StartServiceW(handle.get(), 0, nullptr))
        return S_OK;
    if (handle && GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) {
        started.serviceWasRunning = true;
        return S_OK;
    }
    PLOG(RpcActivate, Error) << "cannot start service " << platform::toUtf8(service) << ": error "
                             << GetLastError();
    return CO_E_SERVER_EXEC_FAILURE;
}

bool serviceStopped(const std::u16string &service)
{
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    UniqueScHandle handle(
        manager ? OpenServiceW(manager.get(), service.c_str(), SERVICE_QUERY_STATUS) : nullptr);
    SERVICE_STATUS status {};
    return handle && QueryServiceStatus(handle.get(), &status)
        && status.dwCurrentState == SERVICE_STOPPED;
}

/* Like a service, a local server has no console: its output goes beside its endpoint. */
HRESULT startLocalServer(const std::u16string &commandLine, const std::filesystem::path &endpoint,
                         StartedServer &started)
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
    started.process.reset(info.hProcess);
    return S_OK;
}

/* Starts what serves the class: the service the class's AppID names in LocalService, which
 * is preferred as on Windows, else the program LocalServer32 names. */
HRESULT startServer(REFCLSID clsid, const std::filesystem::path &endpoint, StartedServer &started)
{
    const std::u16string key = platform::com::classKey(clsid);
    if (const auto appId = platform::com::classesString(key, u"AppID")) {
        if (const auto service = platform::com::classesString(u"AppID\\" + *appId, u"LocalService"))
            return startLocalService(*service, started);
    }
    if (const auto command = platform::com::classesString(key + u"\\LocalServer32", nullptr))
        return startLocalServer(*command, endpoint, started);
    return REGDB_E_CLASSNOTREG;
}

/* The started program ended, or a service that was stopping could not be started again. */
bool gone(StartedServer &started)
{
    if (started.process)
        return WaitForSingleObject(started.process.get(), 0) == WAIT_OBJECT_0;
    if (started.service && started.serviceWasRunning && serviceStopped(*started.service))
        return FAILED(startLocalService(*started.service, started));
    return false;
}

/* Starts the class's server unless another client did meanwhile, and connects to it. */
HRESULT startAndConnect(REFCLSID clsid, UniqueFd &connection)
{
    const std::filesystem::path endpoint = endpointPath(clsid);
    if (endpoint.empty())
        return CO_E_SERVER_EXEC_FAILURE;
    std::filesystem::path lockPath = endpoint;
    lockPath.replace_extension(".start");
    UniqueFd lock = openOwnerOnly(lockPath, O_RDWR | O_CREAT);
    if (!lock || ::flock(lock.get(), LOCK_EX) != 0)
        return CO_E_SERVER_EXEC_FAILURE;
    connection = connectEndpoint(clsid);
    if (connection)
        return S_OK;
    StartedServer started;
    const HRESULT hr = startServer(clsid, endpoint, started);
    if (FAILED(hr))
        return hr;
    const auto deadline = std::chrono::steady_clock::now() + kServerStartLimit;
    for (;;) {
        connection = connectEndpoint(clsid);
        if (connection)
            return S_OK;
        if (gone(started) || std::chrono::steady_clock::now() >= deadline)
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
    for (int attempt = 1;; ++attempt) {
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
        if ((hr == CO_E_SERVER_STOPPING || hr == kCallFailed) && attempt < kActivationAttempts) {
            PLOG(RpcActivate, Info)
                << "the server was stopping (" << std::hex << hr << "): activating again";
            continue;
        }
        if (FAILED(hr))
            return hr;
        return proxyStub->createProxy(std::move(channel), ppv);
    }
}

} // namespace platform::rpc
