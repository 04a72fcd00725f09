/*
 * IZBRMemMgr: through it the imaging pipeline has a module open and close the pipeline's
 * named buffers on the module's side. Dual; late binding is not offered.
 *
 * Thread rule: as the implementing object states.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/oaidl.h"
#include "platform/oleaut/bstr.h"

struct IZBRMemMgr : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE CreateMMFile(BSTR strName, LONG lReqSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseMMFile(BSTR strName) = 0;

protected:
    ~IZBRMemMgr() = default;
};

PLATFORM_DECLARE_IID(IZBRMemMgr, "7B2D5E90-3C61-4A8F-B4D2-19E6C0A7F352");

inline constexpr IID IID_IZBRMemMgr = platform::uuidOf<IZBRMemMgr>();
