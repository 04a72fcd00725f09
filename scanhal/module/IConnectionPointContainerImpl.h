/*
 * IConnectionPointContainerImpl: the connection-point container of a COM class over the
 * proxy that owns its one connection point (m_eventsPoint). FindConnectionPoint answers that
 * point for its events interface and CONNECT_E_NOCONNECTION for any other; enumerating the
 * points gives that one point.
 *
 * List it among the interfaces of platform::ComObject, which gives it its IUnknown.
 * Thread rule: thread-safe (the point is).
 */
#pragma once

#include "platform/base/winerror.h"
#include "platform/com/ocidl.h"

template<class TProxy>
class IConnectionPointContainerImpl : public IConnectionPointContainer, public TProxy
{
public:
    IConnectionPointContainerImpl() : TProxy(static_cast<IConnectionPointContainer &>(*this)) { }

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints **ppEnum) override
    {
        return platform::enumerateConnectionPoints({&this->m_eventsPoint}, ppEnum);
    }

    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) override
    {
        return this->m_eventsPoint.findFor(riid, ppCP);
    }

protected:
    ~IConnectionPointContainerImpl() = default;
};

/* ComObject<..., IConnectionPointContainerImpl<P>> answers IID_IConnectionPointContainer. */
template<class TProxy>
struct platform::uuid_of<IConnectionPointContainerImpl<TProxy>>
    : platform::uuid_of<IConnectionPointContainer> {
};
