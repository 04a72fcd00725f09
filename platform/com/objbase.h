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
 * - Local servers: a class object registered with CLSCTX_LOCAL_SERVER is served to other
 *   processes of the world through a Unix socket (platform/rpc/wire_format.h). When neither
 *   a registered class object nor InprocServer32 serves a class and the context includes
 *   CLSCTX_LOCAL_SERVER, CoCreateInstance connects to the class's server; when none serves
 *   it, it starts the program HKEY_CLASSES_ROOT\CLSID\{clsid}\LocalServer32 names (a command
 *   line, given "-Embedding" as its last argument; never through a shell), or the service
 *   that the class's AppID names in LocalService, and waits up to 30 s for the class to be
 *   served, else CO_E_SERVER_EXEC_FAILURE. Without either value: REGDB_E_CLASSNOTREG. An
 *   interface without a registered proxy and stub (platform/rpc/proxy_stub.h) answers
 *   E_NOINTERFACE; aggregation CLASS_E_NOAGGREGATION. Each activation is one connection and
 *   one object in the server; releasing the proxy closes it, and the server releases the
 *   object. Calls run on the registering thread when it is in a single-threaded apartment
 *   (through its message loop: DispatchMessageW), else on a thread of the connection. Calls
 *   still queued when that apartment ends (its last CoUninitialize, or its thread's end)
 *   answer RPC_E_DISCONNECTED, as do all later calls of their proxies. An activation that
 *   meets a server on its way out (its lock count back at 0, or its apartment ended) is
 *   answered CO_E_SERVER_STOPPING there, and CoCreateInstance activates once more, which
 *   starts a new server (a service that is stopping is started again once it stopped).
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
#define CLSCTX_ALL                                                                                 \
    (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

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
                                          void *pReserved1, DWORD dwAuthnLevel, DWORD dwImpLevel,
                                          void *pAuthList, DWORD dwCapabilities, void *pReserved3);

PLATFORM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved,
                                      REFIID riid, LPVOID *ppv);
PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                      REFIID riid, LPVOID *ppv);

PLATFORM_API HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                           DWORD flags, LPDWORD lpdwRegister);
PLATFORM_API HRESULT CoRevokeClassObject(DWORD dwRegister);
/* Serves the classes this process registered with REGCLS_SUSPENDED. */
PLATFORM_API HRESULT CoResumeClassObjects();

/* The server process's lock count, which a server's shutdown follows: each answers the new
 * count. When the count returns to 0, the process's classes are suspended (no new client
 * connects, and one connected before is answered CO_E_SERVER_STOPPING instead of getting an
 * object) until CoResumeClassObjects. */
PLATFORM_API ULONG CoAddRefServerProcess();
PLATFORM_API ULONG CoReleaseServerProcess();

/* The process id and user id of the client whose call (or activation) the calling thread
 * is serving, as the connection's peer credentials tell them; either pointer may be NULL.
 * RPC_E_CALL_COMPLETE when the thread serves no call. */
PLATFORM_API HRESULT CoGetCallerCredentials(LPDWORD pdwProcessId, LPDWORD pdwUserId);

PLATFORM_API void CoFreeUnusedLibraries();

} /* extern "C" */
