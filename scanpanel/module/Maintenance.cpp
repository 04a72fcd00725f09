/*
 * The maintenance and firmware launches of the device settings page.
 */
#include "scanpanel/module/KPScannerQTModule.h"

void KPScannerQTModule::DoMaintenance(bool)
{
}

void KPScannerQTModule::on_m_btnUpdateFirmware_clicked(bool)
{
}
