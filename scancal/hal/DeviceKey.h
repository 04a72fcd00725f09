/*
 * What the calibration tool reads of its scanner's device key under the image class key, and
 * the names it derives from it.
 *
 * Decisions:
 * - Subkeys are tried in the registry's enumeration order; the first whose SymbolicName equals
 *   the name exactly (letter case included) is the device key.
 * - '/' and '\' both mark a CONFIG_UI that is a path of its own.
 *
 * Thread-safe.
 */
#pragma once

#include <optional>
#include <string>

namespace scancal {

struct DeviceKeyValues {
    std::u16string halClsid;
    std::u16string inprocClsid;
    std::u16string halModel;
    std::u16string friendlyName;
    std::u16string vendor;
    std::u16string configUi;
};

/* The values of the scanner's device key, read in their order until one cannot be read (it
 * and those after it stay empty); nullopt when no device key names the scanner. */
std::optional<DeviceKeyValues> FindDeviceKey(const std::u16string &symbolicName);

/* The model part of a friendly name ("Orbit #2" gives "Orbit"): the text before the character
 * that precedes the first '#' when that '#' is at index 2 or later; else the whole name. */
std::u16string ShortDeviceName(const std::u16string &friendlyName);

/* CONFIG_UI as the plug-in's full path: unchanged when it holds a folder, else the file in
 * the model's folder (empty when that folder can't be had). */
std::u16string PluginPath(const std::u16string &configUi, const std::u16string &halModel);

} // namespace scancal
