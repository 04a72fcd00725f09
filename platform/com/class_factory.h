/*
 * The parts every in-process server repeats: counting what keeps the module in use (for
 * DllCanUnloadNow), a class factory for one class, and the body of DllGetClassObject.
 *
 *   platform::ModuleLockCount g_module;                  // one per server module
 *   class Widget : public platform::ComObject<IWidget> {
 *       platform::ModuleLock live_{g_module};            // each object keeps the module
 *   };
 *   HRESULT DllGetClassObject(REFCLSID c, REFIID i, LPVOID *p)
 *   { return platform::getClassObject<Widget>(c, CLSID_Widget, g_module, i, p); }
 *   HRESULT DllCanUnloadNow() { return g_module.unused() ? S_OK : S_FALSE; }
 *
 * Thread-safe.
 */
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/base/winerror.h"
#include "platform/com/com_object.h"
#include "platform/com/unknwn.h"

namespace platform {

class ModuleLockCount
{
public:
    void lock() { count_.fetch_add(1, std::memory_order_relaxed); }
    void unlock() { count_.fetch_sub(1, std::memory_order_acq_rel); }
    bool unused() const { return count_.load(std::memory_order_acquire) == 0; }

private:
    std::atomic<long> count_ {0};
};

/* One lock of the module, held for the life of the member. */
class ModuleLock
{
public:
    explicit ModuleLock(ModuleLockCount &count) : count_(count) { count_.lock(); }
    ~ModuleLock() { count_.unlock(); }
    ModuleLock(const ModuleLock &) = delete;
    ModuleLock &operator=(const ModuleLock &) = delete;

private:
    ModuleLockCount &count_;
};

/* Makes T objects: default-constructed, no aggregation; or, for a T constructed from the
 * controlling unknown (nullptr when alone) with an InnerUnknown(), aggregatable, an aggregate
 * asking for IUnknown alone. */
template<typename T> class ClassFactory : public ComObject<IClassFactory>
{
public:
    explicit ClassFactory(ModuleLockCount &count) : count_(count), live_(count) { }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if constexpr (std::is_constructible_v<T, IUnknown *>) {
            if (pUnkOuter && riid != IID_IUnknown)
                return CLASS_E_NOAGGREGATION;
            IUnknown *inner = (new T(pUnkOuter))->InnerUnknown();
            const HRESULT hr = inner->QueryInterface(riid, ppv);
            inner->Release();
            return hr;
        } else {
            if (pUnkOuter)
                return CLASS_E_NOAGGREGATION;
            T *object = new T;
            const HRESULT hr = object->QueryInterface(riid, ppv);
            object->Release();
            return hr;
        }
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override
    {
        if (fLock)
            count_.lock();
        else
            count_.unlock();
        return S_OK;
    }

private:
    ModuleLockCount &count_;
    ModuleLock live_;
};

/* DllGetClassObject of a module that serves the one class `served` with T objects. */
template<typename T>
HRESULT getClassObject(REFCLSID requested, REFCLSID served, ModuleLockCount &count, REFIID riid,
                       void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (requested != served)
        return CLASS_E_CLASSNOTAVAILABLE;
    ClassFactory<T> *factory = new ClassFactory<T>(count);
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

} // namespace platform
