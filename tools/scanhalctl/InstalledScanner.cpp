/*
 * Looks up an installed device that names a HAL class, by the given subkey or the first one when
 * it is empty, and reports a miss through *error.
 */
#include "InstalledScanner.h"

#include "platform/text/utf.h"

namespace scanhalctl {

std::optional<InstalledScanner> findInstalledScanner(const std::string &subkey, std::string *error)
{
    std::optional<InstalledScanner> scanner
        = devicekeys::findInstalledDevice(platform::toUtf16(subkey), devicekeys::Needs::HALClass);
    if (!scanner)
        *error = subkey.empty() ? "no installed scanner names a HAL class"
                                : "the device key " + subkey + " names no HAL class";
    return scanner;
}

} // namespace scanhalctl
