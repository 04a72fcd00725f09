/*
 * A ScriptedHAL served in the test process as an in-process class, so that the calibration
 * tool creates it through COM by the device key's INPROC_CLSID as it creates the in-process
 * HAL. Every creation gets the same object; the class is revoked when this goes.
 */
#pragma once

#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"

#include "tests/support/ScriptedHAL.h"

namespace scancal_test {

class ScriptedHALClass : public platform::ComObject<IClassFactory>
{
public:
    explicit ScriptedHALClass(REFCLSID clsid) : hal_(new scanstack::test::ScriptedHAL)
    {
        hal_->Release();
        registered_ = SUCCEEDED(
            CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
    }
    ~ScriptedHALClass() override
    {
        if (registered_)
            CoRevokeClassObject(cookie_);
    }

    bool registered() const { return registered_; }
    scanstack::test::ScriptedHAL &hal() { return *hal_; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID riid, void **ppv) override
    {
        return hal_->QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    platform::ComPtr<scanstack::test::ScriptedHAL> hal_;
    DWORD cookie_ = 0;
    bool registered_ = false;
};

} // namespace scancal_test
