/*
 * The driver settings page: its load and save, the presets and the WIA 1.0 confirmation.
 */
#include "scanpanel/base/CKPScannerQTModuleBase.h"

void CKPScannerQTModuleBase::LoadDriverSettings()
{
}

int CKPScannerQTModuleBase::SaveDriverSettings()
{
    return 1;
}

bool CKPScannerQTModuleBase::ProfileHasStream(const QString &)
{
    return false;
}

void CKPScannerQTModuleBase::on_m_chkDriversWIA1_stateChanged(int)
{
}
