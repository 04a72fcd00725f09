/*
 * The panel's scanner in a world of the test's own: its device key in the image class (the
 * values the HAL's registration and the scanner's arrival write), a scripted HAL, and the
 * maker's folders the panel uses.
 */
#pragma once

#include <QString>
#include <filesystem>
#include <string>

#include "platform/oleaut/comptr.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

#include "foundation/util/MakerFolders.h"

#include "tests/support/ScriptedHAL.h"
#include "tests/support/temp_world.h"

namespace scanpanel::test {

// Written as HAL_CLSID in the device key and returned by clsid() as a QString.
inline constexpr char16_t kHalClsid[] = u"{0D8E4A51-6B3C-4F2E-9A7D-1C5B3E8F2A64}";
inline constexpr char16_t kSymbolicName[] = u"\\\\?\\usb#vid_1f2e&pid_0a31#5&2b7c&0&2#{6bdd1fc6}";
// Written as FIRMWARE_UPDATER; used as it stands.
inline constexpr char16_t kUpdaterName[] = u"DOZIRAroRO57.exe";

class PanelDevice
{
public:
    // Creates or opens the device key with full access, writes five REG_SZ values into it, and
    // attaches a fresh ScriptedHAL.
    PanelDevice()
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr);
        key_.reset(key);
        setValue(u"HAL_CLSID", kHalClsid);
        setValue(u"FriendlyName", u"Orbit #2");
        setValue(u"HAL_MODEL", u"PQMT");
        setValue(u"SymbolicName", kSymbolicName);
        setValue(u"FIRMWARE_UPDATER", kUpdaterName);
        hal_.Attach(new scanstack::test::ScriptedHAL);
        // Called only so that the model's installed folder exists; the returned path is dropped.
        hwProps();
    }

    // The byte count includes the terminating null; for example, "PQMT" is (4 + 1) * 2 = 10 bytes.
    void setValue(const std::u16string &name, const std::u16string &value)
    {
        RegSetValueExW(key_.get(), name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE *>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    }
    void removeValue(const std::u16string &name) { RegDeleteValueW(key_.get(), name.c_str()); }

    scanstack::test::ScriptedHAL &hal() { return *hal_; }
    // The held HAL pointer as IDispatch; the device keeps ownership.
    IDispatch *halInstance() { return hal_; }
    static QString clsid() { return QString::fromStdU16String(kHalClsid); }

    /* <Common Files (x86)>/Pelmora/, created. */
    static std::filesystem::path commonFiles() { return created(GetCommonFilesX86Folder); }
    /* The model's HWProps.ini in its installed folder. */
    static std::filesystem::path hwProps()
    {
        // The model name passed here matches the HAL_MODEL value the constructor writes.
        return created([](std::u16string &path) { return GetProgramFilesX86Folder(u"PQMT", path); })
            / "HWProps.ini";
    }

    const std::filesystem::path &world() const { return world_.path(); }

private:
    // Instance 0003 under the image device class.
    static constexpr char16_t kDeviceKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{"
                                             u"6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003";

    // Calls the folder function to fill path and ignores its return value. It then creates every
    // missing directory, which is a no-op when they already exist, and returns the path converted
    // to UTF-8.
    template<typename Folder> static std::filesystem::path created(Folder folder)
    {
        std::u16string path;
        folder(path);
        std::filesystem::create_directories(platform::toUtf8(path));
        return platform::toUtf8(path);
    }

    // Declared first, so the world is constructed before key_ and hal_ and destroyed after both.
    scanstack::test::TempWorld world_;
    platform::UniqueHkey key_;
    platform::ComPtr<scanstack::test::ScriptedHAL> hal_;
};

} // namespace scanpanel::test
