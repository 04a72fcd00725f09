/*
 * The property-sheet page exports of scanpanel.dll, for a host that loads the library and
 * hands it empty page windows. Each is a thin call into the process's CHWPropPageHost.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"
#include "platform/window/windowapi.h"

#define HWPROPPAGE_API extern "C" __attribute__((visibility("default")))

/* The page count, 2. */
HWPROPPAGE_API int GetHWPPCount();
/* 1 and a new BSTR (the host frees it) for pages 0 to 2; 0 otherwise. */
HWPROPPAGE_API int GetHWPPName(int index, BSTR *name);
/* 1 when the page was built in the window; 0 when none exists. */
HWPROPPAGE_API int CreateHWPropPage(int index, HINSTANCE instance, HWND page, void *userData,
                                    const WCHAR *serverClsid, const WCHAR *halClsid,
                                    void (*callback)(void *userData, int changed));
HWPROPPAGE_API void DestroyHWPropPage(int index);
/* Always 1. */
HWPROPPAGE_API int ApplyChanges(int index);
