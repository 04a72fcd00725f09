/*
 * IZBRHAL: the scanner interface of the HAL, the one declaration every client and server of
 * it includes. Dual, with its methods after IUnknown's and IDispatch's, in this order; late
 * binding is not offered.
 *
 * Across processes it travels through the proxy and stub of IZBRHALProxyStub.h: a NULL
 * pointer arrives NULL, NULL and empty strings stay apart, `lpStatus` comes back whatever
 * the server did with it (untouched stays untouched), `strXMLOut` is [out], `pvBufIn` [in],
 * `pvBufOut` [in,out], and the result is the server's, bit for bit.
 *
 * Thread rule: as the implementing object states.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/oaidl.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/variant.h"

struct IZBRHAL : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *lpStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut,
                                              VARIANT *pvBufIn, VARIANT *pvBufOut)
        = 0;
    virtual HRESULT STDMETHODCALLTYPE Read(BSTR strMMRasterName, BSTR strMMMetaData,
                                           LONG lSessionBoundary)
        = 0;

protected:
    ~IZBRHAL() = default;
};

PLATFORM_DECLARE_IID(IZBRHAL, "5C0E3B71-2D94-4F6A-9B1E-7A43D2C6E815");

inline constexpr IID IID_IZBRHAL = platform::uuidOf<IZBRHAL>();
