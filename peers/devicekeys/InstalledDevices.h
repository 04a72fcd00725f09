/*
 * The scanners installed, as the plugging and the device installer leave them: the device
 * keys below the image class key that name a HAL class (HAL_CLSID), with the class of the
 * in-process HAL (INPROC_CLSID) when they name one. The hosts and clients that stand in for
 * the programs around the driver find their scanner here.
 *
 * Thread rule: reentrant.
 */
#pragma once

#include <optional>
#include <string>

#include "interfaces/hal/ZBRImageClassKey.h"

namespace devicekeys {

struct InstalledDevice {
    std::u16string subkey; /* "0003" */
    std::u16string halClass;
    std::u16string inprocClass; /* empty when the key names none */

    /* The device key's path under HKEY_LOCAL_MACHINE. */
    std::u16string keyPath() const { return std::u16string(ZBR_IMAGE_CLASS_KEY) + u"\\" + subkey; }
};

enum class Needs { HALClass, BothClasses };

/* The named device key, or with no name the first key that names what is needed; nullopt
 * when that key, or any such key, is missing or names less. */
std::optional<InstalledDevice> findInstalledDevice(const std::u16string &subkey, Needs needs);

} // namespace devicekeys
