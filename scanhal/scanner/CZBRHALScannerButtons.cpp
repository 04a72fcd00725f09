/*
 * Device, power and session events and the button-poll thread of the scanner object.
 */
#include "scanhal/scanner/CZBRHALScannerBase.h"

HRESULT CZBRHALScannerBase::SessionStateChanged(DWORD)
{
    return S_OK;
}

DWORD CZBRHALScannerBase::ButtonThreadProc()
{
    return 0;
}

void CZBRHALScannerBase::StartButtonThread()
{
}

void CZBRHALScannerBase::StopButtonThread()
{
}

DWORD CZBRHALScannerBase::GetDisableButtonsMask(const std::u16string &)
{
    return 0;
}

bool CZBRHALScannerBase::SetNamedEvent(const std::u16string &)
{
    return false;
}

bool CZBRHALScannerBase::UpdateCountersInRegistry(PVOID)
{
    return true;
}
