#include "scanhal/scanner/CZBRHALScanner.h"

CZBRHALScanner::CZBRHALScanner(IHALScannerParent *pParent, const std::u16string &strSymbolicName,
                               const std::u16string &strLLDName,
                               const std::u16string &strFirmwareUpdater, bool bServiceOwned)
    : CZBRHALScannerBase(pParent, strSymbolicName, strLLDName, strFirmwareUpdater, bServiceOwned)
{
    m_bNotifyBeforeClose = 1;
}

DWORD CZBRHALScanner::ButtonThreadProc()
{
    return 0;
}
