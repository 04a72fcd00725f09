/*
 * The server side's connection point: advised sinks by cookie, events fired outside the lock;
 * and the enumerator of a container's points.
 */
#include "platform/com/ocidl.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/com/com_object.h"

namespace platform {

namespace {

/* Role: one enumeration of a container's points. Holds a reference to each point. Thread
 * rule: one thread at a time, as an enumerator is used. */
class ConnectionPointEnumerator final : public ComObject<IEnumConnectionPoints>
{
public:
    // Each enumerator holds its own copy of the list with one reference per point, released in the
    // destructor. Because a point's AddRef is its container's, this keeps the containers alive.
    ConnectionPointEnumerator(std::vector<IConnectionPoint *> points, size_t next)
        : points_(std::move(points)), next_(next)
    {
        for (IConnectionPoint *point : points_)
            point->AddRef();
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG cConnections, IConnectionPoint **ppCP,
                                   ULONG *pcFetched) override
    {
        // pcFetched may be NULL only when exactly one point is asked for.
        if (!ppCP || (!pcFetched && cConnections != 1))
            return E_POINTER;
        ULONG fetched = 0;
        // Each point handed out carries a reference the caller must release. Example: with 3
        // points and next_ at 2, Next(2) fetches one point and answers S_FALSE.
        for (; fetched < cConnections && next_ < points_.size(); ++fetched, ++next_) {
            ppCP[fetched] = points_[next_];
            ppCP[fetched]->AddRef();
        }
        if (pcFetched)
            *pcFetched = fetched;
        return fetched == cConnections ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG cConnections) override
    {
        // next_ never passes size(), so left cannot underflow. Example: with 3 points and next_ at
        // 1, Skip(5) moves next_ to 3 and answers S_FALSE.
        const size_t left = points_.size() - next_;
        next_ += std::min<size_t>(left, cConnections);
        return cConnections <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints **ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = new ConnectionPointEnumerator(points_, next_);
        return S_OK;
    }

private:
    ~ConnectionPointEnumerator() override
    {
        for (IConnectionPoint *point : points_)
            point->Release();
    }

    const std::vector<IConnectionPoint *> points_;
    size_t next_;
};

/* The connections this thread is delivering to, so Unadvise from a handler does not wait for
 * itself. */
thread_local std::vector<const void *> t_delivering;

} // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer &container, REFIID eventsIid)
    : container_(container), eventsIid_(eventsIid)
{
}

ConnectionPoint::~ConnectionPoint()
{
    // Releases the Advise reference of every sink still connected.
    for (auto &[cookie, connection] : connections_)
        connection->sink->Release();
}

void ConnectionPoint::fire(DISPID dispid)
{
    // The snapshot is taken under the lock. For each connection it adds a sink reference and
    // raises delivering, so an Unadvise on another thread waits for this call. Sinks advised after
    // this point are not called.
    std::vector<std::shared_ptr<Connection>> targets;
    {
        std::lock_guard guard(lock_);
        for (auto &[cookie, connection] : connections_) {
            connection->sink->AddRef();
            ++connection->delivering;
            targets.push_back(connection);
        }
    }
    for (const auto &connection : targets) {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        // Records this delivery so an Unadvise from inside the handler leaves it out of its wait.
        t_delivering.push_back(connection.get());
        // Invoke's result is ignored. A failing sink does not stop delivery to the others.
        connection->sink->Invoke(dispid, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                                 nullptr);
        t_delivering.pop_back();
        /* Released before the count drops: once it does, Unadvise may return and its caller
         * free the sink. */
        connection->sink->Release();
        std::lock_guard guard(lock_);
        // Decremented under the lock, then every waiter is woken to recheck its own predicate.
        --connection->delivering;
        delivered_.notify_all();
    }
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IConnectionPoint) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IConnectionPoint *>(this);
    AddRef();
    return S_OK;
}

ULONG ConnectionPoint::AddRef()
{
    // Delegating the counts makes the point live exactly as long as its container.
    return container_.AddRef();
}

ULONG ConnectionPoint::Release()
{
    return container_.Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID *pIID)
{
    if (!pIID)
        return E_POINTER;
    *pIID = eventsIid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **ppCPC)
{
    if (!ppCPC)
        return E_POINTER;
    // The caller receives the container with one added reference.
    container_.AddRef();
    *ppCPC = &container_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown *pUnkSink, DWORD *pdwCookie)
{
    if (!pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink)
        return E_POINTER;
    /* A dispatch events interface is called through IDispatch's slots. */
    IDispatch *sink = nullptr;
    // The pointer returned for eventsIid_ is called through IDispatch's slots. Its reference
    // belongs to the connection until Unadvise or destruction.
    if (FAILED(pUnkSink->QueryInterface(eventsIid_, reinterpret_cast<void **>(&sink))) || !sink)
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard guard(lock_);
    const DWORD cookie = nextCookie_++;
    // The record is shared so fire can still use it after Unadvise erases it from the map.
    connections_.emplace(cookie, std::make_shared<Connection>(Connection {sink}));
    *pdwCookie = cookie;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie)
{
    std::shared_ptr<Connection> connection;
    {
        std::unique_lock guard(lock_);
        auto it = connections_.find(dwCookie);
        if (it == connections_.end())
            return CONNECT_E_NOCONNECTION;
        connection = std::move(it->second);
        connections_.erase(it);
        // own counts this thread's deliveries to this connection, so the wait is only for other
        // threads. Example: a handler unadvising itself while another thread also delivers sees
        // delivering 2 and own 1, and waits for the other thread.
        const int own = static_cast<int>(
            std::count(t_delivering.begin(), t_delivering.end(), connection.get()));
        // The entry is already erased, so no new fire can pick it up and delivering can only fall
        // toward own.
        delivered_.wait(guard, [&] { return connection->delivering == own; });
    }
    // Released outside the lock because the sink's release may call back into this point.
    connection->sink->Release();
    return S_OK;
}

// The new enumerator starts at the first point.
HRESULT enumerateConnectionPoints(std::vector<IConnectionPoint *> points,
                                  IEnumConnectionPoints **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new ConnectionPointEnumerator(std::move(points), 0);
    return S_OK;
}

// The out pointer is nulled before E_NOTIMPL is returned.
HRESULT ConnectionPoint::EnumConnections(IEnumConnections **ppEnum)
{
    if (ppEnum)
        *ppEnum = nullptr;
    return E_NOTIMPL;
}

} // namespace platform
