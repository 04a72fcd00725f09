/*
 * Connection points: the interfaces through which a server's events reach the sinks its
 * clients advise, and platform::ConnectionPoint, the server side's one connection point for
 * a dispatch events interface.
 *
 * Decisions:
 * - Advise asks the sink for the events interface; a sink without it answers
 *   CONNECT_E_CANNOTCONNECT. Cookies start at 1 and are never reused; Unadvise of an unknown
 *   cookie answers CONNECT_E_NOCONNECTION. There is no advise limit.
 * - Enumerating a point's connections is not offered (E_NOTIMPL); a container's points are
 *   enumerated by enumerateConnectionPoints.
 * - fire(dispid) calls IDispatch::Invoke with the dispatch id, no arguments, DISPATCH_METHOD,
 *   on each advised sink, outside the point's lock, so a sink may Advise or Unadvise from its
 *   handler. Unadvise returns only when no other thread is still delivering to that sink, so
 *   a sink whose owner frees it right after Unadvise is never called again (a sink that
 *   unadvises from inside its own handler is not waited for).
 *
 * Thread-safe.
 */
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/com/oaidl.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/guid.h"

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct IConnectionPoint : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID *pIID) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer **ppCPC)
        = 0;
    virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown *pUnkSink, DWORD *pdwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections **ppEnum) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints **ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

struct IEnumConnectionPoints : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cConnections, IConnectionPoint **ppCP,
                                           ULONG *pcFetched)
        = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cConnections) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints **ppEnum) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

PLATFORM_DECLARE_IID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07");
PLATFORM_DECLARE_IID(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07");
PLATFORM_DECLARE_IID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");

inline constexpr IID IID_IConnectionPointContainer = platform::uuidOf<IConnectionPointContainer>();
inline constexpr IID IID_IEnumConnectionPoints = platform::uuidOf<IEnumConnectionPoints>();
inline constexpr IID IID_IConnectionPoint = platform::uuidOf<IConnectionPoint>();

namespace platform {

/* An enumerator of a container's points, in the order given, with a reference to each; *ppEnum
 * gets it with one reference. Next answers S_FALSE when it fetched fewer than asked (a NULL
 * pcFetched only for one), Skip when it went past the end. */
PLATFORM_API HRESULT enumerateConnectionPoints(std::vector<IConnectionPoint *> points,
                                               IEnumConnectionPoints **ppEnum);

/*
 * One connection point for a dispatch events interface, a member of the server object that
 * offers it: its AddRef and Release are the container's, so it lives exactly as long.
 * FindConnectionPoint of the container hands it out when answersFor(riid).
 *
 * Holds a reference to every advised sink until Unadvise or its own destruction.
 * Thread-safe.
 */
class PLATFORM_API ConnectionPoint final : public IConnectionPoint
{
public:
    ConnectionPoint(IConnectionPointContainer &container, REFIID eventsIid);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint &) = delete;
    ConnectionPoint &operator=(const ConnectionPoint &) = delete;

    bool answersFor(REFIID riid) const { return riid == eventsIid_; }

    /* The container's FindConnectionPoint for this one point: the point, with a reference,
     * for its events interface; CONNECT_E_NOCONNECTION for any other. */
    HRESULT findFor(REFIID riid, IConnectionPoint **ppCP)
    {
        if (!ppCP)
            return E_POINTER;
        *ppCP = nullptr;
        if (!answersFor(riid))
            return CONNECT_E_NOCONNECTION;
        AddRef();
        *ppCP = this;
        return S_OK;
    }

    /* Calls the event dispid on every sink advised when the call starts. */
    void fire(DISPID dispid);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID *pIID) override;
    HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer **ppCPC) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown *pUnkSink, DWORD *pdwCookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections **ppEnum) override;

private:
    struct Connection {
        IDispatch *sink;
        int delivering = 0;
    };

    IConnectionPointContainer &container_;
    const IID eventsIid_;
    std::mutex lock_; /* guards connections_, nextCookie_ and each Connection::delivering */
    std::condition_variable delivered_;
    std::map<DWORD, std::shared_ptr<Connection>> connections_;
    DWORD nextCookie_ = 1;
};

} // namespace platform
