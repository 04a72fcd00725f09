/*
 * What the device keys of the image class and the model key say about installed files and
 * arriving devices.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

/* Whether a device key of the image class names a file. */
enum class Reference {
    Named, /* some device key holds the value (REG_SZ or REG_EXPAND_SZ) naming the file */
    NotNamed, /* every device key was read, and none names it */
    Unknown, /* the class key, one of its device keys or the value could not be read */
};

/* The value names the full path when both have one comparable form (ComparablePath). */
Reference FindReference(const std::u16string &strValueName, const std::u16string &strFullPath);

/* The model code of the executable: its upper-cased file name up to the first ".EXE",
 * without the last nine characters (PQMTHQ_0003_7.exe gives PQMT); empty when the name is
 * not longer than that. */
std::u16string ModelCodeOf(const std::u16string &strModulePath);

/* True when the model key's ImagingDeviceID (HKLM\Software\Pelmora\<model code>) is in the
 * device name with every '#' made '\', with regard to case. */
bool IsOwnRootDevice(const std::u16string &strDeviceName, const std::u16string &strModulePath);
