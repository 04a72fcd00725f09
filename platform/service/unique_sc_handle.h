/*
 * The owner of an opened service control manager or service: closes it with
 * CloseServiceHandle.
 */
#pragma once

#include "platform/base/unique_handle.h"
#include "platform/service/winsvc.h"

namespace platform {

struct ScHandleTraits {
    static SC_HANDLE invalid() { return nullptr; }
    static bool isValid(SC_HANDLE handle) { return handle != nullptr; }
    static void close(SC_HANDLE handle) { CloseServiceHandle(handle); }
};
using UniqueScHandle = UniqueHandle<SC_HANDLE, ScHandleTraits>;

} // namespace platform
