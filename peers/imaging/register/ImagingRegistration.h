/*
 * Registration of the imaging framework's stand-ins in the world (SCANSTACK_ROOT), as
 * regsvr32 would do it: ImagingFramework.dll is loaded by its plain name (so from the
 * calling program's folder) and its DllRegisterServer, or DllUnregisterServer, is called.
 * The installer and the tests that need the classes in another process call it.
 */
#pragma once

#include "platform/base/wintypes.h"

namespace imaging {

inline constexpr const WCHAR *kImagingFrameworkLibrary = u"ImagingFramework.dll";

/* S_OK, the library's failure, or the HRESULT of the load's Win32 error. */
HRESULT registerImagingFramework();
HRESULT unregisterImagingFramework();

} // namespace imaging
