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

// Every other event type makes OnDeviceEvent return before any lookup.
constexpr DWORD kDeviceArrival = 0x8000;
// This is the wait for a "-UnregServer" child. When it runs out, a line is logged and the clean-up
// goes on to delete the file.
constexpr DWORD kUnregisterTimeoutMs = 30000;
/* The subkey, the underscore, the digit and ".exe"; and the digit and ".exe". */
constexpr size_t kInstanceSuffixLength = 10;
// In SharesInstanceDigit, "PQMTHQ_0000_1.exe" loses its last 10 characters and gets "*" plus its
// last 5, which gives the pattern "PQMTHQ_*1.exe".
constexpr size_t kDigitSuffixLength = 5;

/* The file name up to its first dot: the service name of an executable. */
std::u16string serviceNameOf(const std::u16string &strFileName)
{
    // For a name without a dot, find returns npos and substr gives back the whole name.
    return strFileName.substr(0, strFileName.find(u'.'));
}

std::u16string withDllExtension(const std::u16string &strFileName)
{
    // Only the last dot counts, so "a.b.ds" becomes "a.b.dll". A name without a dot just has
    // ".dll" appended.
    const size_t dot = strFileName.rfind(u'.');
    return (dot == std::u16string::npos ? strFileName : strFileName.substr(0, dot)) + u".dll";
}

void deleteFile(const std::u16string &strPath)
{
    // The error_code overload never throws. A missing or locked file is skipped silently.
    std::error_code error;
    std::filesystem::remove(platform::toUtf8(strPath), error);
}

std::u16string windowsFolder()
{
    WCHAR szFolder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(szFolder, MAX_PATH);
    // 0 means the call failed, and a length of MAX_PATH or more means the buffer was too small.
    // Both give an empty string, which stops OnDeviceEvent.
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
    // Clean-up runs only for an arrival of this model's device when a module path is known.
    if (dwEventType != kDeviceArrival || !ConcernsThisModel(strDeviceName, strSymbolicName)
        || m_strModulePath.empty())
        return;
    const std::u16string strFolderName = FolderNameOf(m_strModulePath);
    std::u16string strHalFolder;
    // If the HAL folder cannot be located, the TWAIN folders are still cleaned. If CleanHalFolder
    // stops on a failed registry lookup, nothing more is done.
    if (GetProgramFilesX86Folder(strFolderName, strHalFolder)
        && !CleanHalFolder(strHalFolder, strFolderName))
        return;
    const std::u16string strWindows = windowsFolder();
    if (strWindows.empty())
        return;
    // The folder paths end in "/" so that folder plus file name forms the full path. twain_64 is
    // cleaned only when twain_32 finished without a lookup failure.
    if (CleanTwainFolder(strWindows + u"/twain_32/" + strFolderName + u"/", strFolderName,
                         u"TWAIN_DS_PATH"))
        CleanTwainFolder(strWindows + u"/twain_64/" + strFolderName + u"/", strFolderName,
                         u"TWAIN_64_PATH");
}

void COrphanCleanup::LogLookupFailure(const std::u16string &strFullPath)
{
    m_logError(u"DeviceEvent: the device keys could not be read, clean-up stopped before "
               + strFullPath);
}

bool COrphanCleanup::ConcernsThisModel(const std::u16string &strDeviceName,
                                       const std::u16string &strSymbolicName) const
{
    // Only the exact spellings "ROOT" and "root" route a name to the root-device test. Any other
    // name is compared by its USB vendor and product ids.
    if (strDeviceName.find(u"ROOT") != std::u16string::npos
        || strDeviceName.find(u"root") != std::u16string::npos)
        return IsOwnRootDevice(strDeviceName, m_strModulePath);
    const UsbDeviceIds ours = ReadUsbDeviceIds(strSymbolicName);
    // Without our own non-zero ids there is nothing to compare, so the arrival is ignored.
    if (!ours.bFound || ours.ulVendorId == 0 || ours.ulProductId == 0)
        return false;
    const UsbDeviceIds arrived = ReadUsbDeviceIds(strDeviceName);
    return arrived.ulVendorId == ours.ulVendorId && arrived.ulProductId == ours.ulProductId;
}

bool COrphanCleanup::CleanHalFolder(const std::u16string &strFolder,
                                    const std::u16string &strFolderName)
{
    // For example, the folder name "PQMT" gives the pattern "PQMTHQ_*.exe".
    for (const std::u16string &strFileName :
         FindMatchingFiles(strFolder, strFolderName + u"HQ_*.exe")) {
        const std::u16string strFullPath = strFolder + strFileName;
        const Reference reference = FindReference(u"HAL_PATH", strFullPath);
        // A file still named by a device key's HAL_PATH is kept.
        if (reference == Reference::Named)
            continue;
        // An unnamed file is also kept when it is the running image. An Unknown lookup skips this
        // check and stops at the next test.
        if (reference == Reference::NotNamed && IsRunningImage(strFileName, strFullPath)) {
            m_logError(u"DeviceEvent: " + strFullPath
                       + u" is named by no device key but is the running image: kept");
            continue;
        }
        // Siblings are only looked up when the file's own lookup succeeded, so an Unknown there
        // always ends the clean-up with false.
        const Reference sibling = reference == Reference::Unknown
            ? Reference::Unknown
            : SharesInstanceDigit(strFolder, strFileName);
        if (sibling == Reference::Unknown) {
            LogLookupFailure(strFullPath);
            return false;
        }
        const std::u16string strServiceName = serviceNameOf(strFileName);
        // The service is stopped on both routes. When a sibling with the same digit is named or
        // running, only this file's service and AppID key are removed, which leaves the sibling's
        // registration alone. Otherwise the executable is run with -UnregServer.
        StopService(strServiceName);
        if (sibling == Reference::Named)
            DeleteServiceAndAppId(strServiceName, strFileName);
        else
            RunUnregister(strFolder, strFullPath);
        // The file is deleted even when unregistration could not start or timed out.
        deleteFile(strFullPath);
    }
    return true;
}

