/*
 * The module-wide copies of the scanner's records.
 */
#include "scanlld/settings/SettingsDeviceData.h"

SharedRecord<SorrelInq> g_InquiryCopy;
SharedRecord<SorrelNVMData> g_NvDataCopy;
std::atomic<bool> g_bConfigLoaded = false;

void ResetSettingsDeviceData()
{
    g_InquiryCopy = SorrelInq {};
    g_NvDataCopy = SorrelNVMData {};
    g_bConfigLoaded = false;
}
