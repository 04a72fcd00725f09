/*
 * regsvr32: registers or unregisters an in-process server of the world that SCANSTACK_ROOT
 * names, by calling the library's own registration exports, as the Windows tool does.
 *
 *   regsvr32 [/u] [/s] [/i[:TEXT]] [/n] LIBRARY
 *
 * /u calls DllUnregisterServer, else DllRegisterServer; /i also calls DllInstall with TRUE
 * (FALSE with /u) and TEXT; /n (only with /i) skips the server call. Options may start with '/'
 * or '-' and are matched without case; a word with a '/' after its first character is the
 * library's path.
 *
 * Decisions: one line on stdout says what succeeded (none with /s); a failure is one line on
 * stderr. Exit codes: 0 success, 1 usage, 3 the library does not load, 4 an export is
 * missing, 5 an export failed.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/module/library.h"
#include "platform/text/utf.h"

namespace {

struct Options {
    bool unregister = false;
    bool silent = false;
    bool install = false;
    bool noServerCall = false;
    std::u16string installText;
    std::string library;
};

int usage()
{
    std::fprintf(stderr, "usage: regsvr32 [/u] [/s] [/i[:TEXT]] [/n] LIBRARY\n");
    return 1;
}

std::string lowered(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        /* A path of this system starts with '/' too: an option has no '/' after its mark. */
        const bool option = arg.size() >= 2
            && (arg[0] == '-' || (arg[0] == '/' && arg.find('/', 1) == std::string::npos));
        if (!option) {
            if (!options.library.empty())
                return false;
            options.library = arg;
            continue;
        }
        const std::string word = lowered(arg.substr(1));
        if (word == "u") {
            options.unregister = true;
        } else if (word == "s") {
            options.silent = true;
        } else if (word == "n") {
            options.noServerCall = true;
        } else if (word == "i" || word.rfind("i:", 0) == 0) {
            options.install = true;
            options.installText = platform::toUtf16(arg.size() > 3 ? arg.substr(3) : "");
        } else {
            return false;
        }
    }
    return !options.library.empty() && (!options.noServerCall || options.install);
}

/* Calls one export (the call made by call); 0, or the exit code of its failure (reported). */
template<typename Proc, typename Call>
int callExport(HMODULE module, const char *name, const Options &options, Call call)
{
    auto proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
    if (!proc) {
        std::fprintf(stderr, "regsvr32: %s was not found in %s\n", name, options.library.c_str());
        return 4;
    }
    const HRESULT hr = call(proc);
    if (FAILED(hr)) {
        std::fprintf(stderr, "regsvr32: %s in %s failed (0x%08X)\n", name, options.library.c_str(),
                     static_cast<unsigned>(hr));
        return 5;
    }
    if (!options.silent)
        std::printf("%s in %s succeeded.\n", name, options.library.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return usage();
    HMODULE module = LoadLibraryW(platform::toUtf16(options.library).c_str());
    if (!module) {
        std::fprintf(stderr, "regsvr32: can't load %s (error %lu)\n", options.library.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 3;
    }
    int status = 0;
    if (!options.noServerCall) {
        status = callExport<HRESULT (*)()>(
            module, options.unregister ? "DllUnregisterServer" : "DllRegisterServer", options,
            [](auto proc) { return proc(); });
    }
    if (status == 0 && options.install) {
        status = callExport<HRESULT (*)(BOOL, LPCWSTR)>(
            module, "DllInstall", options, [&options](auto proc) {
                return proc(options.unregister ? FALSE : TRUE, options.installText.c_str());
            });
    }
    FreeLibrary(module);
    return status;
}
