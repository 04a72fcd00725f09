/*
 * Class objects served to other processes: each registered class listens on its endpoint
 * while it is neither suspended nor revoked, and hands every accepted connection to a
 * connection thread of its own.
 *
 * Decisions: REGCLS_SUSPENDED registrations wait for CoResumeClassObjects; every other
 * registration serves at once, and any number of connections (REGCLS_MULTIPLEUSE is the
 * only use). When the server process's lock count returns to 0, all of the process's
 * classes are suspended, so no new client reaches a server that is shutting down, and an
 * activation that reached it before (its connection accepted, its object not made yet, or
 * being made then) is answered CO_E_SERVER_STOPPING, so that its client starts a new
 * server; a later CoResumeClassObjects serves them again. A revoked class answers so too on
 * the connections it accepted before. A newer registration of the same class takes the
 * endpoint over; revoking the older one leaves the newer one's endpoint alone.
 */
#include "platform/rpc/local_server.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/com/apartment.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/rpc/server_connection.h"
#include "platform/rpc/socket_io.h"

PLATFORM_LOG_CATEGORY(RpcListen, "Platform.Rpc.Listen")

namespace platform::rpc {

namespace {

/* Role: the endpoint of one class while it serves, and the thread that accepts on it.
 * Owned by its registration; start and stop come from the registration's owner under the
 * table's lock. */
class Listener
{
public:
    Listener(REFCLSID clsid, std::shared_ptr<ClassHome> home)
        : clsid_(clsid), home_(std::move(home))
    {
    }
    ~Listener() { stop(); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    bool listening() const { return socket_.isValid(); }
    /* Connections accepted before make no more objects. */
    void revoke() { home_->revoked = true; }

    HRESULT start()
    {
        const std::filesystem::path path = endpointPath(clsid_);
        if (path.empty())
            return E_ACCESSDENIED;
        const std::filesystem::path staging = path.parent_path()
            / ("." + path.filename().string() + "." + std::to_string(::getpid()));
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ::unlink(staging.c_str());
        struct stat bound {
        };
        if (!socket || !bindOwnerOnlySocket(socket.get(), staging)
            || ::listen(socket.get(), SOMAXCONN) != 0 || ::stat(staging.c_str(), &bound) != 0
            || ::rename(staging.c_str(), path.c_str()) != 0) {
            const int error = errno;
            PLOG(RpcListen, Error)
                << "cannot listen on " << path.string() << ": " << std::strerror(error);
            ::unlink(staging.c_str());
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        }
        path_ = path;
        device_ = bound.st_dev;
        inode_ = bound.st_ino;
        socket_ = std::move(socket);
        acceptor_ = std::thread([this] { accept(); });
        return S_OK;
    }

    void stop()
    {
        if (!socket_)
            return;
        /* Ends the acceptor's accept(). */
        ::shutdown(socket_.get(), SHUT_RDWR);
        acceptor_.join();
        struct stat now {
        };
        if (::stat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
            ::unlink(path_.c_str());
        socket_.reset();
    }

private:
    void accept()
    {
        for (;;) {
            UniqueFd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection) {
                startConnection(home_, std::move(connection));
                continue;
            }
            if (errno != EINTR && errno != ECONNABORTED)
                return;
        }
    }

    const CLSID clsid_;
    const std::shared_ptr<ClassHome> home_;
    UniqueFd socket_;
    std::thread acceptor_;
    std::filesystem::path path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

struct LocalClass {
    std::unique_ptr<Listener> listener;
};

struct ServerTable {
    std::mutex lock;
    std::map<DWORD, LocalClass> classes;
    ULONG processLocks = 0;
    /* The lock count returned to 0: no object is made until the classes are resumed. */
    bool stopping = false;
    unsigned stops = 0;
};

ServerTable &serverTable()
{
    /* Never destroyed: connection threads may outlive the exit of main. */
    static ServerTable *table = new ServerTable;
    return *table;
}

} // namespace

HRESULT registerLocalServer(DWORD cookie, REFCLSID clsid, IUnknown *object, DWORD flags)
{
    IClassFactory *factory = nullptr;
    HRESULT hr = object->QueryInterface(IID_IClassFactory, reinterpret_cast<void **>(&factory));
    if (FAILED(hr))
        return hr;
    auto home = std::shared_ptr<ClassHome>(
        new ClassHome {factory, GetCurrentThreadId(), platform::com::inSingleThreadedApartment()});
    auto listener = std::make_unique<Listener>(clsid, std::move(home));
    if (!(flags & REGCLS_SUSPENDED)) {
        hr = listener->start();
        if (FAILED(hr))
            return hr;
    }
    ServerTable &table = serverTable();
    std::lock_guard guard(table.lock);
    table.classes.emplace(cookie, LocalClass {std::move(listener)});
    return S_OK;
}

void revokeLocalServer(DWORD cookie)
{
    std::unique_ptr<Listener> listener;
    {
        ServerTable &table = serverTable();
        std::lock_guard guard(table.lock);
        auto it = table.classes.find(cookie);
        if (it == table.classes.end())
            return;
        listener = std::move(it->second.listener);
        table.classes.erase(it);
    }
    listener->revoke();
}

std::optional<unsigned> serverServing()
{
    ServerTable &table = serverTable();
    std::lock_guard guard(table.lock);
    if (table.stopping)
        return std::nullopt;
    return table.stops;
}

} // namespace platform::rpc

using platform::rpc::serverTable;

HRESULT CoResumeClassObjects()
{
    platform::rpc::ServerTable &table = serverTable();
    std::lock_guard guard(table.lock);
    HRESULT result = S_OK;
    table.stopping = false;
    for (auto &[cookie, local] : table.classes) {
        if (local.listener->listening())
            continue;
        const HRESULT hr = local.listener->start();
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

ULONG CoAddRefServerProcess()
{
    platform::rpc::ServerTable &table = serverTable();
    std::lock_guard guard(table.lock);
    return ++table.processLocks;
}

ULONG CoReleaseServerProcess()
{
    platform::rpc::ServerTable &table = serverTable();
    std::lock_guard guard(table.lock);
    if (table.processLocks > 0 && --table.processLocks == 0) {
        for (auto &[cookie, local] : table.classes)
            local.listener->stop();
        table.stopping = true;
        ++table.stops;
    }
    return table.processLocks;
}
