/*
 * IZBRUIModule: names the library that holds a module's settings panel. Dual; late binding
 * is not offered.
 *
 * Thread rule: as the implementing object states.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/oaidl.h"
#include "platform/oleaut/bstr.h"

struct IZBRUIModule : public IDispatch {
    /* The panel library's full path as a new BSTR. */
    virtual HRESULT STDMETHODCALLTYPE DLLPath(BSTR *strDLLPath) = 0;

protected:
    ~IZBRUIModule() = default;
};

PLATFORM_DECLARE_IID(IZBRUIModule, "7B2D5E90-3C61-4A8F-B4D2-19E6C0A7F353");

inline constexpr IID IID_IZBRUIModule = platform::uuidOf<IZBRUIModule>();
