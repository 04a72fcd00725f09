/*
 * scanlld.dll loaded by name with both exports bound, as the HAL binds them, for the programs
 * that drive the library from outside (benchmarks, fuzz targets): one Control call with its
 * documents freed or handed out, and the open of a device path.
 *
 * Thread rule: reentrant; the library's own rules hold for the calls.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/module/library.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"
#include "interfaces/lld/scanlld.h"

namespace scanstack::test {

struct LLDLibrary {
    LLDControlProc control = nullptr;
    LLDReadProc read = nullptr;

    /* False when the library or one of its exports is missing. */
    bool load()
    {
        HMODULE module = LoadLibraryW(kLLDLibraryName);
        if (!module)
            return false;
        control = reinterpret_cast<LLDControlProc>(GetProcAddress(module, kLLDControlExport));
        read = reinterpret_cast<LLDReadProc>(GetProcAddress(module, kLLDReadExport));
        return control && read;
    }

    /* One call; true when it succeeded. The string result goes to *out when given (the caller
     * frees it), the result document is freed. */
    bool call(PVOID handle, DWORD code, BSTR in = nullptr, PVOID pIn = nullptr, SIZE_T sizeIn = 0,
              PVOID pOut = nullptr, SIZE_T capacity = 0, BSTR *out = nullptr) const
    {
        BSTR text = nullptr;
        BSTR error = nullptr;
        SIZE_T size = capacity;
        const BOOL ok
            = control(handle, code, in, &text, pIn, sizeIn, pOut, pOut ? &size : nullptr, &error);
        SysFreeString(error);
        if (out)
            *out = text;
        else
            SysFreeString(text);
        return ok;
    }

    /* The handle of an open of the device path, or null. */
    PVOID open(const std::u16string &path) const
    {
        platform::UniqueBstr name(SysAllocString(path.c_str()));
        ULONGLONG handle = 0;
        if (!call(nullptr, LLD_CC_OPEN, name.get(), nullptr, 0, &handle, sizeof handle))
            return nullptr;
        return reinterpret_cast<PVOID>(static_cast<uintptr_t>(handle));
    }
};

} // namespace scanstack::test
