/*
 * InstalledScanner: the installed scanner a client talks to, found by its device key's
 * subkey or as the first that names a HAL class.
 *
 * Thread rule: reentrant.
 */
#pragma once

#include <optional>
#include <string>

#include "peers/devicekeys/InstalledDevices.h"

namespace scanhalctl {

using InstalledScanner = devicekeys::InstalledDevice;

/* The device key's subkey ("0003"), or the first that names a HAL class when empty; nothing
 * with the reason in *error. */
std::optional<InstalledScanner> findInstalledScanner(const std::string &subkey, std::string *error);

} // namespace scanhalctl
