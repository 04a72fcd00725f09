/*
 * The Global Interface Table: a process-wide table through which one thread hands an
 * interface to others by a cookie.
 *
 * Decisions:
 * - Calls go straight to objects in every apartment, so nothing is marshalled: the table
 *   holds a reference to the registered interface and GetInterfaceFromGlobal hands out the
 *   same pointer with a new reference.
 * - RegisterInterfaceInGlobal asks the object for riid and keeps that reference (E_NOINTERFACE
 *   when it has none). Cookies start at 1, are never reused and never 0.
 * - An unknown or revoked cookie answers E_INVALIDARG; null arguments E_INVALIDARG (the
 *   interface) or E_POINTER (the out pointers).
 * - The table is one never-destroyed object: CoCreateInstance(CLSID_StdGlobalInterfaceTable)
 *   answers it in any context that includes CLSCTX_INPROC_SERVER, and its AddRef and Release
 *   do not count. Revoking releases the object outside the table's lock.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/guid.h"

struct IGlobalInterfaceTable : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown *pUnk, REFIID riid,
                                                                DWORD *pdwCookie)
        = 0;
    virtual HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid,
                                                             void **ppv)
        = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};

PLATFORM_DECLARE_IID(IGlobalInterfaceTable, "00000146-0000-0000-C000-000000000046");

inline constexpr IID IID_IGlobalInterfaceTable = platform::uuidOf<IGlobalInterfaceTable>();
inline constexpr CLSID CLSID_StdGlobalInterfaceTable
    = platform::guidFromText("00000323-0000-0000-C000-000000000046");
