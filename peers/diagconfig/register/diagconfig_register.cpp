/*
 * diagconfig-register: registers the diagnostics configuration server in the world
 * (SCANSTACK_ROOT), as regsvr32 would: loads the library and calls its DllRegisterServer, or
 * with -u its DllUnregisterServer.
 *
 *     diagconfig-register [-u] [library]
 *
 * The library defaults to OrvDiagConfig.dll beside this program. Exit status 0 on success.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/module/library.h"
#include "platform/text/utf.h"

int main(int argc, char **argv)
{
    bool unregister = false;
    std::string library = "OrvDiagConfig.dll";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else
            library = argv[i];
    }
    HMODULE module = LoadLibraryW(platform::toUtf16(library).c_str());
    if (!module) {
        std::fprintf(stderr, "diagconfig-register: cannot load %s (error %u)\n", library.c_str(),
                     GetLastError());
        return 1;
    }
    const char *entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
    const HRESULT hr = call ? call() : E_NOTIMPL;
    FreeLibrary(module);
    if (FAILED(hr)) {
        std::fprintf(stderr, "diagconfig-register: %s of %s failed: 0x%08X\n", entry,
                     library.c_str(), static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
