/*
 * VARIANT with the usual layout (a type tag, three reserved words, a value union) and its
 * life-cycle functions.
 *
 * Decisions:
 * - Types handled: VT_EMPTY, VT_NULL, VT_UI1, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8,
 *   VT_BOOL, VT_BSTR, VT_UNKNOWN, VT_DISPATCH and VT_ARRAY of a SAFEARRAY element type. Any
 *   other tag (VT_BYREF included) answers DISP_E_BADVARTYPE and changes nothing.
 * - VariantCopy copies deeply: a BSTR of the same byte length (NULL stays NULL), an array by
 *   SafeArrayCopy, an interface by AddRef. It clears the destination first; a source of a bad
 *   type leaves the destination untouched.
 * - IDispatch is only declared here. Its definition (with the COM runtime) must derive from
 *   IUnknown as its only base, as every COM interface does, so pdispVal can be released as
 *   an IUnknown.
 *
 * Thread rule: reentrant; one VARIANT is not shared between threads without a lock.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/safearray.h"
#include "platform/oleaut/vartype.h"

struct IUnknown;
struct IDispatch;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        /* Values of number types the functions below do not handle, for the code that
         * converts them (a late-bound caller's VT_I1, VT_I2, VT_UI2, VT_R4, VT_R8). */
        CHAR cVal;
        SHORT iVal;
        USHORT uiVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        SAFEARRAY *parray;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        PVOID byref;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT *;

extern "C" {

PLATFORM_API void VariantInit(VARIANT *pvarg);
PLATFORM_API HRESULT VariantClear(VARIANT *pvarg);
PLATFORM_API HRESULT VariantCopy(VARIANT *pvargDest, const VARIANT *pvargSrc);

} /* extern "C" */
