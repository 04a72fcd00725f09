/*
 * The driver library's two exports, Control and Read, as their callers bind them: by name
 * from the loaded scanlld.dll. Every device request of the stack passes through them.
 *
 * Decisions:
 * - A device handle is an opaque 8-byte value: a 64-bit id that the library never hands out
 *   twice in a process, so a handle kept after its close can never name a later device.
 * - The schema base URL of the four namespaces is ours (kLLDSchemaBaseUrl); the library
 *   carries none of the four schemas.
 *
 * Both exports may be called from any number of threads at once; a second call on a device
 * that another call is working on answers LLD_ERR_IN_USE at once (no waiting).
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

extern "C" {

/* One control code (LLD_CC_*) for a device or for the library; TRUE when its result is 0. The
 * result document of a device-bound call is stored into *pstrErrorOut (required; pass the
 * address of a NULL BSTR, the caller frees what is stored). */
typedef BOOL (*LLDControlProc)(PVOID pvDevHandle, DWORD dwControlCode, BSTR strIn, BSTR *pstrOut,
                               PVOID pIn, SIZE_T stSizeIn, PVOID pOut, SIZE_T *pstActualSizeOut,
                               BSTR *pstrErrorOut);

/* One piece of image data of a locked device; TRUE when its result is 0. On failure with a
 * device at hand, *pstrMetaOut holds the result document instead of the metadata. */
typedef BOOL (*LLDReadProc)(PVOID pvDevHandle, BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut,
                            BSTR *pstrMetaOut, DWORD *pdwBoundary);
}

/* The names the exports are bound by. */
inline constexpr const char *kLLDControlExport = "Control";
inline constexpr const char *kLLDReadExport = "Read";
/* The library's file name, loaded by plain name. */
inline constexpr const WCHAR *kLLDLibraryName = u"scanlld.dll";

/* The schema base URL and the four namespaces of LLD_CC_GET_NAMESPACE_LIST, in list order. */
#define LLD_SCHEMA_BASE_URL u"http://schemas.damsur.example"
inline constexpr const WCHAR *kLLDSchemaBaseUrl = LLD_SCHEMA_BASE_URL;
inline constexpr const WCHAR *kLLDNamespaceScanner = LLD_SCHEMA_BASE_URL u"/xmlschemas/1.0/Scanner";
inline constexpr const WCHAR *kLLDNamespaceTypes = LLD_SCHEMA_BASE_URL u"/xmlschemas/1.0/ZBRTypes";
inline constexpr const WCHAR *kLLDNamespaceTransform
    = LLD_SCHEMA_BASE_URL u"/xmlschemas/1.0/Transform";
inline constexpr const WCHAR *kLLDNamespaceDocument
    = LLD_SCHEMA_BASE_URL u"/xmlschemas/1.0/Document";
