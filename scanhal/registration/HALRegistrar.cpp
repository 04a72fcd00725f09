/*
 * Registers and unregisters one HAL instance: its COM class and AppID keys through registry
 * scripts, values on its device key, and a Windows service named after the instance. RunSwitch is
 * the entry. Registration first runs the AppID step, which removes any existing service and runs
 * the AppID script, and for -Service also writes LocalService and the permissions and installs the
 * service; the class script and SetCLSID follow. Unregistration runs the class script first, then
 * removes the service and AppID keys. Per-user switches send the scripts to HKCU\Software\Classes,
 * while AppID values are always opened under HKEY_CLASSES_ROOT.
 */
#include "scanhal/registration/HALRegistrar.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/module/library.h"
#include "platform/registry/unique_hkey.h"
#include "platform/service/unique_sc_handle.h"
#include "platform/text/wformat.h"
#include "platform/world/debug_output.h"

#include "foundation/trace/FuncTrace.h"

#include "scanhal/module/HALClassIds.h"
#include "scanhal/registration/HALPermissionDescriptor.h"
#include "scanhal/registration/HALScripts.h"

namespace {

// Uninstall waits at most 30 seconds, polling every 100 ms, for the service to stop before
// deleting it.
constexpr auto kServiceStopLimit = std::chrono::seconds(30);
constexpr auto kServiceStopPoll = std::chrono::milliseconds(100);

// The byte count includes the terminating zero: "ab12" is stored as 10 bytes.
LSTATUS SetString(HKEY key, const char16_t *name, const std::u16string &text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// The GUID in upper-case hex, grouped 8-4-4-4-12 inside braces; the first two Data4 bytes form the
// fourth group.
std::u16string ClsidRegistryText(REFCLSID id)
{
    return platform::formatWide(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1,
                                id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                                id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
}

// True once the state reads SERVICE_STOPPED, and also when QueryServiceStatus fails; false only
// when the deadline passes first.
bool WaitUntilStopped(SC_HANDLE service)
{
    const auto deadline = std::chrono::steady_clock::now() + kServiceStopLimit;
    SERVICE_STATUS status {};
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kServiceStopPoll);
    }
    return true;
}

} // namespace

HRESULT HALRegistrar::RunSwitch(HALSwitch command)
{
    // Done before either branch, because RunScript picks its root through ClassesRoot each time it
    // runs.
    if (command == HALSwitch::UnregServerPerUser || command == HALSwitch::RegServerPerUser)
        SetPerUser();
    // None leaves this value, so a run without a switch reports an invalid argument.
    HRESULT hr = E_INVALIDARG;
    switch (command) {
    case HALSwitch::UnregServer:
    case HALSwitch::UnregServerPerUser:
        // Class keys go first; the service and AppID removal runs only if that succeeded.
        if (SUCCEEDED(hr = UnregisterServer(TRUE, nullptr)))
            hr = UnregisterAppId();
        break;
    case HALSwitch::RegServer:
    case HALSwitch::RegServerPerUser:
    case HALSwitch::Service:
        // Only -Service makes RegisterAppId write LocalService and the permissions and install the
        // service; both RegServer forms stop after LocalService is deleted.
        if (SUCCEEDED(hr = RegisterAppId(command == HALSwitch::Service)))
            hr = RegisterServer(TRUE, nullptr);
        break;
    case HALSwitch::None:
        break;
    }
    return hr;
}

// HKEY_CLASSES_ROOT in machine mode; otherwise HKCU\Software\Classes, created if absent and
// returned through opened for the caller to close, or null if it cannot be made.
HKEY HALRegistrar::ClassesRoot(HKEY &opened)
{
    if (!m_bPerUser)
        return HKEY_CLASSES_ROOT;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &opened, nullptr)
        != ERROR_SUCCESS)
        return nullptr;
    return opened;
}

HRESULT HALRegistrar::RunScript(std::span<const ScriptKey> script, bool registering)
{
    HKEY opened = nullptr;
    const HKEY root = ClassesRoot(opened);
    // opened stays null in machine mode, so only a key ClassesRoot opened is ever owned here.
    platform::UniqueHkey owned(opened);
    if (!root)
        return E_FAIL;
    // The script adds or removes its keys as registering says, using variables made from this
    // instance; the registry status becomes an HRESULT.
    const LSTATUS rc = RunRegistryScript(root, script, HALScriptVariables(m_instance), registering);
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(rc));
}

