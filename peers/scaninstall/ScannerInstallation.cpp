/*
 * Installing and removing the HAL of one scanner.
 */
#include "peers/scaninstall/ScannerInstallation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/base/owner_only.h"
#include "platform/base/winerror.h"
#include "platform/device/device_list.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/spawn_process.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/shell_folders.h"

namespace scaninstall {

namespace {

namespace fs = std::filesystem;

// Begins every installed copy's file name and names the model's program folder and data source.
constexpr std::u16string_view kModel = u"PQMT";
// One minute for registration or unregistration; after that the run counts as not finished.
constexpr DWORD kRegistrationTimeoutMs = 60000;
// Instance digits run from 0 to 9, as one character in a copy's name.
constexpr unsigned kDigits = 10;

Outcome failure(std::string message)
{
    return Outcome {false, std::move(message), {}};
}

// The instance string must match exactly, case included; an unplugged scanner gives nullopt.
std::optional<platform::device::DeviceEntry> presentDevice(const std::string &instance)
{
    for (const platform::device::DeviceEntry &entry : platform::device::presentDevices()) {
        if (entry.instance == instance)
            return entry;
    }
    return std::nullopt;
}

// Keeps the last component of the driver key path. A path without a backslash is kept whole,
// because rfind's npos plus one is zero.
std::u16string subkeyOf(const platform::device::DeviceEntry &entry)
{
    const std::u16string path = platform::device::driverKeyPath(entry);
    return path.substr(path.rfind(u'\\') + 1);
}

platform::UniqueHkey openDeviceKey(const platform::device::DeviceEntry &entry)
{
    HKEY key = nullptr;
    // Opened for all access because Install writes values into it. On failure the handle is empty,
    // and callers test for that.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, platform::device::driverKeyPath(entry).c_str(), 0,
                      KEY_ALL_ACCESS, &key)
        != ERROR_SUCCESS)
        return platform::UniqueHkey();
    return platform::UniqueHkey(key);
}

std::u16string readString(HKEY key, const WCHAR *name)
{
    // The first call only asks for the size in bytes, terminator included; the second reads into
    // that many WCHARs.
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return u"";
    std::u16string text(size / sizeof(WCHAR), u'\0');
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size)
        != ERROR_SUCCESS)
        return u"";
    // The string is cut at the first zero. For a four-character value the size is 10 bytes, so 5
    // WCHARs are read and trimmed to 4.
    text.resize(std::char_traits<WCHAR>::length(text.c_str()));
    return text;
}

bool writeString(HKEY key, const WCHAR *name, const std::u16string &value)
{
    // The byte count includes the terminating zero, so an empty value writes 2 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)))
        == ERROR_SUCCESS;
}

std::optional<std::u16string> shellFolder(int csidl)
{
    WCHAR folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)
        != S_OK)
        return std::nullopt;
    return std::u16string(folder);
}

std::u16string halName(const std::u16string &subkey, unsigned digit)
{
    // Subkey 0003 and digit 2 give kModel followed by HQ_0003_2.exe. The digit must be below 10 to
    // stay one character.
    return std::u16string(kModel) + u"HQ_" + subkey + u"_" + static_cast<WCHAR>(u'0' + digit)
        + u".exe";
}

/* The digit of a copy named PQMTHQ_<subkey>_<digit>.exe, when the name is one. */
std::optional<unsigned> digitOf(const std::u16string &fileName, const std::u16string &subkey)
{
    const std::u16string prefix = std::u16string(kModel) + u"HQ_" + subkey + u"_";
    // The name must be exactly the prefix, one character and .exe. Both parts compare without
    // case, so a name ending in HQ_0003_7.EXE also matches.
    if (fileName.size() != prefix.size() + 5
        || !platform::equalsNoCase(std::u16string_view(fileName).substr(0, prefix.size()),
                                   std::u16string_view(prefix))
        || !platform::equalsNoCase(std::u16string_view(fileName).substr(prefix.size() + 1),
                                   std::u16string_view(u".exe")))
        return std::nullopt;
    const WCHAR digit = fileName[prefix.size()];
    if (digit < u'0' || digit > u'9')
        return std::nullopt;
    return static_cast<unsigned>(digit - u'0');
}

