/*
 * OrvDiagConfig.dll: the diagnostics configuration server, an in-process COM server with one
 * class, CLSID_OrvDiagConfig, and the four exports of a self-registering server.
 *
 * Decisions:
 * - Each object is one client's view: its own selected company and application, its own copy
 *   of the configuration (re-read when the file changes) and its own watcher, so two sinks in
 *   one process never share a selection.
 * - RegisterFeature answers the listed level, else the section's '*', else 0, and remembers
 *   the name for the company and application; GetFeatures lists the section's features, then
 *   the remembered ones it does not list, so a change of '*' reaches registered features.
 * - A change of the file reloads it, then fires dispatch id 1 on the watcher's thread. The
 *   object holds no reference to itself during that: its client keeps it alive.
 * - DllRegisterServer writes HKCR\CLSID\{clsid}\InprocServer32 (the library's own path, and
 *   ThreadingModel "Both"); DllUnregisterServer removes HKCR\CLSID\{clsid}.
 */
#include "interfaces/diag/OrvDiagConfig.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/com/ocidl.h"
#include "platform/module/library.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

#include "peers/diagconfig/ConfigWatcher.h"
#include "peers/diagconfig/DiagConfigFile.h"

PLATFORM_LOG_CATEGORY(Server, "Peer.DiagConfig")

#define DIAGCONFIG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

platform::ModuleLockCount g_module;

std::u16string fromBstr(BSTR text)
{
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

/* Counts itself in the objects that keep the library loaded. */
class DiagFeatures : public platform::ComObject<platform::DispatchNotImplemented<IOrvDiagFeatures>>
{
public:
    explicit DiagFeatures(std::vector<std::u16string> names) : names_(std::move(names)) { }

    HRESULT STDMETHODCALLTYPE GetItem(LONG index, BSTR *pbstrFeature) override
    {
        if (!pbstrFeature)
            return E_POINTER;
        *pbstrFeature = nullptr;
        if (index < 1 || static_cast<size_t>(index) > names_.size())
            return E_INVALIDARG;
        const std::u16string &name = names_[static_cast<size_t>(index) - 1];
        *pbstrFeature = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        return *pbstrFeature ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_Count(LONG *pCount) override
    {
        if (!pCount)
            return E_POINTER;
        *pCount = static_cast<LONG>(names_.size());
        return S_OK;
    }

private:
    platform::ModuleLock live_ {g_module};
    const std::vector<std::u16string> names_;
};

/* One client's configuration server. Thread-safe: every method may run on any thread. */
class DiagConfigServer
    : public platform::ComObject<platform::DispatchNotImplemented<IOrvDiagConfig>,
                                 IConnectionPointContainer>
{
public:
    DiagConfigServer()
        : path_(DiagConfigFile::defaultPath()), config_(DiagConfigFile::load(path_)),
          watcher_(path_, [this] { reload(); })
    {
    }

    HRESULT STDMETHODCALLTYPE RegisterFeature(BSTR bstrFeature, ULONG *pLevel) override
    {
        if (!pLevel)
            return E_POINTER;
        const std::u16string feature = fromBstr(bstrFeature);
        std::lock_guard guard(lock_);
        std::vector<std::u16string> &names = registered_[key(application_)];
        if (std::find(names.begin(), names.end(), feature) == names.end())
            names.push_back(feature);
        *pLevel = config_.level(company_, application_, feature).value_or(0);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetFeatureLevel(BSTR bstrFeature, ULONG *pLevel) override
    {
        if (!pLevel)
            return E_POINTER;
        std::lock_guard guard(lock_);
        *pLevel = config_.level(company_, application_, fromBstr(bstrFeature)).value_or(0);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetCompany(BSTR bstrCompany) override
    {
        std::lock_guard guard(lock_);
        company_ = fromBstr(bstrCompany);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE AddApplication(BSTR bstrApplication) override
    {
        std::lock_guard guard(lock_);
        application_ = fromBstr(bstrApplication);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetFeatures(BSTR bstrApplication, IDispatch **ppFeatures) override
    {
        if (!ppFeatures)
            return E_POINTER;
        const std::u16string application = fromBstr(bstrApplication);
        std::vector<std::u16string> names;
        {
            std::lock_guard guard(lock_);
            names = config_.features(company_, application);
            for (const std::u16string &name : registered_[key(application)]) {
                if (std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
            }
        }
        *ppFeatures = new DiagFeatures(std::move(names));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetEmitterPath(BSTR *pbstrPath) override
    {
        if (!pbstrPath)
            return E_POINTER;
        std::lock_guard guard(lock_);
        const std::u16string &path = config_.emitterPath();
        *pbstrPath = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
        return *pbstrPath ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints **ppEnum) override
    {
        if (ppEnum)
            *ppEnum = nullptr;
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) override
    {
        return events_.findFor(riid, ppCP);
    }

private:
    /* Where the features registered for an application of the selected company are kept. */
    std::u16string key(const std::u16string &application) const
    {
        return company_ + u"/" + application;
    }

    void reload()
    {
        DiagConfigFile fresh = DiagConfigFile::load(path_);
        {
            std::lock_guard guard(lock_);
            config_ = std::move(fresh);
        }
        PLOG(Server, Info) << "configuration changed: " << path_.string();
        events_.fire(DISPID_ORVDIAG_CONFIGCHANGED);
    }

    platform::ModuleLock live_ {g_module};
    const std::filesystem::path path_;
    platform::ConnectionPoint events_ {*this, platform::uuidOf<_IOrvDiagConfigEvents>()};
    std::mutex lock_; /* guards config_, company_, application_ and registered_ */
    DiagConfigFile config_;
    std::u16string company_;
    std::u16string application_;
    std::map<std::u16string, std::vector<std::u16string>> registered_;
    /* Last, so it stops before anything it calls into goes. */
    ConfigWatcher watcher_;
};

std::u16string classKey()
{
    WCHAR text[39];
    StringFromGUID2(CLSID_OrvDiagConfig, text, 39);
    return u"CLSID\\" + std::u16string(text);
}

LSTATUS setString(HKEY key, const WCHAR *name, const std::u16string &value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

} // namespace

DIAGCONFIG_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    return platform::getClassObject<DiagConfigServer>(rclsid, CLSID_OrvDiagConfig, g_module, riid,
                                                      ppv);
}

DIAGCONFIG_EXPORT HRESULT DllCanUnloadNow()
{
    return g_module.unused() ? S_OK : S_FALSE;
}

DIAGCONFIG_EXPORT HRESULT DllRegisterServer()
{
    HMODULE self = nullptr;
    WCHAR path[MAX_PATH] = {};
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&DllRegisterServer), &self)
        || GetModuleFileNameW(self, path, MAX_PATH) == 0)
        return SELFREG_E_CLASS;

    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, (classKey() + u"\\InprocServer32").c_str(),
                                     0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = setString(key, nullptr, path);
        if (status == ERROR_SUCCESS)
            status = setString(key, u"ThreadingModel", u"Both");
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        PLOG(Server, Error) << "cannot register the server: error " << status;
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

DIAGCONFIG_EXPORT HRESULT DllUnregisterServer()
{
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey().c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        PLOG(Server, Error) << "cannot unregister the server: error " << status;
        return SELFREG_E_CLASS;
    }
    return S_OK;
}
