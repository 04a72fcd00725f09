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
 * - Only what is proved orphaned goes: a device key that cannot be read stops the whole
 *   clean-up (logged with the file it was deciding on), and paths compare in one canonical
 *   form (ComparablePath), so a key naming a file in another form still names it.
 * - The running image is never stopped, unregistered or deleted, nor is an executable whose
 *   service name is the running image's (logged when no key names it); and it counts as
 *   named for its instance digit, so an orphan of that digit keeps the class and AppID that
 *   the running service uses.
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

#include "scanhal/cleanup/InstallationReferences.h"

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
    /* False when a look-up failed and the clean-up stops. */
    bool CleanHalFolder(const std::u16string &strFolder, const std::u16string &strFolderName);
    bool CleanTwainFolder(const std::u16string &strFolder, const std::u16string &strFolderName,
                          const std::u16string &strValueName);
    void LogLookupFailure(const std::u16string &strFullPath);
    bool IsRunningImage(const std::u16string &strFileName, const std::u16string &strFullPath) const;
    /* Named when an executable of the same instance digit is named (or is the running
     * image). */
    Reference SharesInstanceDigit(const std::u16string &strFolder,
                                  const std::u16string &strFileName) const;
    void DeleteServiceAndAppId(const std::u16string &strServiceName,
                               const std::u16string &strFileName);
    void RunUnregister(const std::u16string &strFolder, const std::u16string &strFullPath);

    const std::u16string m_strModulePath;
    const ErrorLog m_logError;
};