/* The digits the copies in the folder (PQMTHQ_..._<digit>.exe) carry. */
std::vector<bool> digitsInUse(const fs::path &folder)
{
    const std::string prefix = platform::toUtf8(std::u16string(kModel) + u"HQ_");
    std::vector<bool> used(kDigits, false);
    std::error_code error;
    // A folder that cannot be read, or an error partway through, ends the scan with the digits
    // seen so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = platform::lowerAscii(it->path().filename().string());
        // The subkey is not checked here. Any copy with the model prefix, an underscore, a digit
        // and .exe marks that digit as used, so all device keys share the ten digits in the
        // folder.
        if (name.size() < prefix.size() + 6 || !name.starts_with(platform::lowerAscii(prefix))
            || !name.ends_with(".exe"))
            continue;
        const char digit = name[name.size() - 5];
        if (name[name.size() - 6] == '_' && digit >= '0' && digit <= '9')
            used[static_cast<size_t>(digit - '0')] = true;
    }
    return used;
}

std::optional<unsigned> chooseDigit(const InstallRequest &request, HKEY deviceKey,
                                    const std::u16string &subkey, const fs::path &folder)
{
    // An explicit digit wins; 10 or above fails the install instead of falling back.
    if (request.digit)
        return *request.digit < kDigits ? request.digit : std::nullopt;
    // A reinstall keeps the digit of the copy that HAL_PATH already names, but only when that file
    // name belongs to this subkey. An absent value gives no match.
    const std::u16string named = readString(deviceKey, u"HAL_PATH");
    if (const std::optional<unsigned> digit
        = digitOf(platform::toUtf16(fs::path(platform::toUtf8(named)).filename().string()), subkey))
        return digit;
    // Otherwise the lowest free digit is taken. With copies _0 and _1 in the folder, 2 is chosen;
    // with all ten present, the install fails.
    const std::vector<bool> used = digitsInUse(folder);
    const auto free = std::find(used.begin(), used.end(), false);
    if (free == used.end())
        return std::nullopt;
    return static_cast<unsigned>(free - used.begin());
}

/* Copies beside the target, without the source's permissions for its group and other users,
 * and renames over it. */
