/*
 * IDispatch and the types of its calls. The system's interfaces are dual, but every caller
 * binds early through the vtable: late binding is not offered, and DispatchNotImplemented
 * gives the four IDispatch methods the answers of an object without type information.
 */
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/variant.h"

using DISPID = LONG;
using MEMBERID = DISPID;

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

struct DISPPARAMS {
    VARIANTARG *rgvarg;
    DISPID *rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO *);
    HRESULT scode;
};

/* Type information is never offered; the interface exists for the signatures only. */
struct ITypeInfo : public IUnknown {
protected:
    ~ITypeInfo() = default;
};

struct IDispatch : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *pctinfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames,
                                                    LCID lcid, DISPID *rgDispId)
        = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid,
                                             WORD wFlags, DISPPARAMS *pDispParams,
                                             VARIANT *pVarResult, EXCEPINFO *pExcepInfo,
                                             UINT *puArgErr)
        = 0;

protected:
    ~IDispatch() = default;
};

PLATFORM_DECLARE_IID(ITypeInfo, "00020401-0000-0000-C000-000000000046");
PLATFORM_DECLARE_IID(IDispatch, "00020400-0000-0000-C000-000000000046");

inline constexpr IID IID_IDispatch = platform::uuidOf<IDispatch>();

namespace platform {

/* Implements IDispatch for an interface derived from it: no type information, no late
 * binding. */
template<typename Interface> class DispatchNotImplemented : public Interface
{
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo) override
    {
        if (ppTInfo)
            *ppTInfo = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *,
                                     EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }

protected:
    ~DispatchNotImplemented() = default;
};

/* ComObject<DispatchNotImplemented<I>> answers the IID of I. */
template<typename Interface>
struct uuid_of<DispatchNotImplemented<Interface>> : uuid_of<Interface> {
};

} // namespace platform
