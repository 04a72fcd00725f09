/*
 * COrphanCleanup: on the arrival of a scanner of this model, removes the installations that
 * no device key names any more: HAL executables in the model's program folder are
 * unregistered (or, when a named executable shares their instance digit, their service and
 * AppID file key are removed) and deleted; TWAIN data sources and their companion libraries
 * are deleted.
 *
 * Decisions:
 * - The model's folders are where the installer puts them: the HAL folder under the maker's
 *   folder in the 32-bit program-files folder, the TWAIN folders under the Windows folder.
 * - The running image is never stopped, unregistered or deleted, nor is an executable whose
 *   service name is the running image's: when a device key names it in another form, the
 *   clean-up would otherwise stop its own service and delete its own file.
 * - An unregistering executable runs with the argument vector { its path, "-UnregServer" }
 *   in its folder, so a path with blanks stays one argument. The wait for it is bounded by
 *   30 s; one still running then is left to end on its own, and its file is deleted all the
 *   same.
 *
 * Thread rule: runs on the caller's thread (the service's control handler) and keeps no
 * state beyond the call; errors go to the log given.
 */
#pragma once

#include <functional>
#include <string>

#include "platform/base/wintypes.h"

class COrphanCleanup
{
public:
    using ErrorLog = std::function<void(const std::u16string &strText)>;

    /* strModulePath: the running executable's full path; empty when it could not be read,
     * and then nothing is cleaned. */
    COrphanCleanup(std::u16string strModulePath, ErrorLog logError);

    /* The device event as the service-owned scanner object receives it; strSymbolicName is
     * that object's scanner. Only an arrival (0x8000) of this model cleans up. */
    void OnDeviceEvent(DWORD dwEventType, const std::u16string &strDeviceName,
                       const std::u16string &strSymbolicName);

private:
    bool ConcernsThisModel(const std::u16string &strDeviceName,
                           const std::u16string &strSymbolicName) const;
    void CleanHalFolder(const std::u16string &strFolder, const std::u16string &strFolderName);
    void CleanTwainFolder(const std::u16string &strFolder, const std::u16string &strFolderName,
                          const std::u16string &strValueName);
    bool IsRunningImage(const std::u16string &strFileName, const std::u16string &strFullPath) const;
    bool SharesInstanceDigit(const std::u16string &strFolder,
                             const std::u16string &strFileName) const;
    void DeleteServiceAndAppId(const std::u16string &strServiceName,
                               const std::u16string &strFileName);
    void RunUnregister(const std::u16string &strFolder, const std::u16string &strFullPath);

    const std::u16string m_strModulePath;
    const ErrorLog m_logError;
};
