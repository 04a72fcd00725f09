/*
 * IZBRHALDispatchImpl: late binding of IZBRHAL for the HAL's COM classes, without a type
 * library: the four methods by name and dispatch id, their arguments checked and converted,
 * then the vtable method called.
 *
 * Decisions:
 * - Dispatch ids: 1 LockScanner, 2 UnlockScanner, 3 Control, 4 Read; names match without
 *   regard to case, as the system's type libraries do.
 * - Arguments come in the usual reverse order, by position only (named arguments:
 *   DISP_E_NONAMEDARGS). They are converted as a dispatch over a type library converts
 *   them: a number may be of any integer type, VT_BOOL or a real type (rounded to the
 *   nearest, halves to even), by value or by reference, within 32 bits (a LONG and a DWORD
 *   take the same bits); the outputs are VT_BYREF of their type (lpStatus a LONG, strXMLOut
 *   a BSTR, pvBufOut a VARIANT) or, for the first two, a VT_BYREF|VT_VARIANT reference (a
 *   script's variable), whose value goes in converted and comes back as the output's type;
 *   pvBufIn is the variant itself or a VT_BYREF|VT_VARIANT reference to it. A wrong one
 *   answers DISP_E_TYPEMISMATCH with its position; strings are not read as numbers.
 * - The method's result is Invoke's: a failure comes as DISP_E_EXCEPTION with the failure in
 *   the exception's scode, a success code as itself, so the non-negative 170 and 12 still
 *   reach a late-bound caller.
 * - No type information: GetTypeInfoCount and GetTypeInfo are those of an object without it.
 *
 * Thread rule: as the implementing object's.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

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
            Output<LONG> status;
            DWORD dwTimeout = 0;
            if (!args.number(0, lPID) || !args.output(1, VT_I4, status)
                || !args.number(2, dwTimeout))
                return DISP_E_TYPEMISMATCH;
            hr = LockScanner(lPID, status.pointer, dwTimeout);
            status.giveBack();
            break;
        }
        case DISPID_ZBRHAL_UNLOCKSCANNER: {
            Output<LONG> status;
            if (!args.output(0, VT_I4, status))
                return DISP_E_TYPEMISMATCH;
            hr = UnlockScanner(status.pointer);
            status.giveBack();
            break;
        }
        case DISPID_ZBRHAL_CONTROL: {
            LONG lCC = 0;
            BSTR strXMLIn = nullptr;
            Output<BSTR> xmlOut;
            VARIANT *pvBufIn = nullptr;
            VARIANT *pvBufOut = nullptr;
            if (!args.number(0, lCC) || !args.string(1, strXMLIn)
                || !args.output(2, VT_BSTR, xmlOut) || !args.variant(3, pvBufIn)
                || !args.reference(4, VT_VARIANT, pvBufOut))
                return DISP_E_TYPEMISMATCH;
            hr = Control(lCC, strXMLIn, xmlOut.pointer, pvBufIn, pvBufOut);
            xmlOut.giveBack();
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

    /* An output: the caller's reference of its type, or a local of the type standing for
     * the caller's variant, which giveBack() sets to the local's value. */
    template<typename T> struct Output {
        T *pointer = nullptr;
        T local {};
        VARIANT *held = nullptr;

        void giveBack()
        {
            if (!held)
                return;
            /* A number held before owns nothing: the clear may refuse it and change nothing. */
            VariantClear(held);
            if constexpr (std::is_same_v<T, BSTR>) {
                held->vt = VT_BSTR;
                held->bstrVal = local;
            } else {
                held->vt = VT_I4;
                held->lVal = local;
            }
        }
    };

    /* A number argument's value as the type library's conversion gives it; false for a
     * type it does not convert, or one out of 32 bits. */
    static bool numberOf(const VARIANT &v, LONGLONG &value)
    {
        if (v.vt == (VT_BYREF | VT_VARIANT))
            return v.byref && numberOf(*static_cast<const VARIANT *>(v.byref), value);
        if (v.vt & VT_BYREF) {
            if (!v.byref)
                return false;
            VARIANT byValue;
            VariantInit(&byValue);
            byValue.vt = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
            const size_t size = valueSize(byValue.vt);
            if (size == 0)
                return false;
            std::memcpy(&byValue.llVal, v.byref, size);
            return numberOf(byValue, value);
        }
        switch (v.vt) {
        case VT_I1:
            value = v.cVal;
            break;
        case VT_UI1:
            value = v.bVal;
            break;
        case VT_I2:
            value = v.iVal;
            break;
        case VT_UI2:
            value = v.uiVal;
            break;
        case VT_BOOL:
            value = v.boolVal;
            break;
        case VT_I4:
        case VT_INT:
            value = v.lVal;
            break;
        case VT_UI4:
        case VT_UINT:
            value = v.ulVal;
            break;
        case VT_I8:
            value = v.llVal;
            break;
        case VT_UI8:
            if (v.ullVal > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()))
                return false;
            value = static_cast<LONGLONG>(v.ullVal);
            break;
        case VT_R4:
        case VT_R8: {
            const double real = v.vt == VT_R4 ? v.fltVal : v.dblVal;
            const double rounded = std::nearbyint(real);
            if (!(rounded >= std::numeric_limits<INT>::min()
                  && rounded <= std::numeric_limits<UINT>::max()))
                return false;
            value = static_cast<LONGLONG>(rounded);
            break;
        }
        default:
            return false;
        }
        return value >= std::numeric_limits<INT>::min()
            && value <= static_cast<LONGLONG>(std::numeric_limits<UINT>::max());
    }

    /* The bytes a referenced number of the type takes; 0 for another type. */
    static size_t valueSize(VARTYPE vt)
    {
        switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
            return 8;
        default:
            return 0;
        }
    }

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
            LONGLONG converted = 0;
            if (!numberOf(at(position), converted))
                return fail(position);
            value = static_cast<T>(static_cast<UINT>(converted));
            return true;
        }
        template<typename T> bool output(UINT position, VARTYPE vt, Output<T> &value) const
        {
            VARIANT &v = at(position);
            if (v.vt != (VT_BYREF | VT_VARIANT) || !v.byref)
                return reference(position, vt, value.pointer);
            VARIANT &held = *static_cast<VARIANT *>(v.byref);
            if (held.vt == (VT_BYREF | vt) && held.byref) {
                value.pointer = static_cast<T *>(held.byref);
                return true;
            }
            if constexpr (!std::is_same_v<T, BSTR>) {
                LONGLONG converted = 0;
                if (numberOf(held, converted))
                    value.local = static_cast<T>(static_cast<UINT>(converted));
            }
            value.held = &held;
            value.pointer = &value.local;
            return true;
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
