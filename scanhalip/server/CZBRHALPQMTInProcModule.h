/*
 * CZBRHALPQMTInProcModule: the module object of the in-process HAL library, one per process.
 * It counts what keeps the library in use, serves the class object, runs the diagnostics
 * sink from the first class-object request until the library may unload, and registers and
 * unregisters the class, machine-wide or for the current user.
 *
 * Decisions:
 * - The maker's Common Files folder goes in front of the search path once per process tree
 *   ("Pelmora2010"), by the first entry point called rather than at load: the foundation
 *   state that step writes exists only once the library's initialisers have run.
 * - DllInstall's per-user mode lasts for that call only, so a later DllRegisterServer of the
 *   same process registers machine-wide again.
 * - The proxy and stub and the thread locale have nothing to register or set here.
 *
 * Thread-safe; registration runs are serialised with each other.
 */
#pragma once

#include <mutex>

#include "platform/base/wintypes.h"
#include "platform/com/class_factory.h"
#include "platform/oleaut/guid.h"

class CZBRHALPQMTInProcModule
{
public:
    static CZBRHALPQMTInProcModule &Instance();

    platform::ModuleLockCount &LockCount() { return m_lockCount; }

    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv);
    HRESULT DllCanUnloadNow();
    HRESULT DllRegisterServer();
    HRESULT DllUnregisterServer();
    HRESULT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine);

    /* Puts the maker's folder in front of the search path, once. */
    void PrepareProcess();

private:
    CZBRHALPQMTInProcModule() = default;

    HRESULT RunScripts(bool bRegistering);

    platform::ModuleLockCount m_lockCount;
    std::recursive_mutex m_registration;
    bool m_bPerUser = false; /* guarded by m_registration */
};
