/*
 * An in-process server for the activation tests: one class, TestWidget, and the exports
 * COM looks for. DllCanUnloadNow answers S_OK once no widget, factory or server lock is left.
 */
#include <atomic>

#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/com/tests/test_widget.h"

namespace {

std::atomic<long> g_liveObjects{0};

class TestWidget : public platform::ComObject<platform::DispatchNotImplemented<ITestWidget>>
{
public:
    TestWidget() { ++g_liveObjects; }
    ~TestWidget() override { --g_liveObjects; }

    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG *pResult) override
    {
        if (!pResult)
            return E_POINTER;
        *pResult = a + b;
        return S_OK;
    }
};

class WidgetFactory : public platform::ComObject<IClassFactory>
{
public:
    WidgetFactory() { ++g_liveObjects; }
    ~WidgetFactory() override { --g_liveObjects; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        TestWidget *widget = new TestWidget;
        const HRESULT hr = widget->QueryInterface(riid, ppv);
        widget->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override
    {
        g_liveObjects += fLock ? 1 : -1;
        return S_OK;
    }
};

} /* namespace */

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_TestWidget)
        return CLASS_E_CLASSNOTAVAILABLE;
    WidgetFactory *factory = new WidgetFactory;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return g_liveObjects == 0 ? S_OK : S_FALSE;
}
