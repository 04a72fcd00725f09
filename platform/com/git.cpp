/*
 * The Global Interface Table and its class factory: one table per process, never destroyed,
 * mapping cookies to the references it holds.
 */
#include "platform/com/git.h"

#include <map>
#include <mutex>

#include "platform/base/winerror.h"
#include "platform/com/git_private.h"

namespace {

/* Neither object counts references: both live as long as the process. */
class GlobalInterfaceTable final : public IGlobalInterfaceTable, public IClassFactory
{
public:
    // Both IUnknown and IGlobalInterfaceTable map to the same base pointer, so identity
    // comparisons through IUnknown stay consistent. No AddRef is taken because the counts are
    // ignored.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IGlobalInterfaceTable)
            *ppv = static_cast<IGlobalInterfaceTable *>(this);
        else if (riid == IID_IClassFactory)
            *ppv = static_cast<IClassFactory *>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Both counts are constant because the one instance from table() is never deleted.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown *pUnk, REFIID riid,
                                                        DWORD *pdwCookie) override
    {
        if (!pdwCookie)
            return E_POINTER;
        *pdwCookie = 0;
        if (!pUnk)
            return E_INVALIDARG;
        // The table keeps the reference that QueryInterface for riid adds. If pUnk lacks riid, its
        // own failure HRESULT is returned and nothing is stored. The query runs before the lock is
        // taken.
        IUnknown *held = nullptr;
        const HRESULT hr = pUnk->QueryInterface(riid, reinterpret_cast<void **>(&held));
        if (FAILED(hr))
            return hr;
        std::lock_guard guard(lock_);
        // Cookies count up from 1 under the lock, so concurrent registrations get distinct
        // cookies.
        const DWORD cookie = nextCookie_++;
        entries_.emplace(cookie, held);
        *pdwCookie = cookie;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD dwCookie) override
    {
        IUnknown *held = nullptr;
        {
            std::lock_guard guard(lock_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end())
                return E_INVALIDARG;
            // Erasing under the lock means a later Get or Revoke of the same cookie answers
            // E_INVALIDARG.
            held = it->second;
            entries_.erase(it);
        }
        /* Outside the lock: the object's destructor may use the table. */
        held->Release();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid,
                                                     void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IUnknown *held = nullptr;
        {
            std::lock_guard guard(lock_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end())
                return E_INVALIDARG;
            held = it->second;
            // This AddRef is taken under the lock so the object stays alive if another thread
            // revokes the cookie between unlocking and the QueryInterface below.
            held->AddRef();
        }
        const HRESULT hr = held->QueryInterface(riid, ppv);
        // Drops only the temporary reference. On success the caller keeps the one QueryInterface
        // added.
        held->Release();
        return hr;
    }

    // Every instance created is the table itself, so all CoCreateInstance calls share one object.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        return QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    std::mutex lock_;
    std::map<DWORD, IUnknown *> entries_;
    DWORD nextCookie_ = 1;
};

GlobalInterfaceTable &table()
{
    // The table is heap-allocated and never deleted, so it outlives static destructors. The
    // function-local static is initialised once, even with concurrent callers.
    static GlobalInterfaceTable *instance = new GlobalInterfaceTable;
    return *instance;
}

} // namespace

namespace platform::com {

HRESULT globalInterfaceTableClassObject(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The class object offers only IUnknown and IClassFactory. The table interface is reached
    // through CreateInstance.
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory *>(&table());
    return S_OK;
}

} // namespace platform::com
