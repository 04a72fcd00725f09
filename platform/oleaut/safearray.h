/*
 * SAFEARRAY: a counted, bounded, lockable array with the Windows descriptor layout.
 *
 * Decisions:
 * - Element types: VT_UI1, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8, VT_BOOL, VT_BSTR,
 *   VT_UNKNOWN, VT_DISPATCH and VT_VARIANT; others make SafeArrayCreate answer NULL. Data
 *   starts zeroed (NULL strings and interfaces, VT_EMPTY variants).
 * - Bounds are stored in reverse order, as Windows does: rgsabound[0] of the descriptor is the
 *   right-most dimension, and dimension numbers (nDim) count from 1 at the left. An index
 *   vector pairs rgIndices[k] with the descriptor's rgsabound[k], the first varying fastest.
 * - The lock count is atomic; a locked array cannot be destroyed (DISP_E_ARRAYISLOCKED). At
 *   most 65535 locks, as on Windows.
 * - SafeArrayDestroy(NULL) and SafeArrayCopy(NULL) succeed (the copy is NULL).
 * - SafeArrayGetElement copies out (a new BSTR, an AddRef'd interface, a VariantCopy into
 *   uninitialised memory); SafeArrayPutElement copies in, freeing what the slot held. For
 *   VT_BSTR, VT_UNKNOWN and VT_DISPATCH pv is the string or interface itself.
 *
 * Thread rule: lock counting is thread-safe; anything else on one array needs the caller's
 * lock.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/vartype.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND *;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY *;

#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

extern "C" {

PLATFORM_API SAFEARRAY *SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND *rgsabound);
PLATFORM_API SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY *psa);
PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY *psa, SAFEARRAY **ppsaOut);

PLATFORM_API HRESULT SafeArrayLock(SAFEARRAY *psa);
PLATFORM_API HRESULT SafeArrayUnlock(SAFEARRAY *psa);
PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData);
PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY *psa);

PLATFORM_API UINT SafeArrayGetDim(SAFEARRAY *psa);
PLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY *psa);
PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound);
PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound);

PLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *rgIndices, void *pv);
PLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY *psa, LONG *rgIndices, void *pv);

} /* extern "C" */
