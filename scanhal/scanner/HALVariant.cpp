/*
 * Checks the shapes of client VARIANTs before their data is used.
 */
#include "scanhal/scanner/HALVariant.h"

#include "platform/oleaut/safearray.h"

bool GetByteArray(const VARIANT *pv, BYTE **ppData, ULONG *pulCount)
{
    if (!pv || pv->vt != (VT_ARRAY | VT_UI1))
        return false;
    const SAFEARRAY *psa = pv->parray;
    if (!psa || psa->cDims != 1 || psa->cbElements != 1 || psa->rgsabound[0].lLbound != 0)
        return false;
    // An empty array may have null data. It succeeds with a null pointer and a count of 0.
    if (!psa->pvData && psa->rgsabound[0].cElements != 0)
        return false;
    *ppData = static_cast<BYTE *>(psa->pvData);
    *pulCount = psa->rgsabound[0].cElements;
    return true;
}

bool IsDword(const VARIANT *pv)
{
    return pv && pv->vt == VT_UI4;
}

// pv must be non-null here, unlike the other checks. Any array or by-reference type counts as
// holding a pointer.
bool HoldsPointer(const VARIANT *pv)
{
    const VARTYPE vt = pv->vt;
    return (vt & (VT_ARRAY | VT_BYREF)) != 0 || vt == VT_BSTR || vt == VT_DISPATCH
        || vt == VT_UNKNOWN || vt == VT_RECORD;
}
