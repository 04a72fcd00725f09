/*
 * propsheethost: plays the scanner's properties window. It builds a sheet, loads the panel
 * library, asks for its pages and their names, creates each page with the scanner's
 * in-process HAL class and HAL class, optionally applies them, saves a picture of each and
 * destroys them again, printing what it saw.
 *
 *   propsheethost [--library PATH] [--device SUBKEY] [--apply] [--screenshots DIR]
 *
 * Exit: 0 when every page was created, 1 when one was not, 2 on a usage or set-up error.
 * The sheet's windows are models, so the pages' widgets are drawn on Qt's offscreen platform
 * unless QT_QPA_PLATFORM names another.
 */
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/com/objbase.h"
#include "platform/module/library.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "peers/devicekeys/InstalledDevices.h"
#include "peers/propsheethost/PageScreenshots.h"
#include "peers/propsheethost/PropertySheet.h"

namespace {

using GetHWPPCountFn = int (*)();
using GetHWPPNameFn = int (*)(int, BSTR *);
using CreateHWPropPageFn
    = int (*)(int, HINSTANCE, HWND, void *, const WCHAR *, const WCHAR *, void (*)(void *, int));
using DestroyHWPropPageFn = void (*)(int);
using ApplyChangesFn = int (*)(int);

struct Options {
    std::string library;
    std::u16string device;
    bool apply = false;
    std::optional<std::filesystem::path> screenshots;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: propsheethost [--library PATH] [--device SUBKEY] [--apply] "
                 "[--screenshots DIR]\n");
    return 2;
}

std::optional<Options> parse(int argc, char **argv)
{
    Options options;
    std::error_code error;
    options.library
        = (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "scanpanel.dll")
              .string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--apply")
            options.apply = true;
        else if (arg == "--library" && hasValue)
            options.library = argv[++i];
        else if (arg == "--device" && hasValue)
            options.device = platform::toUtf16(argv[++i]);
        else if (arg == "--screenshots" && hasValue)
            options.screenshots = argv[++i];
        else
            return std::nullopt;
    }
    return options;
}

template<typename Fn> Fn bind(void *library, const char *name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}

void onPageChanged(void *, int changed)
{
    std::printf("page changed %d\n", changed);
}

std::string nameOf(GetHWPPNameFn getName, int index)
{
    BSTR name = nullptr;
    if (!getName(index, &name))
        return "(none)";
    const std::string text = platform::toUtf8(std::u16string_view(name, SysStringLen(name)));
    SysFreeString(name);
    return text;
}

void printSheet(HWND sheet)
{
    WCHAR title[256] {};
    GetWindowTextW(sheet, title, 256);
    RECT rect {};
    GetWindowRect(sheet, &rect);
    std::printf("sheet \"%s\" %dx%d\n", platform::toUtf8(title).c_str(), rect.right - rect.left,
                rect.bottom - rect.top);
}

int run(const Options &options, void *library)
{
    const auto getCount = bind<GetHWPPCountFn>(library, "GetHWPPCount");
    const auto getName = bind<GetHWPPNameFn>(library, "GetHWPPName");
    const auto create = bind<CreateHWPropPageFn>(library, "CreateHWPropPage");
    const auto destroy = bind<DestroyHWPropPageFn>(library, "DestroyHWPropPage");
    const auto apply = bind<ApplyChangesFn>(library, "ApplyChanges");
    if (!getCount || !getName || !create || !destroy || !apply) {
        std::fprintf(stderr, "propsheethost: %s lacks the page exports\n", options.library.c_str());
        return 2;
    }
    const std::optional<devicekeys::InstalledDevice> device
        = devicekeys::findInstalledDevice(options.device, devicekeys::Needs::BothClasses);
    if (!device) {
        std::fprintf(stderr, "propsheethost: no device key with INPROC_CLSID and HAL_CLSID\n");
        return 2;
    }
    std::printf("device %s\n", platform::toUtf8(device->subkey).c_str());

    const int count = getCount();
    std::printf("pages %d\n", count);
    propsheethost::PropertySheet sheet(count);
    const auto instance = reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = nameOf(getName, i);
        const int created = create(i, instance, sheet.page(i), nullptr, device->inprocClass.c_str(),
                                   device->halClass.c_str(), onPageChanged);
        std::printf("page %d \"%s\" created %d\n", i, name.c_str(), created);
        failed += created ? 0 : 1;
    }
    printSheet(sheet.sheet());
    for (int i = 0; i < count && options.apply; ++i)
        std::printf("apply %d %d\n", i, apply(i));
    for (int i = 0; i < count && options.screenshots; ++i) {
        std::filesystem::create_directories(*options.screenshots);
        const auto file = *options.screenshots / ("page" + std::to_string(i) + ".png");
        const bool saved = propsheethost::savePageScreenshot(sheet.page(i), file.string());
        std::printf("screenshot %d %s\n", i, saved ? file.string().c_str() : "(none)");
    }
    for (int i = 0; i < count; ++i)
        destroy(i);
    std::printf("destroyed\n");
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options)
        return usage();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    void *library = dlopen(options->library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "propsheethost: %s\n", dlerror());
        CoUninitialize();
        return 2;
    }
    const int status = run(*options, library);
    std::fflush(stdout);
    /* The library stays loaded until the process ends: unloaded, the Qt objects its statics
     * still hold would be lost. */
    CoUninitialize();
    return status;
}
