/*
 * Shared pieces of the driver object tests: registry fixtures for device keys and settings,
 * and a driver object whose protected state a test can reach.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "scanlld/lld/CZBRBaseLLD.h"

namespace lldtest {

// Every device-key fixture is created under this key, and the FindDeviceKey tests clear it between
// cases.
inline constexpr const WCHAR *kClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
// Lowercase throughout; its instance id "5&1a2b&0&1" is what the semaphore tests expect, and an
// uppercase copy serves as the non-matching case.
inline constexpr const WCHAR *kDevicePath
    = u"\\\\?\\usb#vid_1234&pid_5678#5&1a2b&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// Creates or opens the key under HKEY_LOCAL_MACHINE. EXPECT_EQ is used because ASSERT_ needs a
// void function, so a failure is recorded and a null handle returned.
inline platform::UniqueHkey createKey(const std::u16string &path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << "creating " << std::string(path.begin(), path.end());
    return platform::UniqueHkey(key);
}

inline void setString(HKEY key, const WCHAR *name, const std::u16string &value)
{
    // The byte count includes the terminator: "abc" gives (3 + 1) × 2 = 8 bytes.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
}

inline void setDword(HKEY key, const WCHAR *name, DWORD value)
{
    // In a void helper, a failed ASSERT_EQ returns from the helper only, not from the calling
    // test.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                             sizeof(value)),
              ERROR_SUCCESS);
}

/* A subkey of the image class key holding the given string values. */
inline void addDeviceKey(const std::u16string &subkey,
                         std::initializer_list<std::pair<const WCHAR *, std::u16string>> values)
{
    // Each value is written as REG_SZ under the class key's subkey.
    platform::UniqueHkey key = createKey(std::u16string(kClassKey) + u"\\" + subkey);
    for (const auto &[name, value] : values)
        setString(key.get(), name, value);
}

/* The device key of the test scanner, model code PQMT. */
inline void addTestScanner(const std::u16string &friendlyName = u"Damsur Orbit Scanner #2")
{
    // Always writes subkey 0000, so a later call rewrites the same key's SymbolicName,
    // FriendlyName and HAL_MODEL.
    addDeviceKey(
        u"0000",
        {{u"SymbolicName", kDevicePath}, {u"FriendlyName", friendlyName}, {u"HAL_MODEL", u"PQMT"}});
}

/* A driver object with its protected members open to the test. */
class TestLLD : public CZBRBaseLLD
{
public:
    // Defaults to kDevicePath, so the constructor finds the key that addTestScanner writes.
    explicit TestLLD(const std::u16string &path = kDevicePath) : CZBRBaseLLD(path) { }

    using CZBRBaseLLD::m_bstrBackgroundXml;
    using CZBRBaseLLD::m_dwBackgroundSize;
    using CZBRBaseLLD::m_hSemaphore;
    using CZBRBaseLLD::m_hWakeupEvent;
    using CZBRBaseLLD::m_pBackground;
    using CZBRBaseLLD::m_strDriverVersion;
    using CZBRBaseLLD::m_strFirmwareVersion;
    using CZBRBaseLLD::m_strFriendlyName;
    using CZBRBaseLLD::m_strHalModel;
    using CZBRBaseLLD::m_strObjectPrefix;
    using CZBRBaseLLD::m_strSerialNumber;
    using CZBRBaseLLD::m_strSymbolicName;
    using CZBRBaseLLD::m_strTWAINDSVersion;
    using CZBRBaseLLD::m_ulLargeTransfer;
    using CZBRBaseLLD::m_ulMaxSegment;
    using CZBRBaseLLD::m_ulSmallTransfer;
    using CZBRBaseLLD::m_ulStatus;
    using CZBRBaseLLD::m_ulThreadWait;
    using CZBRBaseLLD::m_ulTimeout;
};

// Characters outside ASCII become '?'; the result serves only as a trace label.
inline std::string narrow(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

} // namespace lldtest
