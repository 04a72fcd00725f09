/*
 * The module object: class object, unload test with the diagnostics sink, registration.
 */
#include "scanhalip/server/CZBRHALPQMTInProcModule.h"

#include <span>

#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/wcs.h"

#include "interfaces/hal/ZBRHALClassIds.h"

#include "foundation/diag/DiagSink.h"
#include "foundation/util/MakerSearchPath.h"
#include "foundation/util/RegistryScript.h"

#include "scanhalip/inproc/LoadedModulePath.h"
#include "scanhalip/server/CZBRHALPQMTInProc.h"
#include "scanhalip/server/InProcScripts.h"

namespace {

// Turns the script runner's Win32 status into an HRESULT: ERROR_SUCCESS becomes S_OK and any other
// status is wrapped by HRESULT_FROM_WIN32, so callers can test it with FAILED.
HRESULT RunScript(HKEY hRoot, std::span<const ScriptKey> script, const ScriptVariables &variables,
                  bool bRegistering)
{
    const LSTATUS rc = RunRegistryScript(hRoot, script, variables, bRegistering);
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

} // namespace

CZBRHALPQMTInProcModule &CZBRHALPQMTInProcModule::Instance()
{
    // A function-local static, built on the first call and shared by every later one; C++ makes
    // its initialisation run once even when threads race on it.
    static CZBRHALPQMTInProcModule module;
    return module;
}

void CZBRHALPQMTInProcModule::PrepareProcess()
{
    static std::once_flag prepared;
    // call_once runs the search-path step for the first caller only; racing callers wait until it
    // is done, and later calls return at once.
    std::call_once(prepared, [] { AddMakerFolderToPath(u"Pelmora2010"); });
}

HRESULT CZBRHALPQMTInProcModule::DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    // The sink starts before the class object is served; only DllCanUnloadNow stops it, once no
    // lock is held.
    StartDiagSink(u"Pelmora", u"ZUVEZURED");
    return platform::getClassObject<CZBRHALPQMTInProc>(rclsid, CLSID_ZBRHALPQMTInProc, m_lockCount,
                                                       riid, ppv);
}

HRESULT CZBRHALPQMTInProcModule::DllCanUnloadNow()
{
    // Each live object holds a lock on this count through its InProcObjectLock base, so while any
    // remains the library must stay loaded and the sink keeps running.
    if (!m_lockCount.unused())
        return S_FALSE;
    StopDiagSink();
    return S_OK;
}

HRESULT CZBRHALPQMTInProcModule::RunScripts(bool bRegistering)
{
    /* Only registration writes the module's path; removal runs without it, so a library
     * whose path is too long to register can still be unregistered. */
    const std::u16string strModule = LoadedModulePath(u"scanhalip.dll", MAX_PATH);
    if (bRegistering && strModule.empty())
        return E_FAIL;
    const ScriptVariables variables = InProcScriptVariables(strModule);

    HKEY hRoot = HKEY_CLASSES_ROOT;
    platform::UniqueHkey userClasses;
    // Per-user mode writes under HKEY_CURRENT_USER\Software\Classes, creating the key if absent;
    // userClasses closes it on every return path.
    if (m_bPerUser) {
        HKEY hKey = nullptr;
        const LSTATUS rc
            = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Classes", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        userClasses.reset(hKey);
        hRoot = hKey;
    }

    HRESULT hr = S_OK;
    // Each run stops at the first failing script and returns its HRESULT. Registration writes the
    // AppID first and the type library last.
    if (bRegistering) {
        for (auto script : {InProcAppIdScript(), InProcClassScript(), InProcCategoryScript(),
                            InProcTypeLibScript()})
            if (FAILED(hr = RunScript(hRoot, script, variables, true)))
                break;
    } else {
        // Removal takes the category out first, while the class key still exists, then the class,
        // type library and AppID.
        for (auto script : {InProcCategoryScript(), InProcClassScript(), InProcTypeLibScript(),
                            InProcAppIdScript()})
            if (FAILED(hr = RunScript(hRoot, script, variables, false)))
                break;
    }
    return hr;
}

HRESULT CZBRHALPQMTInProcModule::DllRegisterServer()
{
    // The mutex is recursive because DllInstall already holds it when it calls this method.
    std::lock_guard lock(m_registration);
    return RunScripts(true);
}

HRESULT CZBRHALPQMTInProcModule::DllUnregisterServer()
{
    std::lock_guard lock(m_registration);
    return RunScripts(false);
}

HRESULT CZBRHALPQMTInProcModule::DllInstall(BOOL bInstall, LPCWSTR pszCmdLine)
{
    std::lock_guard lock(m_registration);
    // Only a command line equal to "user", in any case, selects per-user mode; nullptr or any
    // other text means machine-wide.
    m_bPerUser = pszCmdLine && _wcsicmp(pszCmdLine, u"user") == 0;
    HRESULT hr = S_OK;
    if (bInstall) {
        hr = DllRegisterServer();
        // A failed install removes whatever was partly written; the removal's own result is
        // dropped and the install's failure is returned.
        if (FAILED(hr))
            DllUnregisterServer();
    } else {
        hr = DllUnregisterServer();
    }
    m_bPerUser = false;
    return hr;
}
