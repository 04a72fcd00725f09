/*
 * COM runtime: apartments, class activation and class-object registration.
 *
 * Decisions:
 * - Each thread joins an apartment with CoInitializeEx: the first call answers S_OK, later
 *   ones of the same kind S_FALSE, of the other kind RPC_E_CHANGED_MODE. A thread that never
 *   joined may still activate while some thread of the process is in the multithreaded
 *   apartment (the implicit MTA, as on Windows); otherwise activation answers
 *   CO_E_NOTINITIALIZED.
 * - In-process activation looks first at the class objects this process registered with
 *   CoRegisterClassObject (any class context that includes CLSCTX_INPROC_SERVER), then at
 *   HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value names the library:
 *   it is loaded with LoadLibraryW and its DllGetClassObject is called. A missing key answers
 *   REGDB_E_CLASSNOTREG, a library that does not load the HRESULT of its Win32 error, a
 *   library without DllGetClassObject CO_E_ERRORINDLL. ThreadingModel is not consulted:
 *   calls go straight to the object in every apartment.
 * - Libraries loaded for activation stay loaded until CoFreeUnusedLibraries finds that their
 *   DllCanUnloadNow answers S_OK.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/guid.h"

/* CoInitializeEx */
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

/* Class contexts */
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

/* CoRegisterClassObject */
#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define REGCLS_MULTI_SEPARATE 2
#define REGCLS_SUSPENDED 4
#define REGCLS_SURROGATE 8

#define CO_E_OBJNOTREG _HRESULT_TYPEDEF_(0x800401FCL)

/* Signatures of the exports of an in-process server. */
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID *ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();

extern "C" {

PLATFORM_API HRESULT CoInitialize(LPVOID pvReserved);
PLATFORM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
PLATFORM_API void CoUninitialize();

/* Security is not enforced between the processes of one world: accepted, S_OK. */
PLATFORM_API HRESULT CoInitializeSecurity(void *pSecDesc, LONG cAuthSvc, void *asAuthSvc,
                                          void *pReserved1, DWORD dwAuthnLevel,
                                          DWORD dwImpLevel, void *pAuthList,
                                          DWORD dwCapabilities, void *pReserved3);

PLATFORM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved,
                                      REFIID riid, LPVOID *ppv);
PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                      REFIID riid, LPVOID *ppv);

PLATFORM_API HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                           DWORD flags, LPDWORD lpdwRegister);
PLATFORM_API HRESULT CoRevokeClassObject(DWORD dwRegister);

PLATFORM_API void CoFreeUnusedLibraries();

} /* extern "C" */
