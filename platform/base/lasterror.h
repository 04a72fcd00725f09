/*
 * The calling thread's last-error value. Each thread has its own, as on Windows.
 */
#pragma once

#include "platform/base/wintypes.h"

extern "C" {
PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD dwErrCode);
}
