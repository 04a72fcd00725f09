/*
 * The scanner object's answer to a device event of the service: the clean-up of orphaned
 * installations on the arrival of a scanner of this model. The class id is not used.
 */
#include "platform/module/library.h"

#include "scanhal/cleanup/COrphanCleanup.h"
#include "scanhal/scanner/CZBRHALScannerBase.h"

void CZBRHALScannerBase::DeviceEvent(DWORD dwEventType, const std::u16string &strDeviceName,
                                     REFCLSID)
{
    WCHAR szModule[MAX_PATH];
    const DWORD dwLength = GetModuleFileNameW(nullptr, szModule, MAX_PATH);
    const std::u16string strModule
        = dwLength == 0 || dwLength >= MAX_PATH ? u"" : std::u16string(szModule, dwLength);
    COrphanCleanup cleanup(
        strModule, [this](const std::u16string &strText) { LOG_ERROR(u"%s", strText.c_str()); });
    cleanup.OnDeviceEvent(dwEventType, strDeviceName, m_strSymbolicName);
}
