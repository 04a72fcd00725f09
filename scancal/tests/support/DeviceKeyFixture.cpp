/*
 * Writes device values into the registry under HKLM's image class key in the test world.
 * WriteDeviceKey stores every entry of a map as REG_SZ under a chosen subkey, StandardDeviceValues
 * supplies the set for subkey 0000, and TestPanelPath gives the bin-folder path that set uses as
 * CONFIG_UI.
 */
#include "scancal/tests/support/DeviceKeyFixture.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "tests/support/temp_world.h"

namespace scancal_test {

std::map<std::u16string, std::u16string> StandardDeviceValues()
{
    return {
        {u"SymbolicName", kSymbolicName}, {u"HAL_CLSID", kHalClsid},
        {u"INPROC_CLSID", kInprocClsid},  {u"HAL_MODEL", u"PQMT"},
        {u"FriendlyName", u"Orbit #2"},   {u"Vendor", u"Damsur"},
        {u"CONFIG_UI", TestPanelPath()},
    };
}

void WriteDeviceKey(const std::u16string &subkey,
                    const std::map<std::u16string, std::u16string> &values)
{
    const std::u16string path
        = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\"
        + subkey;
    HKEY created = nullptr;
    // RegCreateKeyExW opens the subkey when it already exists and creates it otherwise, so calling
    // this again adds to or replaces values instead of failing.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &created, nullptr),
              ERROR_SUCCESS);
    // UniqueHkey closes the key on every way out, including the early return from a failed ASSERT
    // in the loop.
    const platform::UniqueHkey key(created);
    // The byte count includes the terminating null, so "PQMT" is stored as (4 + 1) * 2 = 10 bytes.
    // The first value that fails ends the loop, and the values already written stay in place.
    for (const auto &[name, value] : values)
        ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE *>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
}

std::u16string TestPanelPath()
{
    return (scanstack::test::binDir() / "scancal_testpanel.dll").u16string();
}

} // namespace scancal_test
