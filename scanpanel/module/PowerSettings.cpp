/*
 * The power part of the device settings page: the two time-outs, the lamp, the device reset
 * and the paperweight.
 */
#include "scanpanel/module/KPScannerQTModule.h"

void KPScannerQTModule::Lamp(bool)
{
}

void KPScannerQTModule::on_m_btnScnrCfgTimeoutSet_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgTimeoutReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgWake_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgSleep_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgResetDevice_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgOffTimeoutSet_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgOffTimeoutReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_chkScnrDocPaperweight_toggled(bool)
{
}
