/*
 * Handles of kernel objects: closing and duplicating them, and the RAII owner for a HANDLE.
 *
 * Decisions: a closed handle's value is given to the next object made, as on Windows (the
 * lowest value free), so a stale handle fails with ERROR_INVALID_HANDLE only until then,
 * and afterwards names that object. Closing
 * the pseudo-handles of GetCurrentProcess and GetCurrentThread does nothing and succeeds.
 * DuplicateHandle works within this process only (source and target process must be this
 * one: GetCurrentProcess() or a handle to it); access masks and inheritance are accepted,
 * not enforced.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

extern "C" {
PLATFORM_API BOOL CloseHandle(HANDLE hObject);
PLATFORM_API BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                                  HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle,
                                  DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
}

namespace platform {

/* NULL and INVALID_HANDLE_VALUE both mean "no handle": the Create functions of events and
 * threads answer the one, those of files the other. */
struct KernelHandleTraits {
    static HANDLE invalid() { return nullptr; }
    static bool isValid(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }
    static void close(HANDLE handle) { CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;

} // namespace platform
