/*
 * An in-process server for the activation tests: one class, TestWidget, and the exports
 * COM looks for. DllCanUnloadNow answers S_OK once no widget, factory or server lock is left.
 */
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/com/tests/test_widget.h"

namespace {

platform::ModuleLockCount g_module;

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
