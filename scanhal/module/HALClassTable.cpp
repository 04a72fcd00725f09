/*
 * Maps each of the ten HAL class identifiers to a class factory bound to one module.
 * CreateHALClassFactory scans kHALClasses, and the matching entry allocates a HALClassFactory for
 * its class. The factory's CreateInstance constructs the object, runs FinalConstruct and then
 * QueryInterface; LockServer passes through to the module's Lock and Unlock.
 */
#include "scanhal/module/HALClassTable.h"

#include <new>

#include "platform/base/winerror.h"
#include "platform/com/com_object.h"

#include "scanhal/module/CZBRHALScannerClassT.h"

namespace {

template<class TClass> class HALClassFactory final : public platform::ComObject<IClassFactory>
{
public:
    explicit HALClassFactory(CZBRHALServiceModuleT &module) : m_module(module) { }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        // With nothrow, a failed allocation becomes E_OUTOFMEMORY instead of an exception.
        TClass *object = new (std::nothrow) TClass(m_module);
        if (!object)
            return E_OUTOFMEMORY;
        HRESULT hr = object->FinalConstruct();
        if (SUCCEEDED(hr))
            hr = object->QueryInterface(riid, ppv);
        // This runs whatever hr is. After a successful QueryInterface the caller's reference keeps
        // the object, so only a failed FinalConstruct or QueryInterface lets it go here.
        object->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override
    {
        if (fLock)
            m_module.Lock();
        else
            m_module.Unlock();
        return S_OK;
    }

private:
    CZBRHALServiceModuleT &m_module;
};

struct HALClassEntry {
    // A reference to the class's static kClsid, so it stays valid for the table's whole life.
    const CLSID &clsid;
    IClassFactory *(*create)(CZBRHALServiceModuleT &module);
};

template<class TClass> IClassFactory *MakeFactory(CZBRHALServiceModuleT &module)
{
    return new (std::nothrow) HALClassFactory<TClass>(module);
}

template<class TClass> constexpr HALClassEntry Entry()
{
    return {TClass::kClsid, &MakeFactory<TClass>};
}

constexpr HALClassEntry kHALClasses[] = {
    Entry<CZBRHALScanner_0>(), Entry<CZBRHALScanner_1>(), Entry<CZBRHALScanner_2>(),
    Entry<CZBRHALScanner_3>(), Entry<CZBRHALScanner_4>(), Entry<CZBRHALScanner_5>(),
    Entry<CZBRHALScanner_6>(), Entry<CZBRHALScanner_7>(), Entry<CZBRHALScanner_8>(),
    Entry<CZBRHALScanner_9>(),
};

} // namespace

IClassFactory *CreateHALClassFactory(REFCLSID clsid, CZBRHALServiceModuleT &module)
{
    for (const HALClassEntry &entry : kHALClasses)
        if (entry.clsid == clsid)
            return entry.create(module);
    // An unknown class gives nullptr; a failed factory allocation also gives nullptr, from the
    // matched entry.
    return nullptr;
}
