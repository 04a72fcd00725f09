/*
 * The classes a properties window hands the pages: the in-process HAL's (INPROC_CLSID) and
 * the device's HAL class (HAL_CLSID), both from the scanner's device key below the image
 * class key.
 *
 * Thread-safe.
 */
#pragma once

#include <optional>
#include <string>

namespace propsheethost {

struct DeviceClasses {
    std::u16string subkey;
    std::u16string inprocClsid;
    std::u16string halClsid;
};

/* The named device key's classes, or with no name those of the first key that has both;
 * nullopt when there is none. */
std::optional<DeviceClasses> findDeviceClasses(const std::u16string &subkey);

} // namespace propsheethost
