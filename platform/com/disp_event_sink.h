/*
 * platform::DispEventSink: the client side of a dispatch events interface, as a class that
 * receives a server's events derives from it (the object is not counted: its owner decides
 * its lifetime, and disconnects before it goes).
 *
 * Decisions:
 * - The sink answers IUnknown, IDispatch and the events interface; AddRef and Release do not
 *   count. Invoke hands the dispatch id and arguments to onEvent, whose result it returns.
 * - DispEventAdvise finds the events interface's connection point on the source and advises
 *   this sink; the cookie is kNoConnection (0xFEFEFEFE) while not connected. Advising a
 *   connected sink answers CONNECT_E_ADVISELIMIT; unadvising one that is not connected
 *   CONNECT_E_NOCONNECTION. After DispEventUnadvise returns, no event reaches the sink.
 *
 * Thread rule: DispEventAdvise and DispEventUnadvise are called by the owner's thread, never
 * at once; onEvent runs on the server's event thread, concurrently with anything else.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/oaidl.h"
#include "platform/oleaut/guid.h"

namespace platform {

class PLATFORM_API DispEventSink : public DispatchNotImplemented<IDispatch>
{
public:
    static constexpr DWORD kNoConnection = 0xFEFEFEFE;

    explicit DispEventSink(REFIID eventsIid);
    DispEventSink(const DispEventSink &) = delete;
    DispEventSink &operator=(const DispEventSink &) = delete;

    HRESULT DispEventAdvise(IUnknown *source);
    HRESULT DispEventUnadvise(IUnknown *source);
    DWORD eventCookie() const { return cookie_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS *pDispParams, VARIANT *pVarResult,
                                     EXCEPINFO *pExcepInfo, UINT *puArgErr) override;

protected:
    ~DispEventSink() = default;

    /* One event; DISP_E_MEMBERNOTFOUND for a dispatch id the sink does not handle. */
    virtual HRESULT onEvent(DISPID dispid, DISPPARAMS *params) = 0;

private:
    const IID eventsIid_;
    DWORD cookie_ = kNoConnection;
};

} // namespace platform
