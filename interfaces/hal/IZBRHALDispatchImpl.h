/*
 * IZBRHALDispatchImpl: late binding of IZBRHAL for the HAL's COM classes, without a type
 * library: the four methods by name and dispatch id, their arguments checked and converted,
 * then the vtable method called.
 *
 * Decisions:
 * - Dispatch ids: 1 LockScanner, 2 UnlockScanner, 3 Control, 4 Read; names match without
 *   regard to case, as the system's type libraries do.
 * - Arguments come in the usual reverse order, by position only (named arguments:
 *   DISP_E_NONAMEDARGS). Numbers may be VT_I4, VT_UI4, VT_INT or VT_UINT; the outputs are
 *   VT_BYREF (lpStatus a LONG, strXMLOut a BSTR, pvBufOut a VARIANT); pvBufIn is the variant
 *   itself or a VT_BYREF|VT_VARIANT reference to it. A wrong one answers DISP_E_TYPEMISMATCH
 *   with its position.
 * - The method's result is Invoke's: a failure comes as DISP_E_EXCEPTION with the failure in
 *   the exception's scode, a success code as itself, so the non-negative 170 and 12 still
 *   reach a late-bound caller.
 * - No type information: GetTypeInfoCount and GetTypeInfo are those of an object without it.
 *
 * Thread rule: as the implementing object's.
 */
#pragma once

#include <array>
#include <cstring>

#include "platform/base/winerror.h"
#include "platform/com/oaidl.h"
#include "platform/text/wcs.h"

#include "interfaces/hal/IZBRHAL.h"

enum ZBRHALDispId : DISPID {
    DISPID_ZBRHAL_LOCKSCANNER = 1,
    DISPID_ZBRHAL_UNLOCKSCANNER = 2,
    DISPID_ZBRHAL_CONTROL = 3,
    DISPID_ZBRHAL_READ = 4,
};

