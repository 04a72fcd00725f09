/*
 * The image class key below HKEY_LOCAL_MACHINE: its subkeys are the scanners' device keys,
 * which the HAL's registration fills and the driver, the settings panel, the calibration tool
 * and the maker's programs read.
 *
 * Thread-safe (constant).
 */
#pragma once

#include "platform/base/wintypes.h"

inline constexpr WCHAR ZBR_IMAGE_CLASS_KEY[]
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
