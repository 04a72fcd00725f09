/*
 * The diagnostics sink: configuration reading, the emitter swap, levels and the change event.
 *
 * The emitter's file is checked with POSIX calls: the trust check needs the owner and mode
 * bits of the file and its folders, which no Windows-shaped call of the platform layer gives.
 */
#include "foundation/diag/_OrvDiagSink.h"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <sys/stat.h>

#include "platform/base/unique_handle.h"
#include "platform/com/objbase.h"
#include "platform/module/library.h"
#include "platform/oleaut/comerror.h"
#include "platform/oleaut/comutil.h"
#include "platform/text/utf.h"
#include "platform/world/debug_output.h"

#include "foundation/diag/DiagSinkState.h"

namespace {

void check(HRESULT hr)
{
    if (FAILED(hr))
        _com_issue_error(hr);
}

void debugLine(const std::u16string &text)
{
    OutputDebugStringW((text + u"\n").c_str());
}

/* Whether nobody but root and this user can replace what the folder holds: owned by one of
 * them, and writable by others only with the sticky bit (as /tmp). */
bool trustedFolder(const std::filesystem::path &folder)
{
    struct stat st = {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return false;
    return !(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX);
}

/* The library at path when the file is one this process may trust, else null with a line
 * saying why. */
HMODULE LoadTrustedLibrary(const std::u16string &path)
{
    const std::string file = platform::toUtf8(path);
    const auto refuse = [&](const char16_t *why) {
        debugLine(u"_OrvDiagSink: emitter refused (" + std::u16string(why) + u"): " + path);
        return nullptr;
    };
    if (file.empty() || file.front() != '/')
        return refuse(u"not an absolute path");
    struct stat st = {};
    if (lstat(file.c_str(), &st) != 0)
        return refuse(u"cannot be opened");
    if (S_ISLNK(st.st_mode))
        return refuse(u"a symbolic link");
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(file, ec);
    if (ec)
        return refuse(u"cannot be opened");
    platform::UniqueFd fd(open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || fstat(fd.get(), &st) != 0)
        return refuse(u"cannot be opened");
    if (!S_ISREG(st.st_mode))
        return refuse(u"not a regular file");
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return refuse(u"owned by another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(u"writable by group or others");
    /* Nobody else can swap the file between this check and the load. */
    for (std::filesystem::path folder = canonical.parent_path();; folder = folder.parent_path()) {
        if (!trustedFolder(folder))
            return refuse(u"in a folder others can write");
        if (folder == folder.root_path())
            break;
    }
    HMODULE module = LoadLibraryW(platform::toUtf16(canonical.string()).c_str());
    if (!module)
        debugLine(u"_OrvDiagSink: emitter cannot be loaded: " + path);
    return module;
}

} // namespace

_OrvDiagSink::_OrvDiagSink(const std::u16string &company, const std::u16string &application)
    : DispEventSink(platform::uuidOf<_IOrvDiagConfigEvents>()), m_strCompany(company),
      m_strApplication(application)
{
    if (FAILED(
            CoCreateInstance(CLSID_OrvDiagConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_pConfig))))
        return;
    try {
        check(m_pConfig->SetCompany(_bstr_t(m_strCompany.c_str())));
        check(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&m_pGit)));
        DWORD cookie = 0;
        check(m_pGit->RegisterInterfaceInGlobal(m_pConfig, platform::uuidOf<IOrvDiagConfig>(),
                                                &cookie));
        m_dwGitCookie = cookie;
        check(DispEventAdvise(m_pConfig));
        ReadConfiguration(m_pConfig);
    } catch (...) {
        /* The sink runs with whatever the steps above completed. */
    }
}

_OrvDiagSink::~_OrvDiagSink()
{
    Shutdown();
}

void _OrvDiagSink::Shutdown()
{
    if (eventCookie() != kNoConnection && m_pConfig)
        DispEventUnadvise(m_pConfig);
    if (const DWORD cookie = m_dwGitCookie.exchange(0))
        m_pGit->RevokeInterfaceFromGlobal(cookie);
    m_pConfig.Release();
}

