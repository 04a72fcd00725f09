/*
 * Loads the stand-ins' library and calls one of its registration entry points.
 */
#include "peers/imaging/register/ImagingRegistration.h"

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/module/library.h"

namespace imaging {

namespace {

HRESULT callEntry(const char *entry)
{
    HMODULE module = LoadLibraryW(kImagingFrameworkLibrary);
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    auto call = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
    const HRESULT hr = call ? call() : E_NOTIMPL;
    FreeLibrary(module);
    return hr;
}

} // namespace

HRESULT registerImagingFramework()
{
    return callEntry("DllRegisterServer");
}

HRESULT unregisterImagingFramework()
{
    return callEntry("DllUnregisterServer");
}

} // namespace imaging
