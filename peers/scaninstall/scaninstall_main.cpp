/*
 * scaninstall: the device installer of a simulated scanner.
 *
 *   scaninstall install [--scanner NAME] [--hal PATH] [--digit D] [--local-server]
 *   scaninstall uninstall [--scanner NAME]
 *
 * NAME is the simulator's name (default "1", the device instance SIM&NAME); PATH the HAL
 * executable to install (default: scanhal in this program's folder). The calibration tool
 * scancal.exe of this program's folder, when it was built, is linked where the settings panel
 * starts it, and the settings panel scanpanel.dll into the model's folder, where the
 * calibration tool loads it; so are the stand-ins of the maker's firmware updater, utilities
 * library and TWAIN data source, where the panel, the HAL and the driver find them. It prints
 * what it did and exits 0, or prints the reason on stderr and exits 1 (2 for a usage error).
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/module/library.h"
#include "platform/text/utf.h"

#include "peers/scaninstall/ScannerInstallation.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: scaninstall install [--scanner NAME] [--hal PATH] [--digit D] "
                 "[--local-server]\n"
                 "       scaninstall uninstall [--scanner NAME]\n");
    return 2;
}

/* The file of that name in this program's folder; the plain name when the folder is unknown. */
std::filesystem::path besideThisProgram(const char *name)
{
    WCHAR path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    if (length == 0 || length >= 4096)
        return name;
    const std::filesystem::path self = platform::toUtf8(std::u16string(path, length));
    return self.parent_path() / name;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string_view command = argv[1];
    std::string name = "1";
    scaninstall::InstallRequest request;
    request.halExecutable = platform::toUtf16(besideThisProgram("scanhal").string());
    if (const std::filesystem::path tool = besideThisProgram("scancal.exe");
        std::filesystem::exists(tool))
        request.calibrationTool = platform::toUtf16(tool.string());
    const std::pair<const char *, std::u16string *> besides[] = {
        {"scanpanel.dll", &request.settingsPanel},
        {"DOZIRAroRO57.exe", &request.firmwareUpdater},
        {"ZBRUtils.dll", &request.utilities},
        {"PQMT.ds", &request.twainDataSource},
    };
    for (const auto &[file, path] : besides)
        if (const std::filesystem::path beside = besideThisProgram(file);
            std::filesystem::exists(beside))
            *path = platform::toUtf16(beside.string());
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--scanner" && hasValue) {
            name = argv[++i];
        } else if (arg == "--hal" && hasValue && command == "install") {
            request.halExecutable = platform::toUtf16(argv[++i]);
        } else if (arg == "--digit" && hasValue && command == "install") {
            const std::string_view digit = argv[++i];
            if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9')
                return usage();
            request.digit = static_cast<unsigned>(digit[0] - '0');
        } else if (arg == "--local-server" && command == "install") {
            request.localServer = true;
        } else {
            return usage();
        }
    }
    request.instance = "SIM&" + name;
    scaninstall::Outcome outcome;
    if (command == "install")
        outcome = scaninstall::Install(request);
    else if (command == "uninstall")
        outcome = scaninstall::Uninstall(request.instance);
    else
        return usage();
    std::fprintf(outcome.ok ? stdout : stderr, "scaninstall: %s\n", outcome.message.c_str());
    return outcome.ok ? 0 : 1;
}
