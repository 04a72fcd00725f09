/*
 * The clean-up of orphaned installations.
 */
#include "scanhal/cleanup/COrphanCleanup.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/spawn_process.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/winreg.h"
#include "platform/service/unique_sc_handle.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/shell_folders.h"

#include "foundation/util/MakerFolders.h"
#include "foundation/util/ServiceUtil.h"

#include "scanhal/cleanup/InstallationReferences.h"
#include "scanhal/cleanup/PathParts.h"
#include "scanhal/cleanup/WildcardFiles.h"
#include "scanhal/serial/UsbDeviceIds.h"

namespace {

constexpr DWORD kDeviceArrival = 0x8000;
constexpr DWORD kUnregisterTimeoutMs = 30000;
/* The subkey, the underscore, the digit and ".exe"; and the digit and ".exe". */
constexpr size_t kInstanceSuffixLength = 10;
constexpr size_t kDigitSuffixLength = 5;

/* The file name up to its first dot: the service name of an executable. */
std::u16string serviceNameOf(const std::u16string &strFileName)
{
    return strFileName.substr(0, strFileName.find(u'.'));
}

std::u16string withDllExtension(const std::u16string &strFileName)
{
    const size_t dot = strFileName.rfind(u'.');
    return (dot == std::u16string::npos ? strFileName : strFileName.substr(0, dot)) + u".dll";
}

void deleteFile(const std::u16string &strPath)
{
    std::error_code error;
    std::filesystem::remove(platform::toUtf8(strPath), error);
}

std::u16string windowsFolder()
{
    WCHAR szFolder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(szFolder, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? u"" : std::u16string(szFolder, length);
}

} // namespace

COrphanCleanup::COrphanCleanup(std::u16string strModulePath, ErrorLog logError)
    : m_strModulePath(std::move(strModulePath)), m_logError(std::move(logError))
{
}

void COrphanCleanup::OnDeviceEvent(DWORD dwEventType, const std::u16string &strDeviceName,
                                   const std::u16string &strSymbolicName)
{
    if (dwEventType != kDeviceArrival || !ConcernsThisModel(strDeviceName, strSymbolicName)
        || m_strModulePath.empty())
        return;
    const std::u16string strFolderName = FolderNameOf(m_strModulePath);
    std::u16string strHalFolder;
    if (GetProgramFilesX86Folder(strFolderName, strHalFolder))
        CleanHalFolder(strHalFolder, strFolderName);
    const std::u16string strWindows = windowsFolder();
    if (strWindows.empty())
        return;
    CleanTwainFolder(strWindows + u"/twain_32/" + strFolderName + u"/", strFolderName,
                     u"TWAIN_DS_PATH");
    CleanTwainFolder(strWindows + u"/twain_64/" + strFolderName + u"/", strFolderName,
                     u"TWAIN_64_PATH");
}

bool COrphanCleanup::ConcernsThisModel(const std::u16string &strDeviceName,
                                       const std::u16string &strSymbolicName) const
{
    if (strDeviceName.find(u"ROOT") != std::u16string::npos
        || strDeviceName.find(u"root") != std::u16string::npos)
        return IsOwnRootDevice(strDeviceName, m_strModulePath);
    const UsbDeviceIds ours = ReadUsbDeviceIds(strSymbolicName);
    if (!ours.bFound || ours.ulVendorId == 0 || ours.ulProductId == 0)
        return false;
    const UsbDeviceIds arrived = ReadUsbDeviceIds(strDeviceName);
    return arrived.ulVendorId == ours.ulVendorId && arrived.ulProductId == ours.ulProductId;
}

void COrphanCleanup::CleanHalFolder(const std::u16string &strFolder,
                                    const std::u16string &strFolderName)
{
    for (const std::u16string &strFileName :
         FindMatchingFiles(strFolder, strFolderName + u"HQ_*.exe")) {
        const std::u16string strFullPath = strFolder + strFileName;
        if (IsRunningImage(strFileName, strFullPath) || IsReferenced(u"HAL_PATH", strFullPath))
            continue;
        const bool bShares = SharesInstanceDigit(strFolder, strFileName);
        const std::u16string strServiceName = serviceNameOf(strFileName);
        StopService(strServiceName);
        if (bShares)
            DeleteServiceAndAppId(strServiceName, strFileName);
        else
            RunUnregister(strFolder, strFullPath);
        deleteFile(strFullPath);
    }
}

void COrphanCleanup::CleanTwainFolder(const std::u16string &strFolder,
                                      const std::u16string &strFolderName,
                                      const std::u16string &strValueName)
{
    for (const std::u16string &strFileName :
         FindMatchingFiles(strFolder, strFolderName + u"*.ds")) {
        if (IsReferenced(strValueName, strFolder + strFileName))
            continue;
        deleteFile(strFolder + strFileName);
        deleteFile(strFolder + withDllExtension(strFileName));
    }
}

bool COrphanCleanup::IsRunningImage(const std::u16string &strFileName,
                                    const std::u16string &strFullPath) const
{
    std::error_code error;
    if (std::filesystem::equivalent(platform::toUtf8(strFullPath),
                                    platform::toUtf8(m_strModulePath), error))
        return true;
    const std::u16string strOwnService = serviceNameOf(FileNameOf(m_strModulePath));
    return platform::equalsNoCase(std::u16string_view(serviceNameOf(strFileName)),
                                  std::u16string_view(strOwnService));
}

bool COrphanCleanup::SharesInstanceDigit(const std::u16string &strFolder,
                                         const std::u16string &strFileName) const
{
    if (strFileName.size() < kInstanceSuffixLength)
        return false;
    const std::u16string strPattern
        = strFileName.substr(0, strFileName.size() - kInstanceSuffixLength) + u"*"
        + strFileName.substr(strFileName.size() - kDigitSuffixLength);
    for (const std::u16string &strSibling : FindMatchingFiles(strFolder, strPattern)) {
        if (IsReferenced(u"HAL_PATH", strFolder + strSibling))
            return true;
    }
    return false;
}

void COrphanCleanup::DeleteServiceAndAppId(const std::u16string &strServiceName,
                                           const std::u16string &strFileName)
{
    const platform::UniqueScHandle hManager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!hManager) {
        m_logError(u"DeviceEvent: Cannot open service manager");
    } else if (const platform::UniqueScHandle hService(
                   OpenServiceW(hManager.get(), strServiceName.c_str(), SERVICE_ALL_ACCESS));
               !hService) {
        m_logError(u"DeviceEvent: Cannot open service " + strServiceName);
    } else {
        DeleteService(hService.get());
    }
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"AppID\\" + strFileName).c_str());
}

void COrphanCleanup::RunUnregister(const std::u16string &strFolder,
                                   const std::u16string &strFullPath)
{
    PROCESS_INFORMATION info {};
    if (!platform::kernel::createProcess({strFullPath, u"-UnregServer"}, strFolder.c_str(), info))
        return;
    const platform::UniqueKernelHandle hProcess(info.hProcess);
    const platform::UniqueKernelHandle hThread(info.hThread);
    if (WaitForSingleObject(hProcess.get(), kUnregisterTimeoutMs) != WAIT_OBJECT_0)
        m_logError(u"DeviceEvent: " + strFullPath + u" did not end its unregistration");
}
