/*
 * The device installer's work: installing the HAL for a plugged-in scanner and removing it.
 *
 * Installing copies the HAL executable into the model's folder (the maker's folder in the
 * 32-bit program-files folder, then "PQMT") as PQMTHQ_<subkey>_<digit>.exe, writes the
 * installation values of the scanner's device key (HAL_PATH, TWAIN_DS_PATH, TWAIN_64_PATH,
 * CombineWith, ImagingDeviceID; SymbolicName, FriendlyName, DeviceInstanceID, Vendor and
 * HAL_MODEL are the plugging's), and registers the copy by running it with "-Service", or
 * "/RegServer" for a local server. It also puts the calibration tool where the settings panel
 * starts it: a symbolic link named scancal.exe in the maker's folder of the 32-bit Common Files
 * folder; and the settings panel where the tool loads it (CONFIG_UI names it without a
 * folder): a link named scanpanel.dll in the model's folder. The maker's other components
 * come as links too: the firmware updater in the maker's 32-bit Common Files folder under the
 * name registration wrote to FIRMWARE_UPDATER, the utilities library ZBRUtils.dll in the
 * maker's Common Files folder, and the TWAIN data source where TWAIN_DS_PATH and
 * TWAIN_64_PATH name it. Removing runs the copy with "-UnregServer" and deletes it; the tool,
 * the panel and the maker's components stay, as other scanners of the maker use them.
 *
 * Decisions:
 * - The digit is the one given; else the one of the copy the key already names for this
 *   subkey (a reinstall replaces it); else the lowest digit no copy in the folder carries.
 * - The copy is written beside its name and renamed into place, so a copy that is running
 *   keeps its file and the new one takes the name.
 * - The TWAIN values name the data source PQMT.ds in the TWAIN folders of the model, where
 *   the maker's installer puts it; CombineWith is empty; ImagingDeviceID is the device's
 *   instance id.
 * - Registration runs the copy with an argument vector in the model's folder and waits for
 *   it at most 60 s; an exit code other than 0 is a failure.
 *
 * Thread-safe; each call blocks until the copy it runs has ended.
 */
#pragma once

#include <optional>
#include <string>

namespace scaninstall {

struct InstallRequest {
    std::string instance; /* the present device, e.g. "SIM&1" */
    std::u16string halExecutable; /* the file to install */
    std::optional<unsigned> digit; /* 0 to 9 */
    bool localServer = false;
    std::u16string calibrationTool; /* the program the link names; empty: no link */
    std::u16string settingsPanel; /* the library the model folder's link names; empty: none */
    std::u16string firmwareUpdater; /* the maker's components the links name; empty: none */
    std::u16string utilities;
    std::u16string twainDataSource;
};

/* What was done, or the reason it could not be. */
struct Outcome {
    bool ok = false;
    std::string message;
    std::u16string installedPath;
};

Outcome Install(const InstallRequest &request);
Outcome Uninstall(const std::string &instance);

} // namespace scaninstall
