/*
 * The loader API over dlopen. The dynamic linker keeps the reference counts; this file only
 * remembers which dlopen handle stands behind each reference it took, so that FreeLibrary
 * can give exactly those back. dlopen and dlclose run outside the lock, because library
 * constructors and destructors may come back into this API.
 */
#include "platform/module/library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/unique_handle.h"
#include "platform/base/winerror.h"
#include "platform/module/elf_file.h"
#include "platform/module/loaded_modules.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Module, "Platform.Module")

using namespace platform::module::detail;

namespace {

struct Reference {
    void *dl;
    unsigned count;
};

std::mutex g_referencesLock;
std::map<HMODULE, Reference> g_references;

void addReference(HMODULE handle, void *dl)
{
    std::lock_guard lock(g_referencesLock);
    Reference &reference = g_references.try_emplace(handle, Reference {dl, 0}).first->second;
    ++reference.count;
}

HMODULE handleOf(void *dl)
{
    link_map *map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return nullptr;
    return moduleContaining(map->l_ld);
}

/* A loader failure on a file that exists: not ours to load, or refused for another reason. */
DWORD classifyFailure(const std::string &file)
{
    platform::UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd && elfKind(fd.get()) != ElfKind::Native)
        return ERROR_BAD_EXE_FORMAT;
    return ERROR_MOD_NOT_FOUND;
}

/* One dlopen; isFile tells that file names a file (not a name for the system's search). */
HMODULE load(const std::string &file, bool isFile)
{
    void *dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char *why = dlerror();
        PLOG(Module, Warn) << "cannot load " << file << ": " << (why ? why : "unknown");
        SetLastError(isFile ? classifyFailure(file) : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const HMODULE handle = handleOf(dl);
    if (!handle) {
        dlclose(dl);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    addReference(handle, dl);
    return handle;
}

std::string fileNameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

HMODULE findByName(std::u16string_view name)
{
    if (isSystemLibraryName(name))
        return platformModule();
    const bool withFolder = hasFolder(name);
    std::error_code ec;
    const std::string wanted = withFolder
        ? std::filesystem::weakly_canonical(platform::world::fromWindowsPath(name), ec).string()
        : platform::toUtf8(name);
    for (const ModuleInfo &module : loadedModules()) {
        const std::string path = modulePath(module);
        if (withFolder) {
            if (path == wanted)
                return module.handle;
        } else if (platform::equalsNoCase<char>(fileNameOf(path), wanted)
                   || platform::equalsNoCase<char>(fileNameOf(module.loaderName), wanted)) {
            return module.handle;
        }
    }
    return nullptr;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName)
{
    return LoadLibraryExW(lpLibFileName, nullptr, 0);
}

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    if (!lpLibFileName || !*lpLibFileName || hFile || (dwFlags & ~LOAD_WITH_ALTERED_SEARCH_PATH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string_view name(lpLibFileName);
    if (isSystemLibraryName(name))
        return platformModule();
    if (hasFolder(name))
        return load(platform::world::fromWindowsPath(name).string(), true);
    const std::string plain = platform::toUtf8(name);
    if (const std::optional<std::filesystem::path> found = searchLibraryFile(plain))
        return load(found->string(), true);
    return load(plain, false);
}

BOOL FreeLibrary(HMODULE hLibModule)
{
    void *dl = nullptr;
    {
        std::lock_guard lock(g_referencesLock);
        const auto found = g_references.find(hLibModule);
        if (found != g_references.end()) {
            dl = found->second.dl;
            if (--found->second.count == 0)
                g_references.erase(found);
        }
    }
    if (dl) {
        dlclose(dl);
        return TRUE;
    }
    if (findModule(hLibModule))
        return TRUE;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    if (!lpProcName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (reinterpret_cast<UINT_PTR>(lpProcName) <= 0xFFFF) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    const std::optional<ModuleInfo> module = findModule(hModule);
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    /* A handle of our own for the lookup, so the module cannot go while dlsym runs. */
    void *dl = module->loaderName.empty()
        ? dlopen(nullptr, RTLD_NOW)
        : dlopen(module->loaderName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    void *symbol = dl ? dlsym(dl, lpProcName) : nullptr;
    if (dl)
        dlclose(dl);
    if (!symbol || moduleContaining(symbol) != hModule) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (!lpModuleName)
        return executableModule();
    const HMODULE handle = findByName(lpModuleName);
    if (!handle)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return handle;
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE *phModule)
{
    constexpr DWORD kSupported
        = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!phModule || (dwFlags & ~kSupported)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    const HMODULE handle = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
        ? moduleContaining(lpModuleName)
        : GetModuleHandleW(lpModuleName);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        const std::optional<ModuleInfo> module = findModule(handle);
        if (module && !module->loaderName.empty())
            if (void *dl = dlopen(module->loaderName.c_str(), RTLD_NOW | RTLD_NOLOAD))
                addReference(handle, dl);
    }
    *phModule = handle;
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    if (!lpFilename && nSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path;
    if (!hModule) {
        path = executablePath();
    } else if (const std::optional<ModuleInfo> module = findModule(hModule)) {
        path = modulePath(*module);
    } else {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::u16string text = platform::toUtf16(path);
    if (text.size() < nSize) {
        text.copy(lpFilename, text.size());
        lpFilename[text.size()] = u'\0';
        return static_cast<DWORD>(text.size());
    }
    if (nSize > 0) {
        text.copy(lpFilename, nSize - 1);
        lpFilename[nSize - 1] = u'\0';
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

BOOL DisableThreadLibraryCalls(HMODULE hLibModule)
{
    if (findModule(hLibModule))
        return TRUE;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
}
