/*
 * Registration of one HAL instance: its AppID, its class (the other nine classes of the
 * executable stay unregistered), the service it runs as, and the values it adds to its
 * device key. The command-line switches of the executable run these steps.
 *
 * Decisions:
 * - The LocalServer32 command line is the executable's path in double quotes, so a folder
 *   with blanks starts the right program; an executable without a device subkey registers
 *   an empty one.
 * - Removing a running service waits (up to 30 s) for it to stop before deleting it, so a
 *   registration that follows can install the service again at once instead of finding the
 *   old one marked for deletion.
 *
 * Thread rule: one thread (the process entry's).
 */
#pragma once

#include <span>

#include "platform/base/wintypes.h"
#include "platform/registry/winreg.h"

#include "foundation/logging/LogBlock.h"
#include "foundation/util/RegistryScript.h"

#include "scanhal/module/HALCommandLine.h"
#include "scanhal/module/HALInstance.h"

class HALRegistrar
{
    DECLARE_LOG_BLOCK(u"HAL Service Module");

public:
    explicit HALRegistrar(const HALInstance &instance) : m_instance(instance) { }
    virtual ~HALRegistrar() = default;

    /* What a registration switch of the command line does; the HRESULT is the process's exit
     * code. */
    HRESULT RunSwitch(HALSwitch command);

    /* The class registration goes under the current user's classes from now on. */
    void SetPerUser() { m_bPerUser = true; }

    HRESULT RegisterAppId(bool bService);
    HRESULT UnregisterAppId();
    HRESULT RegisterServer(BOOL bRegTypeLib, const CLSID *pCLSID);
    HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID *pCLSID);
    HRESULT SetCLSID();

    bool IsInstalled();
    BOOL Install();
    BOOL Uninstall();

private:
    HRESULT RunScript(std::span<const ScriptKey> script, bool registering);
    HKEY ClassesRoot(HKEY &opened);
    void MessageBox(const char16_t *text);

    const HALInstance &m_instance;
    bool m_bPerUser = false;
};
