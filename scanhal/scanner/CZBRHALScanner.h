/*
 * CZBRHALScanner: the scanner object that is instantiated, for each client and for the
 * service. It polls this model's buttons, tells the driver before the device is closed, and
 * wants no firmware update started in the user's session.
 *
 * Thread rule: as CZBRHALScannerBase.
 */
#pragma once

#include "scanhal/scanner/CZBRHALScannerBase.h"

class CZBRHALScanner : public CZBRHALScannerBase
{
public:
    CZBRHALScanner(IHALScannerParent *pParent, const std::u16string &strSymbolicName,
                   const std::u16string &strLLDName, const std::u16string &strFirmwareUpdater,
                   bool bServiceOwned);

    DWORD ButtonThreadProc() override;
    /* false: this model's firmware is updated by the maker's updater, which the panel starts. */
    bool IsFirmwareUpdateWanted() override;

private:
    /* One poll cycle; answers the time-out before the next. bSuspended remembers that the
     * buttons were taken over, so the first poll after they come back is dropped. */
    DWORD PollButtonsOnce(DWORD dwMask, bool &bSuspended);
};
