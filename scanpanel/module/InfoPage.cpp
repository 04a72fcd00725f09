/*
 * The scanner information part of the device settings page: identity, counters and their
 * resets.
 */
#include "scanpanel/module/KPScannerQTModule.h"

bool KPScannerQTModule::GetScannerInfo()
{
    return false;
}

void KPScannerQTModule::ResetButton(std::u16string)
{
}

void KPScannerQTModule::on_m_btnScnrCfgPadCtReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgScanHistorySimplexReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgCleanedCtReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgScanHistoryDuplexReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgMultifeedCtReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgJamCtReset_clicked(bool)
{
}
void KPScannerQTModule::on_m_btnScnrCfgScanHistoryFlatbedReset_clicked(bool)
{
}
