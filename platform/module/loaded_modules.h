/*
 * What the dynamic linker has mapped into this process, seen as Windows modules. Internal to
 * libplatform.
 *
 * An HMODULE is the address where the module's file is mapped (the first page of its lowest
 * segment, which holds the ELF header), as a Windows module handle is its image base. It is
 * what dladdr() answers as dli_fbase, so a module finds its own handle from the address of
 * anything inside it.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::module::detail {

struct ModuleInfo {
    HMODULE handle;
    std::string loaderName; /* the name the dynamic linker knows it by; empty for the executable */
};

/* Every mapped module, the executable first. */
std::vector<ModuleInfo> loadedModules();

/* The real path of the module's file. */
std::string modulePath(const ModuleInfo &module);

/* The module mapped at handle, if any (NULL is none). */
std::optional<ModuleInfo> findModule(HMODULE handle);

/* The module holding address, or NULL. */
HMODULE moduleContaining(const void *address);

HMODULE executableModule();
std::string executablePath();

/* libplatform itself, which answers for the Windows system libraries. */
HMODULE platformModule();

/* True for the names of the Windows libraries whose functions libplatform provides
 * ("kernel32", "advapi32", "user32", "version"; with or without ".dll", any case). */
bool isSystemLibraryName(std::u16string_view name);

/* A plain file name looked up in the executable's folder, then in each folder of PATH. */
std::optional<std::filesystem::path> searchLibraryFile(const std::string &name);

/* True when the name holds a folder part ('/' or '\'). */
bool hasFolder(std::u16string_view name);

} // namespace platform::module::detail