bool COrphanCleanup::CleanTwainFolder(const std::u16string &strFolder,
                                      const std::u16string &strFolderName,
                                      const std::u16string &strValueName)
{
    for (const std::u16string &strFileName :
         FindMatchingFiles(strFolder, strFolderName + u"*.ds")) {
        const std::u16string strFullPath = strFolder + strFileName;
        const Reference reference = FindReference(strValueName, strFullPath);
        // Unlike the HAL folder, a single failed lookup here stops all TWAIN clean-up, including
        // the twain_64 folder.
        if (reference == Reference::Unknown) {
            LogLookupFailure(strFullPath);
            return false;
        }
        if (reference == Reference::Named)
            continue;
        deleteFile(strFullPath);
        // The companion DLL with the same stem is deleted along with the .ds file, if it exists.
        deleteFile(strFolder + withDllExtension(strFileName));
    }
    return true;
}

bool COrphanCleanup::IsRunningImage(const std::u16string &strFileName,
                                    const std::u16string &strFullPath) const
{
    std::error_code error;
    // With the error_code overload, a missing path gives false instead of throwing, and the test
    // falls through to the name comparison.
    if (std::filesystem::equivalent(platform::toUtf8(strFullPath),
                                    platform::toUtf8(m_strModulePath), error))
        return true;
    const std::u16string strOwnService = serviceNameOf(FileNameOf(m_strModulePath));
    // The service names are compared without regard to case, so "pqmthq_0000_1.exe" matches a
    // module named "PQMTHQ_0000_1.exe".
    return platform::equalsNoCase(std::u16string_view(serviceNameOf(strFileName)),
                                  std::u16string_view(strOwnService));
}

Reference COrphanCleanup::SharesInstanceDigit(const std::u16string &strFolder,
                                              const std::u16string &strFileName) const
{
    // A name shorter than the suffix has no digit to share.
    if (strFileName.size() < kInstanceSuffixLength)
        return Reference::NotNamed;
    const std::u16string strPattern
        = strFileName.substr(0, strFileName.size() - kInstanceSuffixLength) + u"*"
        + strFileName.substr(strFileName.size() - kDigitSuffixLength);
    // The pattern also matches the file being cleaned.
    for (const std::u16string &strSibling : FindMatchingFiles(strFolder, strPattern)) {
        const std::u16string strSiblingPath = strFolder + strSibling;
        /* The running image uses its digit's class and AppID whatever the keys say. */
        if (IsRunningImage(strSibling, strSiblingPath))
            return Reference::Named;
        const Reference reference = FindReference(u"HAL_PATH", strSiblingPath);
        // The first sibling that is named or whose lookup failed decides the result.
        if (reference != Reference::NotNamed)
            return reference;
    }
    return Reference::NotNamed;
}

void COrphanCleanup::DeleteServiceAndAppId(const std::u16string &strServiceName,
                                           const std::u16string &strFileName)
{
    const platform::UniqueScHandle hManager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    // A failure to open the manager or the service is logged, but the AppID key below is deleted
    // either way.
    if (!hManager) {
        m_logError(u"DeviceEvent: Cannot open service manager");
    } else if (const platform::UniqueScHandle hService(
                   OpenServiceW(hManager.get(), strServiceName.c_str(), SERVICE_ALL_ACCESS));
               !hService) {
        m_logError(u"DeviceEvent: Cannot open service " + strServiceName);
    } else {
        DeleteService(hService.get());
    }
    // The AppID subkey is named by the full file name, extension included, for example
    // "AppID\\PQMTHQ_0000_1.exe".
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"AppID\\" + strFileName).c_str());
}

void COrphanCleanup::RunUnregister(const std::u16string &strFolder,
                                   const std::u16string &strFullPath)
{
    PROCESS_INFORMATION info {};
    // The child runs in the HAL folder. If it cannot be started, nothing is logged here.
    if (!platform::kernel::createProcess({strFullPath, u"-UnregServer"}, strFolder.c_str(), info))
        return;
    const platform::UniqueKernelHandle hProcess(info.hProcess);
    const platform::UniqueKernelHandle hThread(info.hThread);
    // A timeout or a wait failure only logs. The child is not ended, and both handles are closed
    // when the function returns.
    if (WaitForSingleObject(hProcess.get(), kUnregisterTimeoutMs) != WAIT_OBJECT_0)
        m_logError(u"DeviceEvent: " + strFullPath + u" did not end its unregistration");
}
