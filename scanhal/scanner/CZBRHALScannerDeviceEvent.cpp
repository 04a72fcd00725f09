/*
 * The scanner object's answer to a device event of the service. Nothing is cleaned up here
 * yet.
 */
#include "scanhal/scanner/CZBRHALScannerBase.h"

void CZBRHALScannerBase::DeviceEvent(DWORD, const std::u16string &, REFCLSID)
{
}
