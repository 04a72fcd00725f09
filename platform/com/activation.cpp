/*
 * Class activation in process: registered class objects first, then the registry's
 * InprocServer32 libraries, loaded once and kept until they agree to unload.
 */
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/com/apartment.h"
#include "platform/com/class_registry.h"
#include "platform/com/git.h"
#include "platform/com/git_private.h"
#include "platform/com/objbase.h"
#include "platform/module/library.h"
#include "platform/rpc/local_server.h"
#include "platform/text/utf.h"

PLATFORM_LOG_CATEGORY(Com, "Platform.Com")

namespace {

// One CoRegisterClassObject entry. Object holds the reference added at registration until
// CoRevokeClassObject releases it.
struct Registration {
    CLSID clsid;
    IUnknown *object;
    DWORD context;
};

struct InprocServer {
    HMODULE module;
    LPFNCANUNLOADNOW canUnloadNow;
};

// lock guards registrations and nextCookie; serversLock guards servers on its own, so loading a
// library never blocks lookups of registered objects.
struct ClassTable {
    std::mutex lock;
    std::map<DWORD, Registration> registrations;
    // Cookies start at 1 and only grow, so the map's cookie order is also the order of
    // registration.
    DWORD nextCookie = 1;
    /* Recursive: a library's constructor may itself activate a class of another library. */
    std::recursive_mutex serversLock;
    /* Keyed by the library path as the registry names it. */
    std::map<std::u16string, InprocServer> servers;
};

ClassTable &classTable()
{
    /* Never destroyed: libraries may release class objects while the process exits. */
    static ClassTable *table = new ClassTable;
    return *table;
}

/* The registered object for the class, with a reference for the caller, or null. */
IUnknown *findRegistered(REFCLSID rclsid, DWORD dwClsContext)
{
    ClassTable &table = classTable();
    std::lock_guard guard(table.lock);
    // Walking backwards makes the newest registration of a class win. Context is a bit mask: any
    // shared bit matches.
    for (auto it = table.registrations.rbegin(); it != table.registrations.rend(); ++it) {
        const Registration &r = it->second;
        if (r.clsid == rclsid && (r.context & dwClsContext)) {
            // The reference is added under the lock, so a concurrent revoke cannot free the object
            // before the caller uses it.
            r.object->AddRef();
            return r.object;
        }
    }
    return nullptr;
}

HRESULT loadInprocServer(const std::u16string &path, LPFNGETCLASSOBJECT &getClassObject)
{
    ClassTable &table = classTable();
    std::lock_guard guard(table.serversLock);
    auto it = table.servers.find(path);
    // A library is loaded only on its first request and stays in servers until
    // CoFreeUnusedLibraries removes it.
    if (it == table.servers.end()) {
        HMODULE module = LoadLibraryW(path.c_str());
        if (!module) {
            const DWORD error = GetLastError();
            PLOG(Com, Warn) << "cannot load in-process server " << platform::toUtf8(path)
                            << ": error " << error;
            return HRESULT_FROM_WIN32(error);
        }
        // May be null; such a library is never freed by CoFreeUnusedLibraries.
        auto canUnload
            = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        it = table.servers.emplace(path, InprocServer {module, canUnload}).first;
    }
    getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        GetProcAddress(it->second.module, "DllGetClassObject"));
    // The library stays loaded and recorded even when it has no DllGetClassObject.
    if (!getClassObject) {
        PLOG(Com, Warn) << platform::toUtf8(path) << " has no DllGetClassObject";
        return CO_E_ERRORINDLL;
    }
    return S_OK;
}

} // namespace

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID *ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!platform::com::canActivate())
        return CO_E_NOTINITIALIZED;

    // The global interface table is answered internally, ahead of any registration or registry
    // entry.
    if (rclsid == CLSID_StdGlobalInterfaceTable && (dwClsContext & CLSCTX_INPROC_SERVER))
        return platform::com::globalInterfaceTableClassObject(riid, ppv);
    if (IUnknown *registered = findRegistered(rclsid, dwClsContext)) {
        // ppv gets its own reference from QueryInterface, so the one findRegistered added is
        // dropped here.
        const HRESULT hr = registered->QueryInterface(riid, ppv);
        registered->Release();
        return hr;
    }
    // The registry is consulted only when an in-process server is acceptable.
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;

    // The default value of CLSID\{...}\InprocServer32 names the library to load.
    const std::optional<std::u16string> path = platform::com::classesString(
        platform::com::classKey(rclsid) + u"\\InprocServer32", nullptr);
    if (!path)
        return REGDB_E_CLASSNOTREG;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    HRESULT hr = loadInprocServer(*path, getClassObject);
    if (FAILED(hr))
        return hr;
    return getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID *ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory *factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void **>(&factory));
    // The local server is tried only when no registered object or registry entry was found;
    // aggregation cannot cross into another process.
    if (hr == REGDB_E_CLASSNOTREG && (dwClsContext & CLSCTX_LOCAL_SERVER))
        return pUnkOuter ? CLASS_E_NOAGGREGATION
                         : platform::rpc::createLocalInstance(rclsid, riid, ppv);
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister)
{
    if (!pUnk || !lpdwRegister)
        return E_INVALIDARG;
    ClassTable &table = classTable();
    DWORD cookie = 0;
    {
        std::lock_guard guard(table.lock);
        // The cookie is taken under the lock, but the lock is released while the local server
        // registers. When that fails, the cookie is never used again.
        cookie = table.nextCookie++;
    }
    if (dwClsContext & CLSCTX_LOCAL_SERVER) {
        const HRESULT hr = platform::rpc::registerLocalServer(cookie, rclsid, pUnk, flags);
        if (FAILED(hr))
            return hr;
    }
    std::lock_guard guard(table.lock);
    // This reference belongs to the table and is released by CoRevokeClassObject.
    pUnk->AddRef();
    table.registrations.emplace(cookie, Registration {rclsid, pUnk, dwClsContext});
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister)
{
    IUnknown *object = nullptr;
    {
        ClassTable &table = classTable();
        std::lock_guard guard(table.lock);
        auto it = table.registrations.find(dwRegister);
        if (it == table.registrations.end())
            return CO_E_OBJNOTREG;
        object = it->second.object;
        table.registrations.erase(it);
    }
    // Called for every revoked cookie, whether or not it was registered with a local server.
    platform::rpc::revokeLocalServer(dwRegister);
    /* Released outside the lock: the object's destructor may call back into COM. */
    object->Release();
    return S_OK;
}

void CoFreeUnusedLibraries()
{
    std::vector<HMODULE> unload;
    {
        ClassTable &table = classTable();
        std::lock_guard guard(table.serversLock);
        for (auto it = table.servers.begin(); it != table.servers.end();) {
            // canUnloadNow runs under serversLock. FreeLibrary runs only after the lock is
            // released, so no library unloads while the lock is held.
            if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
                unload.push_back(it->second.module);
                it = table.servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HMODULE module : unload)
        FreeLibrary(module);
}
