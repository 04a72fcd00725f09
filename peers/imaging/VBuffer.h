/*
 * VBuffer: the stand-in for the imaging framework's buffer over a named file mapping.
 *
 * Role: owns the mapping handle and the one view of the whole mapping; the pointers Map
 * hands out point into that view and stay valid until their Unmap or the object's end.
 * Thread rule: thread-safe; one mutex guards the buffer and the table of views.
 */
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "platform/com/com_object.h"
#include "platform/kernel/handleapi.h"

#include "interfaces/imaging/IVBuffer.h"

#include "peers/imaging/ImagingModule.h"

namespace imaging {

class VBuffer : public platform::ComObject<IVBuffer>
{
public:
    VBuffer() = default;

    HRESULT STDMETHODCALLTYPE Create(ULONGLONG ullSize, BSTR strName) override;
    HRESULT STDMETHODCALLTYPE SetName(BSTR strName) override;
    HRESULT STDMETHODCALLTYPE GetName(BSTR *pstrName) override;
    HRESULT STDMETHODCALLTYPE GetSize(ULONGLONG *pullSize) override;
    HRESULT STDMETHODCALLTYPE Map(ULONGLONG ullOffset, ULONGLONG ullSize, BYTE **ppView) override;
    HRESULT STDMETHODCALLTYPE Unmap(BYTE *pView) override;

private:
    ~VBuffer() override;

    /* Maps the whole of mapping and makes it this object's buffer. Needs lock_. */
    HRESULT adopt(platform::UniqueKernelHandle mapping, std::u16string name);
    /* Lets go of the buffer and its views. Needs lock_. */
    void letGo();

    platform::ModuleLock live_ {imagingModule()};
    std::mutex lock_;
    platform::UniqueKernelHandle mapping_;
    BYTE *base_ = nullptr;
    ULONGLONG size_ = 0;
    std::u16string name_;
    std::multiset<BYTE *> views_;
};

} // namespace imaging
