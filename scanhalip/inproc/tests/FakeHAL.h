/*
 * A HAL of the test's own, served in the test process as a local-server class, so that the
 * in-process HAL binds it through COM as it binds the service. It records every call and
 * answers as the test scripts it; its Read may write a metadata record into the named buffer.
 */
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"

namespace inproc_test {

struct HALCall {
    std::string method; /* "Lock", "Unlock", "Control" or "Read" */
    LONG lCC = 0; /* Control's code word, Lock's process id, Read's boundary */
    std::optional<std::u16string> xmlIn; /* Control's XML in, Read's raster name */
    std::optional<std::u16string> meta; /* Read's metadata name */
    VARTYPE vtIn = VT_EMPTY;
    ULONG ulIn = 0;
};

class FakeHAL : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    HRESULT lockResult = S_OK;
    HRESULT unlockResult = S_OK;
    HRESULT readResult = S_OK;
    std::map<BYTE, HRESULT> controlResults; /* by code; S_OK otherwise */
    std::function<void(BSTR strMeta)> onRead;

    std::vector<HALCall> calls()
    {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::vector<LONG> controlCodes()
    {
        std::vector<LONG> codes;
        for (const HALCall &call : calls())
            if (call.method == "Control")
                codes.push_back(call.lCC);
        return codes;
    }
    size_t count(const std::string &method)
    {
        size_t n = 0;
        for (const HALCall &call : calls())
            n += call.method == method;
        return n;
    }

    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD) override
    {
        record({"Lock", lPID, std::nullopt, std::nullopt, VT_EMPTY, 0});
        *lpStatus = 0;
        return lockResult;
    }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *) override
    {
        record({"Unlock", 0, std::nullopt, std::nullopt, VT_EMPTY, 0});
        return unlockResult;
    }
    HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *) override
    {
        record({"Control", lCC, text(strXMLIn), std::nullopt, pvBufIn->vt, pvBufIn->ulVal});
        *strXMLOut = SysAllocString(u"<Out/>");
        const auto found = controlResults.find(static_cast<BYTE>(lCC & 0xFF));
        return found == controlResults.end() ? S_OK : found->second;
    }
    HRESULT STDMETHODCALLTYPE Read(BSTR strRaster, BSTR strMeta, LONG lBoundary) override
    {
        record({"Read", lBoundary, text(strRaster), text(strMeta), VT_EMPTY, 0});
        if (onRead)
            onRead(strMeta);
        return readResult;
    }

private:
    static std::optional<std::u16string> text(BSTR s)
    {
        return s ? std::optional<std::u16string>(s) : std::nullopt;
    }
    void record(HALCall call)
    {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }

    std::mutex mutex_;
    std::vector<HALCall> calls_;
};

/* Serves one FakeHAL to every creation of its class, counting them; revoked when it goes. */
class FakeHALClass : public platform::ComObject<IClassFactory>
{
public:
    explicit FakeHALClass(REFCLSID clsid) : hal_(new FakeHAL)
    {
        hal_->Release();
        registered_ = SUCCEEDED(
            CoRegisterClassObject(clsid, this, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
    }
    void revoke()
    {
        if (registered_)
            CoRevokeClassObject(cookie_);
        registered_ = false;
    }

    bool registered() const { return registered_; }
    FakeHAL &hal() { return *hal_; }
    int creations() const { return creations_.load(); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID riid, void **ppv) override
    {
        ++creations_;
        return hal_->QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    platform::ComPtr<FakeHAL> hal_;
    DWORD cookie_ = 0;
    bool registered_ = false;
    std::atomic<int> creations_ {0};
};

} // namespace inproc_test
