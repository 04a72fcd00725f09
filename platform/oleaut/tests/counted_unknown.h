/*
 * A COM object for tests: it counts its references, frees itself at the last Release (so
 * ASan sees any release too many) and reports its end through a flag.
 */
#pragma once

#include "platform/base/winerror.h"
#include "platform/com/unknwn.h"

struct ITestValue : public IUnknown {
    virtual int STDMETHODCALLTYPE Value() = 0;

protected:
    ~ITestValue() = default;
};
PLATFORM_DECLARE_IID(ITestValue, "5B8A3E51-0C2D-4F6A-9E71-3D2C1B0A9F88");

class CountedUnknown final : public ITestValue
{
public:
    /* Starts with one reference, the caller's. */
    explicit CountedUnknown(bool &destroyed) : destroyed_(destroyed) { destroyed_ = false; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == platform::uuidOf<ITestValue>()) {
            *ppvObject = static_cast<ITestValue *>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    int STDMETHODCALLTYPE Value() override { return 42; }

    ULONG refs() const { return refs_; }

private:
    ~CountedUnknown() { destroyed_ = true; }

    bool &destroyed_;
    ULONG refs_ = 1;
};
