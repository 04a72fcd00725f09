/*
 * The owner of a service control manager or service handle: closes it with
 * CloseServiceHandle.
 */
#pragma once

#include "platform/base/unique_handle.h"
#include "platform/service/winsvc.h"

struct ServiceHandleTraits {
    static SC_HANDLE invalid() { return nullptr; }
    static bool isValid(SC_HANDLE handle) { return handle != nullptr; }
    static void close(SC_HANDLE handle) { CloseServiceHandle(handle); }
};
using UniqueServiceHandle = platform::UniqueHandle<SC_HANDLE, ServiceHandleTraits>;
