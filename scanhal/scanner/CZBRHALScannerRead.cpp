/*
 * The raster read path of the scanner object.
 */
#include "scanhal/scanner/CZBRHALScannerBase.h"

HRESULT CZBRHALScannerBase::raw_Read(BSTR, BSTR, LONG)
{
    return E_NOTIMPL;
}

BOOL CZBRHALScannerBase::LLDRead(BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut, BSTR *pstrMetaOut,
                                 DWORD *pdwBoundary)
{
    if (!m_pfnRead)
        return FALSE;
    const BOOL ok
        = m_pfnRead(m_pvDevHandle, pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
    if (*pdwBoundary >= 6)
        UpdateCountersInRegistry(m_pvDevHandle);
    return ok;
}