bool placeCopy(const fs::path &source, const fs::path &target, std::string &reason)
{
    // The hidden temporary name carries the process id and sits in the target's folder, so the
    // rename stays on one filesystem.
    const fs::path temporary = target.parent_path()
        / ("." + target.filename().string() + "." + std::to_string(getpid()));
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    /* Nothing in the world is open to its group or other users. */
    if (!error && !platform::keepToOwner(temporary))
        error = std::error_code(errno, std::generic_category());
    // The target is replaced only by a finished copy whose permissions were already narrowed.
    if (!error)
        fs::rename(temporary, target, error);
    if (error) {
        reason = error.message();
        // The message is saved before error is reused; a failed removal of the temporary file is
        // not reported.
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

/* Runs the copy with the switch in its folder; its exit code, or nullopt when it could not
 * be started or did not end in time. */
std::optional<DWORD> runWithSwitch(const std::u16string &executable, const std::u16string &sw)
{
    const std::u16string folder
        = platform::toUtf16(fs::path(platform::toUtf8(executable)).parent_path().string());
    PROCESS_INFORMATION info {};
    // The child gets the executable and the switch as its arguments, and the copy's own folder as
    // its working folder.
    if (!platform::kernel::createProcess({executable, sw}, folder.c_str(), info))
        return std::nullopt;
    const platform::UniqueKernelHandle process(info.hProcess);
    const platform::UniqueKernelHandle thread(info.hThread);
    DWORD code = 0;
    // A timeout, a failed wait and an unreadable exit code all give nullopt, the same as a process
    // that never started.
    if (WaitForSingleObject(process.get(), kRegistrationTimeoutMs) != WAIT_OBJECT_0
        || !GetExitCodeProcess(process.get(), &code))
        return std::nullopt;
    return code;
}

std::string describeRun(const std::u16string &executable, const std::u16string &sw,
                        const std::optional<DWORD> &code)
{
    const std::string run = platform::toUtf8(executable) + " " + platform::toUtf8(sw);
    if (!code)
        return run + " could not be run to its end";
    return run + " ended with " + std::to_string(*code);
}

/* folder/name, a link to target, replacing what was there. */
bool placeLink(const fs::path &folder, const std::string &name, const std::u16string &target,
               std::string &reason)
{
    const fs::path link = folder / name;
    std::error_code error;
    platform::makeOwnerOnlyFolders(folder);
    // Removing first lets the link replace an existing file or link. A failed removal, for example
    // when nothing was there, is overwritten by create_symlink's result.
    fs::remove(link, error);
    fs::create_symlink(platform::toUtf8(target), link, error);
    if (error)
        reason = link.string() + ": " + error.message();
    return !error;
}

/* <Common Files of the kind>/Pelmora/name, a link to target. */
bool linkIntoMakersCommonFiles(int csidl, const std::string &name, const std::u16string &target,
                               std::string &reason)
{
    // The csidl chooses which Common Files folder is used; the link goes into the maker's
    // subfolder there.
    const std::optional<std::u16string> commonFiles = shellFolder(csidl);
    if (!commonFiles) {
        reason = "the world has no Common Files folder";
        return false;
    }
    return placeLink(fs::path(platform::toUtf8(*commonFiles)) / "Pelmora", name, target, reason);
}

/* The data source in both TWAIN folders of the model, where the device key's values name it. */
bool linkDataSource(const std::u16string &windows, const std::u16string &dataSource,
                    const std::u16string &target, std::string &reason)
{
    const fs::path relative = platform::toUtf8(dataSource);
    // The same relative path is linked under twain_32 and then twain_64. A failure on the first
    // stops before the second.
    for (const char *twain : {"twain_32", "twain_64"}) {
        const fs::path folder
            = fs::path(platform::toUtf8(windows)) / twain / relative.parent_path();
        if (!placeLink(folder, relative.filename().string(), target, reason))
            return false;
    }
    return true;
}

} // namespace

Outcome Install(const InstallRequest &request)
{
    // Each step returns at its first failure without undoing the earlier ones, so a copy, key
    // values or links can stay behind.
    const std::optional<platform::device::DeviceEntry> device = presentDevice(request.instance);
    if (!device)
        return failure("no scanner " + request.instance + " is plugged in");
    const platform::UniqueHkey deviceKey = openDeviceKey(*device);
    if (!deviceKey)
        return failure("the scanner " + request.instance + " has no device key");
    const std::optional<std::u16string> programFiles = shellFolder(CSIDL_PROGRAM_FILESX86);
    const std::optional<std::u16string> windows = shellFolder(CSIDL_WINDOWS);
    if (!programFiles || !windows)
        return failure("the world has no program-files or Windows folder");

    const std::u16string model(kModel);
    const std::u16string folder = *programFiles + u"/Pelmora/" + model + u"/";
    platform::makeOwnerOnlyFolders(platform::toUtf8(folder));
    const std::u16string subkey = subkeyOf(*device);
    const std::optional<unsigned> digit
        = chooseDigit(request, deviceKey.get(), subkey, platform::toUtf8(folder));
    if (!digit)
        return failure("no instance digit is free");
    // The copy's full path: the model folder plus halName, for example kModel followed by
    // HQ_0003_2.exe.
    const std::u16string installed = folder + halName(subkey, *digit);
    std::string reason;
    if (!placeCopy(platform::toUtf8(request.halExecutable), platform::toUtf8(installed), reason))
        return failure("cannot copy " + platform::toUtf8(request.halExecutable) + ": " + reason);

    // The path relative to each TWAIN folder. The key values get the full paths, and
    // linkDataSource reuses this relative form.
    const std::u16string dataSource = model + u"/" + model + u".ds";
    // The writes stop at the first failure. CombineWith is set to an empty string, and
    // ImagingDeviceID gets the device's instance id.
    const bool written = writeString(deviceKey.get(), u"HAL_PATH", installed)
        && writeString(deviceKey.get(), u"TWAIN_DS_PATH", *windows + u"/twain_32/" + dataSource)
        && writeString(deviceKey.get(), u"TWAIN_64_PATH", *windows + u"/twain_64/" + dataSource)
        && writeString(deviceKey.get(), u"CombineWith", u"")
        && writeString(deviceKey.get(), u"ImagingDeviceID", platform::device::instanceId(*device));
    if (!written)
        return failure("cannot write the device key of " + request.instance);

    // localServer selects /RegServer; otherwise the copy registers with -Service, run from its
    // installed place.
    const std::u16string sw = request.localServer ? u"/RegServer" : u"-Service";
    const std::optional<DWORD> code = runWithSwitch(installed, sw);
    // Only exit code 0 counts as success. nullopt compares unequal to 0, so a timeout or a failed
    // start fails too.
    if (code != DWORD(0))
        return failure("registration failed: " + describeRun(installed, sw, code));
    if (!request.calibrationTool.empty()
        && !linkIntoMakersCommonFiles(CSIDL_PROGRAM_FILES_COMMONX86, "scancal.exe",
                                      request.calibrationTool, reason))
        return failure("cannot place the calibration tool: " + reason);
    /* The updater under the name registration gave the device key, where the panel starts it. */
    const std::u16string updaterName = readString(deviceKey.get(), u"FIRMWARE_UPDATER");
    // Without a requested updater or a FIRMWARE_UPDATER value, this step is skipped rather than
    // failed.
    if (!request.firmwareUpdater.empty() && !updaterName.empty()
        && !linkIntoMakersCommonFiles(CSIDL_PROGRAM_FILES_COMMONX86, platform::toUtf8(updaterName),
                                      request.firmwareUpdater, reason))
        return failure("cannot place the firmware updater: " + reason);
    // Unlike the two links above, this one goes into the shared Common Files folder, not the x86
    // one.
    if (!request.utilities.empty()
        && !linkIntoMakersCommonFiles(CSIDL_PROGRAM_FILES_COMMON, "ZBRUtils.dll", request.utilities,
                                      reason))
        return failure("cannot place the utilities library: " + reason);
    if (!request.twainDataSource.empty()
        && !linkDataSource(*windows, dataSource, request.twainDataSource, reason))
        return failure("cannot place the TWAIN data source: " + reason);
    /* The device key's CONFIG_UI names the panel without a folder: the model's. */
    if (!request.settingsPanel.empty()
        && !placeLink(platform::toUtf8(folder), "scanpanel.dll", request.settingsPanel, reason))
        return failure("cannot place the settings panel: " + reason);
    return Outcome {true, "installed " + platform::toUtf8(installed), installed};
}

Outcome Uninstall(const std::string &instance)
{
    const std::optional<platform::device::DeviceEntry> device = presentDevice(instance);
    if (!device)
        return failure("no scanner " + instance + " is plugged in");
    const platform::UniqueHkey deviceKey = openDeviceKey(*device);
    // A missing device key and a missing HAL_PATH are both reported as nothing installed.
    const std::u16string installed = deviceKey ? readString(deviceKey.get(), u"HAL_PATH") : u"";
    std::error_code error;
    if (installed.empty() || !fs::exists(platform::toUtf8(installed), error))
        return failure("no HAL is installed for " + instance);
    // The copy is removed whatever the unregistration's exit code; the device key's values are
    // left as Install wrote them.
    const std::optional<DWORD> code = runWithSwitch(installed, u"-UnregServer");
    fs::remove(platform::toUtf8(installed), error);
    if (code != DWORD(0))
        return failure("removed the copy, but " + describeRun(installed, u"-UnregServer", code));
    return Outcome {true, "removed " + platform::toUtf8(installed), installed};
}

} // namespace scaninstall
