/*
 * COM task memory: the allocator whose blocks pass ownership across COM interfaces (strings
 * from StringFromCLSID, out-parameters). One heap per process, in libplatform.
 *
 * Decisions: a request of 0 bytes still gives a unique block; CoTaskMemRealloc of NULL
 * allocates and to 0 bytes frees (answering NULL); CoTaskMemFree(NULL) does nothing.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

extern "C" {

PLATFORM_API LPVOID CoTaskMemAlloc(SIZE_T cb);
PLATFORM_API LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
PLATFORM_API void CoTaskMemFree(LPVOID pv);

} /* extern "C" */
