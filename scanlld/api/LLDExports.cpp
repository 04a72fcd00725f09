/*
 * The library's exports Control and Read (the frame: entry, argument checks, dispatch,
 * result document) and its load and unload.
 *
 * Decisions:
 * - Every failed argument check of Read ends the call at once with FALSE; nothing after it
 *   runs and no output is touched.
 * - After a successful close the device entry is gone; the frame then gives back nothing more
 *   and the close's result stays 0.
 * - No exception leaves an export: one that escapes a driver operation answers FALSE.
 * - Load makes the device list. The maker's Common Files folder is put in front of the search
 *   path (with the marker the stack's processes share, "Pelmora2010") once, by the first
 *   export call: the foundation state that step writes is constructed only after the
 *   library's own load function has run. The driver's module handle (for its resources) is
 *   found from its own code's address when needed.
 */
#include <cstdint>
#include <cxxabi.h>
#include <mutex>

#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"
#include "interfaces/lld/scanlld.h"

#include "foundation/diag/DiagSink.h"
#include "foundation/trace/FuncTrace.h"
#include "foundation/util/MakerSearchPath.h"

#include "scanlld/api/LLDApiLog.h"
#include "scanlld/api/LLDDeviceLayer.h"
#include "scanlld/api/LLDDeviceList.h"
#include "scanlld/driver/DriverArguments.h"
#include "scanlld/result/LLDError.h"

#define LLD_EXPORT extern "C" __attribute__((visibility("default")))

/* This library's handle for its exit handlers. */
extern "C" void *__dso_handle;

