/*
 * The module-wide copies of the scanner's records.
 */
#include "scanlld/settings/SettingsDeviceData.h"

AvisionInq g_InquiryCopy;
AvisionNVMData g_NvDataCopy;
bool g_bConfigLoaded = false;

void ResetSettingsDeviceData()
{
    g_InquiryCopy.clear();
    g_NvDataCopy.clear();
    g_bConfigLoaded = false;
}
