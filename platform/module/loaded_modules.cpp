/*
 * The module list comes from dl_iterate_phdr. Each module's handle is computed as the dynamic
 * linker computes its map start (load bias plus the page-aligned address of the lowest
 * PT_LOAD), so it equals dladdr()'s dli_fbase without calling dladdr() under the iteration
 * lock, which would invert the loader's lock order.
 */
#include "platform/module/loaded_modules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <system_error>
#include <unistd.h>

#include "platform/text/ascii_case.h"
#include "platform/world/search_path.h"

namespace platform::module::detail {

namespace {

int collect(dl_phdr_info *info, size_t, void *data)
{
    auto *modules = static_cast<std::vector<ModuleInfo> *>(data);
    const ElfW(Addr) pageMask = ~static_cast<ElfW(Addr)>(getpagesize() - 1);
    bool found = false;
    ElfW(Addr) lowest = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (!found || segment.p_vaddr < lowest)) {
            lowest = segment.p_vaddr;
            found = true;
        }
    }
    if (found) {
        const bool isExecutable = modules->empty();
        modules->push_back(ModuleInfo {
            reinterpret_cast<HMODULE>(info->dlpi_addr + (lowest & pageMask)),
            isExecutable || !info->dlpi_name ? std::string() : std::string(info->dlpi_name)});
    }
    return 0;
}

} // namespace

std::string executablePath()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::vector<ModuleInfo> loadedModules()
{
    std::vector<ModuleInfo> modules;
    dl_iterate_phdr(collect, &modules);
    return modules;
}

std::string modulePath(const ModuleInfo &module)
{
    if (module.loaderName.empty())
        return executablePath();
    char resolved[PATH_MAX];
    return realpath(module.loaderName.c_str(), resolved) ? std::string(resolved)
                                                         : module.loaderName;
}

std::optional<ModuleInfo> findModule(HMODULE handle)
{
    if (!handle)
        return std::nullopt;
    for (ModuleInfo &module : loadedModules())
        if (module.handle == handle)
            return std::move(module);
    return std::nullopt;
}

HMODULE moduleContaining(const void *address)
{
    Dl_info info {};
    if (!address || !dladdr(address, &info) || !info.dli_fbase)
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE executableModule()
{
    const std::vector<ModuleInfo> modules = loadedModules();
    return modules.empty() ? nullptr : modules.front().handle;
}

HMODULE platformModule()
{
    return moduleContaining(reinterpret_cast<const void *>(&platformModule));
}

bool isSystemLibraryName(std::u16string_view name)
{
    constexpr std::u16string_view kSuffix = u".dll";
    if (name.size() > kSuffix.size()
        && equalsNoCase(name.substr(name.size() - kSuffix.size()), kSuffix))
        name.remove_suffix(kSuffix.size());
    for (std::u16string_view system : {u"kernel32", u"advapi32", u"user32", u"version"})
        if (equalsNoCase(name, system))
            return true;
    return false;
}

std::optional<std::filesystem::path> searchLibraryFile(const std::string &name)
{
    return world::searchExecutableFolderThenPath(name, [](const std::filesystem::path &candidate) {
        std::error_code ec;
        return std::filesystem::is_regular_file(candidate, ec);
    });
}

bool hasFolder(std::u16string_view name)
{
    return name.find_first_of(u"/\\") != std::u16string_view::npos;
}

} // namespace platform::module::detail