class IZBRHALDispatchImpl : public platform::DispatchNotImplemented<IZBRHAL>
{
public:
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID,
                                            DISPID *rgDispId) override
    {
        if (riid != GUID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        if (!rgszNames || !rgDispId || cNames == 0)
            return E_INVALIDARG;
        /* Only the method's own name has an id: its arguments are not named. */
        for (UINT i = 1; i < cNames; ++i)
            rgDispId[i] = DISPID_UNKNOWN;
        rgDispId[0] = DISPID_UNKNOWN;
        for (const Method &method : kMethods)
            if (rgszNames[0] && _wcsicmp(rgszNames[0], method.name) == 0)
                rgDispId[0] = method.id;
        return rgDispId[0] == DISPID_UNKNOWN || cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                     DISPPARAMS *pDispParams, VARIANT *, EXCEPINFO *pExcepInfo,
                                     UINT *puArgErr) override
    {
        if (riid != GUID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        const Method *method = nullptr;
        for (const Method &known : kMethods)
            if (known.id == dispIdMember)
                method = &known;
        if (!method || !(wFlags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (!pDispParams)
            return E_INVALIDARG;
        if (pDispParams->cNamedArgs != 0)
            return kNoNamedArgs;
        if (pDispParams->cArgs != method->arguments || (method->arguments && !pDispParams->rgvarg))
            return DISP_E_BADPARAMCOUNT;

        Arguments args {*pDispParams, puArgErr};
        HRESULT hr = E_UNEXPECTED;
        switch (method->id) {
        case DISPID_ZBRHAL_LOCKSCANNER: {
            LONG lPID = 0;
            LONG *lpStatus = nullptr;
            DWORD dwTimeout = 0;
            if (!args.number(0, lPID) || !args.reference(1, VT_I4, lpStatus)
                || !args.number(2, dwTimeout))
                return DISP_E_TYPEMISMATCH;
            hr = LockScanner(lPID, lpStatus, dwTimeout);
            break;
        }
        case DISPID_ZBRHAL_UNLOCKSCANNER: {
            LONG *lpStatus = nullptr;
            if (!args.reference(0, VT_I4, lpStatus))
                return DISP_E_TYPEMISMATCH;
            hr = UnlockScanner(lpStatus);
            break;
        }
        case DISPID_ZBRHAL_CONTROL: {
            LONG lCC = 0;
            BSTR strXMLIn = nullptr;
            BSTR *strXMLOut = nullptr;
            VARIANT *pvBufIn = nullptr;
            VARIANT *pvBufOut = nullptr;
            if (!args.number(0, lCC) || !args.string(1, strXMLIn)
                || !args.reference(2, VT_BSTR, strXMLOut) || !args.variant(3, pvBufIn)
                || !args.reference(4, VT_VARIANT, pvBufOut))
                return DISP_E_TYPEMISMATCH;
            hr = Control(lCC, strXMLIn, strXMLOut, pvBufIn, pvBufOut);
            break;
        }
        case DISPID_ZBRHAL_READ: {
            BSTR strRaster = nullptr;
            BSTR strMeta = nullptr;
            LONG lBoundary = 0;
            if (!args.string(0, strRaster) || !args.string(1, strMeta)
                || !args.number(2, lBoundary))
                return DISP_E_TYPEMISMATCH;
            hr = Read(strRaster, strMeta, lBoundary);
            break;
        }
        }
        if (SUCCEEDED(hr))
            return hr;
        if (pExcepInfo) {
            std::memset(pExcepInfo, 0, sizeof *pExcepInfo);
            pExcepInfo->scode = hr;
        }
        return DISP_E_EXCEPTION;
    }

protected:
    ~IZBRHALDispatchImpl() = default;

private:
    static constexpr HRESULT kNoNamedArgs
        = static_cast<HRESULT>(0x80020007); /* DISP_E_NONAMEDARGS */

    struct Method {
        DISPID id;
        const WCHAR *name;
        UINT arguments;
    };
    static constexpr std::array<Method, 4> kMethods = {{
        {DISPID_ZBRHAL_LOCKSCANNER, u"LockScanner", 3},
        {DISPID_ZBRHAL_UNLOCKSCANNER, u"UnlockScanner", 1},
        {DISPID_ZBRHAL_CONTROL, u"Control", 5},
        {DISPID_ZBRHAL_READ, u"Read", 3},
    }};

    /* The arguments by their position in the call (rgvarg holds them last first). */
    struct Arguments {
        DISPPARAMS &params;
        UINT *puArgErr;

        VARIANT &at(UINT position) const { return params.rgvarg[params.cArgs - 1 - position]; }
        bool fail(UINT position) const
        {
            if (puArgErr)
                *puArgErr = params.cArgs - 1 - position;
            return false;
        }
        template<typename T> bool number(UINT position, T &value) const
        {
            const VARIANT &v = at(position);
            switch (v.vt) {
            case VT_I4:
            case VT_UI4:
            case VT_INT:
            case VT_UINT:
                value = static_cast<T>(v.lVal);
                return true;
            default:
                return fail(position);
            }
        }
        bool string(UINT position, BSTR &value) const
        {
            const VARIANT &v = at(position);
            if (v.vt == VT_BSTR) {
                value = v.bstrVal;
                return true;
            }
            if (v.vt == (VT_BYREF | VT_BSTR) && v.byref) {
                value = *static_cast<BSTR *>(v.byref);
                return true;
            }
            return fail(position);
        }
        template<typename T> bool reference(UINT position, VARTYPE vt, T *&value) const
        {
            const VARIANT &v = at(position);
            if (v.vt != (VT_BYREF | vt) || !v.byref)
                return fail(position);
            value = static_cast<T *>(v.byref);
            return true;
        }
        bool variant(UINT position, VARIANT *&value) const
        {
            VARIANT &v = at(position);
            if (v.vt == (VT_BYREF | VT_VARIANT)) {
                if (!v.byref)
                    return fail(position);
                value = static_cast<VARIANT *>(v.byref);
                return true;
            }
            if (v.vt & VT_BYREF)
                return fail(position);
            value = &v;
            return true;
        }
    };
};

/* ComObject<IZBRHALDispatchImpl, ...> answers the IID of IZBRHAL. */
template<> struct platform::uuid_of<IZBRHALDispatchImpl> : platform::uuid_of<IZBRHAL> {
};
