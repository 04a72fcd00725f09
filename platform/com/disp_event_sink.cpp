/*
 * The client side of a dispatch events interface: connection through the source's
 * connection point, events handed to the derived class.
 */
#include "platform/com/disp_event_sink.h"

#include "platform/base/winerror.h"
#include "platform/com/ocidl.h"
#include "platform/oleaut/comptr.h"

namespace platform {

namespace {

// The container is released when the function returns; only point keeps a reference.
HRESULT findPoint(IUnknown *source, REFIID eventsIid, ComPtr<IConnectionPoint> &point)
{
    if (!source)
        return E_INVALIDARG;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer,
                                        reinterpret_cast<void **>(&container));
    if (FAILED(hr))
        return hr;
    return container->FindConnectionPoint(eventsIid, &point);
}

} // namespace

DispEventSink::DispEventSink(REFIID eventsIid) : eventsIid_(eventsIid)
{
}

HRESULT DispEventSink::DispEventAdvise(IUnknown *source)
{
    // Only one connection at a time: a second advise fails until the first is unadvised.
    if (cookie_ != kNoConnection)
        return CONNECT_E_ADVISELIMIT;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = findPoint(source, eventsIid_, point);
    if (FAILED(hr))
        return hr;
    DWORD cookie = 0;
    // cookie_ changes only when Advise succeeds.
    hr = point->Advise(static_cast<IDispatch *>(this), &cookie);
    if (SUCCEEDED(hr))
        cookie_ = cookie;
    return hr;
}

HRESULT DispEventSink::DispEventUnadvise(IUnknown *source)
{
    if (cookie_ == kNoConnection)
        return CONNECT_E_NOCONNECTION;
    ComPtr<IConnectionPoint> point;
    // The connection point is looked up again from source, which must be the same source that was
    // advised.
    HRESULT hr = findPoint(source, eventsIid_, point);
    if (FAILED(hr))
        return hr;
    hr = point->Unadvise(cookie_);
    if (SUCCEEDED(hr))
        cookie_ = kNoConnection;
    return hr;
}

HRESULT DispEventSink::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // All three IIDs get the same IDispatch pointer, so a source asking its sink for the events
    // interface is answered.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == eventsIid_) {
        *ppv = static_cast<IDispatch *>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The count is not tracked: the sink's lifetime is its owner's, and it must be unadvised before it
// is destroyed.
ULONG DispEventSink::AddRef()
{
    return 1;
}

ULONG DispEventSink::Release()
{
    return 1;
}

HRESULT DispEventSink::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS *pDispParams,
                              VARIANT *, EXCEPINFO *, UINT *)
{
    // Only the member's dispid and parameters reach onEvent; the result, exception info and
    // argument error are never filled here.
    return onEvent(dispIdMember, pDispParams);
}

} // namespace platform
