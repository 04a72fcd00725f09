/*
 * DOZIRAroRO57.exe: the maker's firmware updater as the settings panel starts it, with the
 * scanner's symbolic name as its one argument, in the folder it lies in.
 *
 * It finds the scanner's device key in the image class by that name and appends what it did
 * to Log/FirmwareUpdater.log of the world. The simulated scanner's firmware is the newest
 * there is, so there is never anything to flash.
 *
 * Exit codes: 0 the firmware is current (done); 2 not exactly one argument; 3 no installed
 * scanner has that symbolic name.
 */
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/base/owner_only.h"
#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"
#include "platform/text/wcs.h"
#include "platform/world/world.h"

#include "interfaces/hal/ZBRImageClassKey.h"

namespace {

constexpr int kDone = 0;
constexpr int kUsage = 2;
constexpr int kNoSuchScanner = 3;

/* Whether a device key of the image class has this SymbolicName (case does not count). */
bool scannerInstalled(const std::u16string &symbolicName)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZBR_IMAGE_CLASS_KEY, 0, KEY_READ, &opened)
        != ERROR_SUCCESS)
        return false;
    const platform::UniqueHkey imageClass(opened);
    WCHAR subkey[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(imageClass.get(), index, subkey, &length, nullptr, nullptr, nullptr,
                          nullptr)
            != ERROR_SUCCESS)
            return false;
        WCHAR value[1024] {};
        DWORD size = sizeof value;
        if (RegGetValueW(imageClass.get(), subkey, u"SymbolicName", RRF_RT_REG_SZ, nullptr, value,
                         &size)
                == ERROR_SUCCESS
            && _wcsicmp(value, symbolicName.c_str()) == 0)
            return true;
    }
}

void log(const std::string &line)
{
    const platform::UniqueFd file = platform::openOwnerOnly(
        platform::world::root() / "Log" / "FirmwareUpdater.log", O_WRONLY | O_CREAT | O_APPEND);
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written
        = file ? ::write(file.get(), text.data(), text.size()) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: DOZIRAroRO57.exe SYMBOLIC-NAME\n");
        return kUsage;
    }
    const std::string name = argv[1];
    if (!scannerInstalled(platform::toUtf16(name))) {
        log(name + ": no such scanner");
        return kNoSuchScanner;
    }
    log(name + ": firmware is current");
    return kDone;
}