void HALRegistrar::MessageBox(const char16_t *text)
{
    MessageBoxW(nullptr, text, m_instance.serviceName.c_str(), MB_OK);
}

HRESULT HALRegistrar::RegisterAppId(bool bService)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CZBRHALServiceModuleT::RegisterAppId");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"bool bService = %d", bService);

    // An existing service is stopped and deleted first, so every registration starts without one;
    // Install at the end recreates it only for -Service.
    if (!Uninstall())
        return hr = E_FAIL;
    if (FAILED(hr = RunScript(HALAppIdScript(), true)))
        return hr;

    HKEY appIds = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID", 0, KEY_WRITE, &appIds);
    if (rc != ERROR_SUCCESS)
        return hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(rc));
    platform::UniqueHkey ownedAppIds(appIds);
    HKEY appId = nullptr;
    rc = RegCreateKeyExW(appIds, m_instance.appIdText.c_str(), 0, nullptr, 0,
                         KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &appId, nullptr);
    if (rc != ERROR_SUCCESS)
        return hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(rc));
    platform::UniqueHkey ownedAppId(appId);

    // Removed on every run, so a RegServer run after a Service run leaves the AppID without a
    // service name.
    RegDeleteValueW(appId, u"LocalService");
    if (!bService)
        return hr = S_OK;
    if ((rc = SetString(appId, u"LocalService", m_instance.serviceName)) != ERROR_SUCCESS)
        return hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(rc));

    std::vector<BYTE> descriptor;
    // Any result other than S_OK stops here, before the permissions and the service are written.
    if ((hr = BuildHALPermissionDescriptor(descriptor)) != S_OK)
        return hr;
    RegDeleteValueW(appId, u"LaunchPermission");
    RegDeleteValueW(appId, u"AccessPermission");
    // Both values receive the same descriptor bytes, after their old values were deleted.
    for (const char16_t *name : {u"LaunchPermission", u"AccessPermission"}) {
        rc = RegSetValueExW(appId, name, 0, REG_BINARY, descriptor.data(),
                            static_cast<DWORD>(descriptor.size()));
        if (rc != ERROR_SUCCESS)
            return hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(rc));
    }
    // Assignment binds looser than the conditional, so hr gets S_OK or E_FAIL from Install.
    return hr = Install() ? S_OK : E_FAIL;
}

HRESULT HALRegistrar::UnregisterAppId()
{
    // The service is removed before the AppID values, as in registration.
    if (!Uninstall())
        return E_FAIL;
    HKEY appIds = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID", 0, KEY_WRITE, &appIds);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<unsigned long>(rc));
    platform::UniqueHkey ownedAppIds(appIds);
    HKEY appId = nullptr;
    rc = RegOpenKeyExW(appIds, m_instance.appIdText.c_str(), 0, KEY_WRITE, &appId);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<unsigned long>(rc));
    platform::UniqueHkey ownedAppId(appId);
    RegDeleteValueW(appId, u"LocalService");
    return RunScript(HALAppIdScript(), false);
}

HRESULT HALRegistrar::RegisterServer(BOOL bRegTypeLib, const CLSID *pCLSID)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CZBRHALServiceModuleT::RegisterServer");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"BOOL bRegTypeLib = %d, const CLSID* pCLSID = 0x%08X",
                      bRegTypeLib, static_cast<DWORD>(reinterpret_cast<uintptr_t>(pCLSID)));
    FUNC_TRACE_OUTPUT_PARAMS(u"hr = 0x%08X", &hr, FUNC_TRACE_PARAM_INT);
    // SetCLSID runs only after the class script succeeded, and its E_FAIL fails the whole
    // registration.
    if (SUCCEEDED(hr = RunScript(HALClassScript(), true)))
        hr = SetCLSID();
    return hr;
}

HRESULT HALRegistrar::UnregisterServer(BOOL bUnRegTypeLib, const CLSID *pCLSID)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CZBRHALServiceModuleT::UnregisterServer");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"BOOL bUnRegTypeLib = %d, const CLSID* pCLSID = 0x%08X",
                      bUnRegTypeLib, static_cast<DWORD>(reinterpret_cast<uintptr_t>(pCLSID)));
    // Both parameters are only traced; the class script runs in removal mode.
    return hr = RunScript(HALClassScript(), false);
}

