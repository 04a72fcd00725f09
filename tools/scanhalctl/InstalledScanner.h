/*
 * InstalledScanner: what a client reads of an installed scanner's device key under the image
 * class key: the subkey, the class of its HAL service (HAL_CLSID) and of the in-process HAL
 * (INPROC_CLSID), as registry text.
 *
 * Thread rule: reentrant.
 */
#pragma once

#include <optional>
#include <string>

namespace scanhalctl {

struct InstalledScanner {
    std::u16string subkey;
    std::u16string halClass;
    std::u16string inprocClass; /* empty when the key names none */
};

/* The device key's subkey ("0003"), or the first that names a HAL class when empty; nothing
 * with the reason in *error. */
std::optional<InstalledScanner> findInstalledScanner(const std::string &subkey, std::string *error);

} // namespace scanhalctl
