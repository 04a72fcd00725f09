/*
 * Device keys under the image class key of the test's world, as the HAL's installation
 * leaves them, for the calibration tool to find.
 */
#pragma once

#include <map>
#include <string>

namespace scancal_test {

/* The values of the standard device key 0000: the simulated scanner's symbolic name, the
 * class ids of the scripted HAL, the test plug-in's full path as CONFIG_UI. */
std::map<std::u16string, std::u16string> StandardDeviceValues();

/* Writes the REG_SZ values into the subkey of the image class key (created when missing). */
void WriteDeviceKey(const std::u16string &subkey,
                    const std::map<std::u16string, std::u16string> &values);

/* The symbolic name and class ids StandardDeviceValues names. */
inline const std::u16string kSymbolicName
    = u"\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&cal#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
inline const std::u16string kInprocClsid = u"{3F2A1C55-7E0B-4C8D-9A61-2B5D4E8F1C07}";
inline const std::u16string kHalClsid = u"{A1B2C3D4-0000-4000-8000-00000000CA1B}";

/* The test plug-in's file in the bin folder. */
std::u16string TestPanelPath();

} // namespace scancal_test