namespace {

/* The flag checks of bits 30 to 27, in this order. */
DWORD CheckArguments(DWORD dwControlCode, BSTR strIn, BSTR *pstrOut, PVOID pIn, SIZE_T stSizeIn,
                     PVOID pOut, SIZE_T *pstActualSizeOut)
{
    if ((dwControlCode & LLD_CC_FLAG_STRING_IN) && !strIn)
        return LLD_ERR_INVALID_PARAMETER;
    if ((dwControlCode & LLD_CC_FLAG_STRING_OUT) && !pstrOut)
        return LLD_ERR_INVALID_PARAMETER;
    if ((dwControlCode & LLD_CC_FLAG_BUFFER_IN) && (!pIn || stSizeIn == 0))
        return LLD_ERR_INVALID_PARAMETER;
    if ((dwControlCode & LLD_CC_FLAG_BUFFER_OUT)
        && (!pOut || !pstActualSizeOut || *pstActualSizeOut == 0))
        return LLD_ERR_INVALID_PARAMETER;
    return 0;
}

/* What the entry point does on process attach. */
__attribute__((constructor)) void LLDProcessAttach()
{
    InitDeviceList();
}

/* Closes what is left open and ends the diagnostics sink; safe to run more than once. */
void ReleaseLibrary()
{
    ReleaseAllDevices();
    StopDiagSink();
}

void ReleaseLibraryAtExit(void *)
{
    ReleaseLibrary();
}

/* At process exit the library's statics are destroyed before its unload code runs, so the
 * devices are also released by an exit handler. It is registered after the first successful
 * open (everything an open brings to life is then destroyed only after it ran), and with this
 * library's handle, so an unload takes it away with the library. */
void ReleaseAtExitAfterFirstOpen()
{
    static std::once_flag registered;
    std::call_once(registered,
                   [] { abi::__cxa_atexit(ReleaseLibraryAtExit, nullptr, &__dso_handle); });
}

void PrepareSearchPath()
{
    static std::once_flag prepared;
    std::call_once(prepared, [] { AddMakerFolderToPath(u"Pelmora2010"); });
}

BOOL DoControl(PVOID pvDevHandle, DWORD dwControlCode, BSTR strIn, BSTR *pstrOut, PVOID pIn,
               SIZE_T stSizeIn, PVOID pOut, SIZE_T *pstActualSizeOut, BSTR *pstrErrorOut)
{
    if (dwControlCode == LLD_CC_RESET_HARDWARE || !pstrErrorOut)
        return FALSE;

    LLDDeviceUse use;
    DWORD dwResult = 0;
    if (dwControlCode & LLD_CC_FLAG_DEVICE)
        dwResult
            = LockScannerClass(pvDevHandle, (dwControlCode & LLD_CC_FLAG_FORCE_LOCK) != 0, use);
    if (dwResult == 0)
        dwResult
            = CheckArguments(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut, pstActualSizeOut);
    if (dwResult == 0) {
        if (dwControlCode == LLD_CC_CLOSE) {
            dwResult = CloseDevice(use);
        } else if (dwControlCode & LLD_CC_FLAG_DEVICE) {
            dwResult = use.get()->DoControlCode(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut,
                                                pstActualSizeOut);
        } else if (dwControlCode == LLD_CC_OPEN) {
            dwResult = OpenDeviceCall(strIn, pOut, pstActualSizeOut, use);
            if (dwResult == 0)
                ReleaseAtExitAfterFirstOpen();
        } else if (dwControlCode == LLD_CC_GET_SCHEMA) {
            dwResult = GetSchemaForNamespace(strIn, pstrOut);
        } else if (dwControlCode == LLD_CC_GET_SCANNERS) {
            GetDeviceList(pstrOut);
        } else if (dwControlCode == LLD_CC_GET_NAMESPACE_LIST) {
            GetNamespaceList(pstrOut);
        } else {
            dwResult = LLD_ERR_NOT_IMPLEMENTED;
        }
    }

    /* A caller whose handle is unknown or whose device is busy still gets the description. */
    if (dwResult != 0 && dwControlCode == LLD_CC_GET_SUPPORTED && pstrOut
        && GetDefaultSupportedSettings(pstrOut))
        dwResult = 0;

    if (use) {
        StoreBstr(use.get()->GetLastError(dwResult), pstrErrorOut);
        UnlockScannerClass(use);
    }
    return dwResult == 0 ? TRUE : FALSE;
}

/* The checks of Read's arguments, in order, each logged; 0 when all pass. */
DWORD CheckReadArguments(PVOID pvDevHandle, BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut,
                         BSTR *pstrMetaOut, DWORD *pdwBoundary)
{
    if (!pvDevHandle) {
        API_LOG_ERROR(u"Read failed because pvDevHandle = NULL");
        return LLD_ERR_INVALID_HANDLE;
    }
    if (!pbyBufferOut) {
        API_LOG_ERROR(u"Read failed because pbyBufferOut = NULL");
        return LLD_ERR_INVALID_PARAMETER;
    }
    if (!pstActualSizeOut) {
        API_LOG_ERROR(u"Read failed because pstActualSizeOut = NULL");
        return LLD_ERR_INVALID_PARAMETER;
    }
    if (*pstActualSizeOut == 0) {
        API_LOG_ERROR(u"Read failed because bufSize = 0");
        return LLD_ERR_INVALID_PARAMETER;
    }
    if (!pstrMetaOut) {
        API_LOG_ERROR(u"Read failed because pstrMetaOut = NULL");
        return LLD_ERR_INVALID_PARAMETER;
    }
    if (!pdwBoundary) {
        API_LOG_ERROR(u"Read failed because pdwBoundary = NULL");
        return LLD_ERR_INVALID_PARAMETER;
    }
    return 0;
}

BOOL DoRead(PVOID pvDevHandle, BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut, BSTR *pstrMetaOut,
            DWORD *pdwBoundary)
{
    DWORD dwResult = 0;
    CFuncTraceHolder funcTraceHolder;
    if ((GetApiFeatureFlag() & LOG_ENTRY_INFO) || (GetApiDataFlag() & LOG_ENTRY_INFO))
        funcTraceHolder.m_pFuncTrace = MakeFuncTrace(u"Read", GetApiLogBlock());
    if (CFuncTrace *funcTrace = funcTraceHolder.m_pFuncTrace.get()) {
        if (GetApiDataFlag() & LOG_ENTRY_INFO)
            funcTrace->SetReturnDWORD(
                &dwResult,
                u"pvDevHandle = 0x%X, pbyBufferOut = 0x%X, pstActualSizeOut = 0x%X, "
                u"pstrMetaOut = 0x%X, pdwBoundary = 0x%X",
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvDevHandle)),
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(pbyBufferOut)),
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(pstActualSizeOut)),
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(pstrMetaOut)),
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(pdwBoundary)));
        else
            funcTrace->SetReturnDWORD(&dwResult);
        funcTrace->AddOutputParams(u"*pbyBufferOut = %d", pbyBufferOut, FUNC_TRACE_PARAM_BYTE,
                                   u"*pstActualSizeOut = %d", pstActualSizeOut,
                                   FUNC_TRACE_PARAM_INT, u"*pstrMetaOut = \r\n%s\r\n", pstrMetaOut,
                                   FUNC_TRACE_PARAM_PTR, u"*pdwBoundary = %d", pdwBoundary,
                                   FUNC_TRACE_PARAM_DWORD, static_cast<const WCHAR *>(nullptr));
    }

    dwResult
        = CheckReadArguments(pvDevHandle, pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
    if (dwResult != 0)
        return FALSE;

    LLDDeviceUse use;
    dwResult = LockScannerClass(pvDevHandle, false, use);
    if (dwResult != 0) {
        API_LOG_ERROR(u"Read failed because pLLD = NULL");
        return FALSE;
    }
    dwResult = use.get()->Read(pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
    if (dwResult != 0) {
        if (*pstrMetaOut)
            SysFreeString(*pstrMetaOut);
        *pstrMetaOut = nullptr;
        const std::u16string strDocument = use.get()->GetLastError(dwResult);
        StoreBstr(strDocument, pstrMetaOut);
        API_LOG_ERROR(u"Read failed with err = %d, error string = %s", dwResult,
                      strDocument.c_str());
    }
    UnlockScannerClass(use);
    return dwResult == 0 ? TRUE : FALSE;
}

/* Unload, while the engine command lock and the logging still exist. */
__attribute__((destructor)) void LLDProcessDetach()
{
    ReleaseLibrary();
    FreeDeviceList();
    FreeApiLog();
}

} // namespace

LLD_EXPORT BOOL Control(PVOID pvDevHandle, DWORD dwControlCode, BSTR strIn, BSTR *pstrOut,
                        PVOID pIn, SIZE_T stSizeIn, PVOID pOut, SIZE_T *pstActualSizeOut,
                        BSTR *pstrErrorOut)
{
    try {
        PrepareSearchPath();
        return DoControl(pvDevHandle, dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut,
                         pstActualSizeOut, pstrErrorOut);
    } catch (...) {
        return FALSE;
    }
}

LLD_EXPORT BOOL Read(PVOID pvDevHandle, BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut,
                     BSTR *pstrMetaOut, DWORD *pdwBoundary)
{
    try {
        PrepareSearchPath();
        return DoRead(pvDevHandle, pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
    } catch (...) {
        return FALSE;
    }
}

static_assert(sizeof(PVOID) == sizeof(ULONGLONG), "a device handle is 8 bytes");
