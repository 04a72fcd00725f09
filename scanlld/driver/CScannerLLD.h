/*
 * CScannerLLD: the driver object of this model. It replaces the settings object with the
 * model's, fills in the model's identity and constants, and adds the derived roller counter
 * (ClearRollerScanCount: the feeder pages since the rollers were last cleaned) to the
 * information document and to the counter resets.
 *
 * Ownership and thread rule: as CZBRSorrelLLD.
 */
#pragma once

#include "scanlld/driver/CZBRSorrelLLD.h"

class CScannerLLD : public CZBRSorrelLLD
{
    DECLARE_LOG_BLOCK(u"ZBR PQMT LLD");

public:
    explicit CScannerLLD(const std::u16string &strSymbolicName);
    ~CScannerLLD() override;

    DWORD GetScannerInfoString(BSTR *pstrOut) override;
    DWORD ResetScannerCounter(PVOID pIn, SIZE_T stSizeIn, BSTR strIn) override;
};