void _OrvDiagSink::Log(LogEntryClass level, DWORD processId, DWORD threadId, const WCHAR *timestamp,
                       const WCHAR *featureName, const WCHAR *text)
{
    std::shared_lock guard(m_emitterLock);
    if (!m_pfnEmit)
        return;
    std::u16string source = m_strApplication + u".";
    if (featureName)
        source += featureName;
    m_pfnEmit(m_strCompany.c_str(), level, processId, threadId, timestamp, source.c_str(), text);
}

DWORD *_OrvDiagSink::GetLevel(std::u16string featureName)
{
    ULONG level = 0;
    if (const DWORD cookie = m_dwGitCookie.load()) {
        try {
            platform::ComPtr<IOrvDiagConfig> config;
            check(m_pGit->GetInterfaceFromGlobal(cookie, IID_PPV_ARGS(&config)));
            check(config->AddApplication(_bstr_t(m_strApplication.c_str())));
            check(config->RegisterFeature(_bstr_t(featureName.c_str()), &level));
        } catch (...) {
            /* An unreachable server leaves what was answered, 0 at first. */
        }
    }
    DWORD *word = LevelMapFind(featureName);
    LevelWordStore(word, level);
    return word;
}

void _OrvDiagSink::ReadConfiguration(IOrvDiagConfig *pConfig)
{
    std::lock_guard guard(m_csSinkLock);
    const _bstr_t application(m_strApplication.c_str());

    platform::ComPtr<IDispatch> collection;
    check(pConfig->GetFeatures(application, &collection));
    platform::ComPtr<IOrvDiagFeatures> features;
    check(collection->QueryInterface(IID_PPV_ARGS(&features)));

    BSTR path = nullptr;
    check(pConfig->GetEmitterPath(&path));
    const std::u16string emitterPath(path ? path : u"", path ? SysStringLen(path) : 0);
    SysFreeString(path);
    if (emitterPath != m_strEmitterPath)
        SwapEmitter(emitterPath);

    LONG count = 0;
    for (LONG index = 1; check(features->get_Count(&count)), index <= count; ++index) {
        BSTR name = nullptr;
        check(features->GetItem(index, &name));
        const std::u16string feature(name ? name : u"", name ? SysStringLen(name) : 0);
        SysFreeString(name);
        check(pConfig->AddApplication(application));
        ULONG level = 0;
        check(pConfig->GetFeatureLevel(_bstr_t(feature.c_str()), &level));
        LevelWordStore(LevelMapFind(feature), level);
    }
}

void _OrvDiagSink::SwapEmitter(const std::u16string &path)
{
    m_strEmitterPath.clear();
    HMODULE module = path.empty() ? nullptr : LoadTrustedLibrary(path);
    auto emit
        = module ? reinterpret_cast<OrvDiagEmitProc>(GetProcAddress(module, "Emit")) : nullptr;
    if (module && !emit) {
        debugLine(u"_OrvDiagSink: emitter has no Emit: " + path);
        FreeLibrary(module);
        module = nullptr;
    }
    HMODULE old = nullptr;
    {
        std::unique_lock guard(m_emitterLock);
        old = m_hEmitter;
        m_hEmitter = module;
        m_pfnEmit = emit;
    }
    if (old)
        FreeLibrary(old);
    if (emit)
        m_strEmitterPath = path;
}

HRESULT _OrvDiagSink::OnConfigChanged()
{
    std::lock_guard guard(DiagSinkStartLock());
    const DWORD cookie = m_dwGitCookie.load();
    if (!DiagSinkIsRunning(this) || !cookie)
        return 0;
    try {
        platform::ComPtr<IOrvDiagConfig> config;
        check(m_pGit->GetInterfaceFromGlobal(cookie, IID_PPV_ARGS(&config)));
        ReadConfiguration(config);
    } catch (...) {
        /* The next change reads again. */
    }
    return 0;
}

HRESULT _OrvDiagSink::onEvent(DISPID dispid, DISPPARAMS *)
{
    if (dispid != DISPID_ORVDIAG_CONFIGCHANGED)
        return DISP_E_MEMBERNOTFOUND;
    return OnConfigChanged();
}
