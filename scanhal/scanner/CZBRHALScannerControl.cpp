/*
 * The control codes of the scanner object.
 */
#include "scanhal/scanner/CZBRHALScannerBase.h"

HRESULT CZBRHALScannerBase::raw_Control(LONG, BSTR, BSTR *, VARIANT *, VARIANT *)
{
    return E_NOTIMPL;
}
