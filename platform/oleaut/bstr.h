/*
 * BSTR: a char16_t string behind a 4-byte prefix holding its length in bytes, always followed
 * by a NUL character. Every BSTR of the process comes from libplatform's one allocator, so any
 * module may free what another allocated.
 *
 * Decisions:
 * - NULL and empty are different values and stay different: SysAllocString(NULL) and
 *   SysReAllocString(&s, NULL) give NULL, SysAllocString(u"") an empty string.
 * - A NULL source with a length (SysAllocStringLen, SysAllocStringByteLen,
 *   SysReAllocStringLen) gives a string of that length filled with zeros, so no earlier heap
 *   content can travel on with it.
 * - A length whose byte size does not fit the 32-bit prefix answers NULL.
 * - SysAllocStringByteLen keeps odd byte lengths; SysStringLen of such a string rounds down.
 *
 * Thread-safe; one BSTR is not shared between threads without a lock.
 */
#pragma once

#include "platform/base/unique_handle.h"
#include "platform/base/wintypes.h"

using BSTR = OLECHAR *;

extern "C" {

PLATFORM_API BSTR SysAllocString(const OLECHAR *psz);
PLATFORM_API BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui);
PLATFORM_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
/* Replace *pbstr by a new string and free the old one; FALSE (and *pbstr unchanged) when
 * out of memory or pbstr is NULL. The source may lie inside the old string. */
PLATFORM_API INT SysReAllocString(BSTR *pbstr, const OLECHAR *psz);
PLATFORM_API INT SysReAllocStringLen(BSTR *pbstr, const OLECHAR *psz, unsigned int len);
PLATFORM_API void SysFreeString(BSTR bstrString);
/* Length in characters and in bytes; 0 for NULL. */
PLATFORM_API UINT SysStringLen(BSTR pbstr);
PLATFORM_API UINT SysStringByteLen(BSTR bstr);

} /* extern "C" */

namespace platform {

struct PLATFORM_API BstrTraits {
    static BSTR invalid() { return nullptr; }
    static bool isValid(BSTR s) { return s != nullptr; }
    static void close(BSTR s) { SysFreeString(s); }
};

/* The single owner of one BSTR. */
using UniqueBstr = UniqueHandle<BSTR, BstrTraits>;

} // namespace platform
