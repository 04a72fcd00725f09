/*
 * A ScriptedHAL served in the test process as a class of the context given (in-process or
 * local server), so that the code under test creates it through COM as it creates the real
 * one. Every creation gets the same object and is counted. The class is revoked when this
 * goes, or earlier by revoke().
 */
#pragma once

#include <atomic>

#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"

#include "tests/support/ScriptedHAL.h"

namespace scanstack::test {

class ScriptedHALClass
{
public:
    ScriptedHALClass(REFCLSID clsid, DWORD dwClsContext)
    {
        factory_.Attach(new Factory);
        registered_ = SUCCEEDED(
            CoRegisterClassObject(clsid, factory_, dwClsContext, REGCLS_MULTIPLEUSE, &cookie_));
    }
    ~ScriptedHALClass() { revoke(); }
    ScriptedHALClass(const ScriptedHALClass &) = delete;
    ScriptedHALClass &operator=(const ScriptedHALClass &) = delete;

    void revoke()
    {
        if (registered_)
            CoRevokeClassObject(cookie_);
        registered_ = false;
    }

    bool registered() const { return registered_; }
    ScriptedHAL &hal() { return *factory_->hal; }
    int creations() const { return factory_->creations.load(); }

private:
    /* COM may hold the class object past its revocation; it lives by its own count. */
    struct Factory : platform::ComObject<IClassFactory> {
        Factory() { hal.Attach(new ScriptedHAL); }

        HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID riid, void **ppv) override
        {
            ++creations;
            return hal->QueryInterface(riid, ppv);
        }
        HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

        platform::ComPtr<ScriptedHAL> hal;
        std::atomic<int> creations {0};
    };

    platform::ComPtr<Factory> factory_;
    DWORD cookie_ = 0;
    bool registered_ = false;
};

} // namespace scanstack::test
