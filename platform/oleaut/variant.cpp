/*
 * VARIANT life cycle. Each type's ownership rule (nothing, a BSTR, an interface reference, an
 * array) lives in one place for clear and copy alike.
 */
#include "platform/oleaut/variant.h"

#include "platform/base/winerror.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/oleaut_private.h"

namespace {

enum class Owns { Nothing, String, Interface, Array, Invalid };

Owns ownershipOf(VARTYPE vt)
{
    if (vt & VT_ARRAY)
        return platform::oleaut::isArrayElementType(vt & ~VT_ARRAY) ? Owns::Array : Owns::Invalid;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_UI1:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_BOOL:
        return Owns::Nothing;
    case VT_BSTR:
        return Owns::String;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return Owns::Interface;
    default:
        return Owns::Invalid;
    }
}

/* pdispVal shares the slot; IDispatch derives from IUnknown alone, so the pointer is the
 * same object. */
IUnknown *interfaceOf(const VARIANT &v)
{
    return v.vt == VT_DISPATCH ? reinterpret_cast<IUnknown *>(v.pdispVal) : v.punkVal;
}

} // namespace

void VariantInit(VARIANT *pvarg)
{
    if (pvarg)
        pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT *pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    switch (ownershipOf(pvarg->vt)) {
    case Owns::Invalid:
        return DISP_E_BADVARTYPE;
    case Owns::String:
        SysFreeString(pvarg->bstrVal);
        break;
    case Owns::Interface:
        if (IUnknown *unknown = interfaceOf(*pvarg))
            unknown->Release();
        break;
    case Owns::Array:
        if (const HRESULT hr = SafeArrayDestroy(pvarg->parray); FAILED(hr))
            return hr;
        break;
    case Owns::Nothing:
        break;
    }
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANT *pvargDest, const VARIANT *pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return S_OK;
    const Owns owns = ownershipOf(pvargSrc->vt);
    if (owns == Owns::Invalid)
        return DISP_E_BADVARTYPE;
    if (const HRESULT hr = VariantClear(pvargDest); FAILED(hr))
        return hr;

    VARIANT copy = *pvargSrc;
    switch (owns) {
    case Owns::String:
        if (!platform::oleaut::copyBstr(pvargSrc->bstrVal, copy.bstrVal))
            return E_OUTOFMEMORY;
        break;
    case Owns::Interface:
        if (IUnknown *unknown = interfaceOf(*pvargSrc))
            unknown->AddRef();
        break;
    case Owns::Array:
        if (const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray); FAILED(hr))
            return hr;
        break;
    case Owns::Nothing:
    case Owns::Invalid:
        break;
    }
    *pvargDest = copy;
    return S_OK;
}