// Writes the HAL's identifiers and fixed companion file names into the instance's device key. It
// opens rather than creates that key, so it fails with E_FAIL when the path is empty or the key is
// missing; the individual value writes are unchecked.
HRESULT HALRegistrar::SetCLSID()
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CZBRHALScannerServiceModule::SetCLSID");
    FUNC_TRACE_RETURN(SetReturnHR, &hr);
    HKEY key = nullptr;
    if (m_instance.deviceKeyPath.empty()
        || RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_instance.deviceKeyPath.c_str(), 0,
                         KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key)
            != ERROR_SUCCESS)
        return hr = E_FAIL;
    platform::UniqueHkey owned(key);
    SetString(key, u"HAL_CLSID", ClsidRegistryText(m_instance.clsid));
    SetString(key, u"INPROC_CLSID", GuidText(CLSID_ZBRHALPQMTInProc));
    SetString(key, u"CONFIG_UI", u"scanpanel.dll");
    SetString(key, u"WIA_DRIVER", u"PQMTWIAT.DLL");
    SetString(key, u"WIA_UI", u"PQMTWUI.DLL");
    SetString(key, u"FIRMWARE_UPDATER", u"DOZIRAroRO57.exe");
    SetString(key, u"COLOR_QA", u"ColorQA.xml");
    const DWORD stiEsc = 0;
    RegSetValueExW(key, u"STI_ESC", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&stiEsc),
                   sizeof stiEsc);
    SetString(key, u"IMAGE_PROCESSING", u"OEM1");
    return hr = S_OK;
}

bool HALRegistrar::IsInstalled()
{
    // Needs only connect and query-config rights; if the manager cannot be opened, the service
    // counts as not installed.
    platform::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return false;
    platform::UniqueScHandle service(
        OpenServiceW(manager.get(), m_instance.serviceName.c_str(), SERVICE_QUERY_CONFIG));
    return static_cast<bool>(service);
}

BOOL HALRegistrar::Install()
{
    FUNC_TRACE(u"CZBRHALServiceModuleT::Install");
    if (IsInstalled())
        return TRUE;
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH or more means the path was cut off, so nothing is installed.
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    // Quoted so the service manager does not split a path containing spaces, such as one under
    // "Program Files (x86)".
    const std::u16string quoted = u"\"" + std::u16string(path, length) + u"\"";

    platform::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        MessageBox(u"Could not open Service Manager");
        return FALSE;
    }
    // A double-zero-terminated list: the explicit \0 plus the literal's own terminator end the
    // single entry RPCSS.
    const char16_t dependencies[] = u"RPCSS\0";
    // An auto-start service in its own process, with the display name equal to the service name
    // and no account, so the service manager's default applies.
    platform::UniqueScHandle service(CreateServiceW(
        manager.get(), m_instance.serviceName.c_str(), m_instance.serviceName.c_str(),
        SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
        quoted.c_str(), nullptr, nullptr, dependencies, nullptr, nullptr));
    if (!service) {
        MessageBox(u"Could not start service");
        return FALSE;
    }
    return TRUE;
}

BOOL HALRegistrar::Uninstall()
{
    if (!IsInstalled())
        return TRUE;
    platform::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        MessageBox(u"Could not open Service Manager");
        return FALSE;
    }
    platform::UniqueScHandle service(OpenServiceW(manager.get(), m_instance.serviceName.c_str(),
                                                  SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        MessageBox(u"Could not open service");
        return FALSE;
    }
    SERVICE_STATUS status {};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        WaitUntilStopped(service.get());
    } else {
        const DWORD error = GetLastError();
        // A service already stopping cannot accept the stop control, so it is awaited too; a
        // not-active error means it is already stopped and stays silent, and any other error shows
        // a message but deletion is still attempted.
        const bool stopping = error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL
            && status.dwCurrentState == SERVICE_STOP_PENDING;
        if (stopping)
            WaitUntilStopped(service.get());
        else if (error != ERROR_SERVICE_NOT_ACTIVE)
            MessageBox(u"Could not stop service");
    }
    // Deletion is attempted whether or not the wait saw the service stop.
    if (!DeleteService(service.get())) {
        MessageBox(u"Could not delete service");
        return FALSE;
    }
    return TRUE;
}
