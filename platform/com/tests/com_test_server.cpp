/*
 * An in-process server for the activation tests: one class, TestWidget, and the exports
 * COM looks for. DllCanUnloadNow answers S_OK once no widget, factory or server lock is left.
 * Its registration exports only mark the registry (HKCU\Software\ComTestServer), so a test
 * can tell which were called: Registered 1 and 0, and Install "<1|0>:<text>"; a text of
 * "fail" makes DllInstall fail.
 */
#include <string>
#include <string_view>

#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/com/tests/test_widget.h"
#include "platform/registry/winreg.h"

namespace {

platform::ModuleLockCount g_module;

constexpr const WCHAR *kMarkKey = u"Software\\ComTestServer";

HRESULT mark(const WCHAR *name, DWORD type, const void *data, DWORD size)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kMarkKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                     &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, name, 0, type, static_cast<const BYTE *>(data), size);
        RegCloseKey(key);
    }
    return HRESULT_FROM_WIN32(status);
}

HRESULT markRegistered(DWORD value)
{
    return mark(u"Registered", REG_DWORD, &value, sizeof value);
}

class TestWidget : public platform::ComObject<platform::DispatchNotImplemented<ITestWidget>>
{
public:
    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG *pResult) override
    {
        if (!pResult)
            return E_POINTER;
        *pResult = a + b;
        return S_OK;
    }

private:
    platform::ModuleLock live_ {g_module};
};

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT
DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    return platform::getClassObject<TestWidget>(rclsid, CLSID_TestWidget, g_module, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return g_module.unused() ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    return markRegistered(1);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    return markRegistered(0);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllInstall(BOOL bInstall,
                                                                     LPCWSTR pszCmdLine)
{
    const std::u16string text = std::u16string(bInstall ? u"1:" : u"0:") + pszCmdLine;
    if (std::u16string_view(pszCmdLine) == u"fail")
        return E_FAIL;
    return mark(u"Install", REG_SZ, text.c_str(),
                static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}
