/*
 * Module path and the 64-bit probe.
 */
#include "foundation/util/ModuleInfo.h"

#include <atomic>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/module/library.h"

namespace {

constexpr DWORD kMaxModulePath = 1024;

/* Atomic so that a late SetModuleInstance is no data race; its order is the caller's. */
std::atomic<HMODULE> moduleInstance {nullptr};

} // namespace

void SetModuleInstance(HMODULE module)
{
    moduleInstance.store(module, std::memory_order_relaxed);
}

std::u16string GetModuleFilePath()
{
    WCHAR buffer[kMaxModulePath + 1] = {};
    const DWORD length = GetModuleFileNameW(moduleInstance.load(std::memory_order_relaxed), buffer,
                                            kMaxModulePath + 1);
    if (length == 0 || length > kMaxModulePath)
        return {};
    return std::u16string(buffer, length);
}

bool Is64BitWindows()
{
    using Wow64DirectoryFunction = UINT (*)(LPWSTR, UINT);
    const HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
    const auto probe = reinterpret_cast<Wow64DirectoryFunction>(
        kernel32 ? GetProcAddress(kernel32, "GetSystemWow64DirectoryW") : nullptr);
    if (!probe)
        return false;
    WCHAR folder[MAX_PATH] = {};
    return probe(folder, MAX_PATH) != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
}
