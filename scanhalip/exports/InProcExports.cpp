/*
 * The exports of scanhalip.dll: the in-process server's five entry points over the module
 * object. The load itself has no work of its own (the module object cannot fail to exist),
 * so no entry-point function is exported; each export prepares the process first.
 */
#include "platform/base/wintypes.h"

#include "scanhalip/server/CZBRHALPQMTInProcModule.h"

#define INPROC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

CZBRHALPQMTInProcModule &PreparedModule()
{
    CZBRHALPQMTInProcModule &module = CZBRHALPQMTInProcModule::Instance();
    module.PrepareProcess();
    return module;
}

} // namespace

INPROC_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    return PreparedModule().DllGetClassObject(rclsid, riid, ppv);
}

INPROC_EXPORT HRESULT DllCanUnloadNow()
{
    return PreparedModule().DllCanUnloadNow();
}

INPROC_EXPORT HRESULT DllRegisterServer()
{
    return PreparedModule().DllRegisterServer();
}

INPROC_EXPORT HRESULT DllUnregisterServer()
{
    return PreparedModule().DllUnregisterServer();
}

INPROC_EXPORT HRESULT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine)
{
    return PreparedModule().DllInstall(bInstall, pszCmdLine);
}
