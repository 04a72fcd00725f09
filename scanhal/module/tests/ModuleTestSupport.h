/*
 * The fixture of the module's tests: a world with the instance's device key, a module made
 * from the installed executable's path that records the events it hands on, and COM objects
 * over scanner objects whose client process and buttons flag a test can set and read.
 */
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/ascii_case.h"

#include "scanhal/module/CZBRHALPQMTServiceModule.h"
#include "scanhal/module/CZBRHALScannerClassT.h"
#include "tests/support/temp_world.h"

namespace hal_module_test {

inline const std::u16string kSymbolicName
    = u"\\\\?\\usb#vid_3f1a&pid_0c42#5&1a2b3c&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
inline const std::u16string kDeviceInstanceId = u"USB\\VID_3F1A&PID_0C42\\5&1A2B3C&0&2";
/* The present-device entry of the instance's scanner (device key 0003), on no USB bus. */
inline platform::device::DeviceEntry ScannerEntry()
{
    platform::device::DeviceEntry entry;
    entry.vid = 0x3f1a;
    entry.pid = 0x0c42;
    entry.instance = "5&1a2b3c&0&2";
    entry.driverIndex = 3;
    entry.endpoint = "absent";
    return entry;
}

inline std::u16string UpperSymbolicName()
{
    std::u16string upper = kSymbolicName;
    for (char16_t &c : upper)
        c = platform::asciiUpper(c);
    return upper;
}

inline const std::u16string kExePath = u"/w/Program Files (x86)/Pelmora/PQMT/PQMTHQ_0003_7.exe";

/* A scanner object without a driver whose client and buttons flag the test sees. */
class ObservedScanner : public CZBRHALScanner
{
public:
    ObservedScanner(IHALScannerParent *pParent, const std::u16string &strSymbolicName,
                    const std::u16string &, const std::u16string &strFirmwareUpdater,
                    bool bServiceOwned)
        : CZBRHALScanner(pParent, strSymbolicName, u"absent-driver.dll", strFirmwareUpdater,
                         bServiceOwned)
    {
    }
    ~ObservedScanner() override { destroyedOn = GetCurrentThreadId(); }

    void setPid(LONG lPID) { m_lPID = lPID; }
    bool buttonsEnabled() const { return m_bButtonsEnabled; }

    /* Written by the thread that destroys the scanner, read by the test's. */
    static inline std::atomic<DWORD> destroyedOn = 0;
};

using ObservedHAL = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_7, ObservedScanner>;

struct ForwardedEvent {
    DWORD eventType;
    std::u16string name;
    CLSID clsid;
};

class TestModule : public CZBRHALPQMTServiceModule
{
public:
    void NotifyAllLLDs(DWORD dwEventType) override
    {
        notified.push_back(dwEventType);
        if (passNotifications)
            CZBRHALPQMTServiceModule::NotifyAllLLDs(dwEventType);
    }
    void ForwardDeviceEvent(DWORD dwEventType, const std::u16string &strDeviceName,
                            REFCLSID clsid) override
    {
        forwarded.push_back({dwEventType, strDeviceName, clsid});
    }

    void setServiceScanner(CZBRHALScanner *pScanner) { m_pServiceScanner = pScanner; }
    CZBRHALScanner *createServiceScanner() { return CreateServiceScanner(); }
    ObservedScanner *client(size_t index)
    {
        auto it = m_lstClients.begin();
        std::advance(it, index);
        return static_cast<ObservedScanner *>(it->get());
    }
    HANDLE stopEvent() const { return m_hStopLoopEvent.get(); }
    DWORD loopThread() const { return m_dwLoopThreadId; }
    HANDLE onlineEvent() const { return m_hOnlineEvent.get(); }

    std::vector<DWORD> notified;
    bool passNotifications = false;
    std::vector<ForwardedEvent> forwarded;
};

class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HKEY key = nullptr;
        const std::u16string path = std::u16string(kImageClassKeyPath) + u"0003";
        ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
        platform::UniqueHkey owned(key);
        setString(key, u"SymbolicName", kSymbolicName);
        setString(key, u"DeviceInstanceID", kDeviceInstanceId);
        setString(key, u"FriendlyName", u"Damsur Orbit Scanner");
        ASSERT_EQ(module_.InitFromModulePath(kExePath), 0);
    }

    /* A value of the instance's device key, changed after the module read the key. */
    static void setDeviceKeyString(const char16_t *name, const std::u16string &text)
    {
        HKEY key = nullptr;
        const std::u16string path = std::u16string(kImageClassKeyPath) + u"0003";
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        setString(key, name, text);
        RegCloseKey(key);
    }

    static void setString(HKEY key, const char16_t *name, const std::u16string &text)
    {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }

    /* A client's COM object, constructed as its factory would. */
    ObservedHAL *newClient()
    {
        auto *object = new ObservedHAL(module_);
        EXPECT_EQ(object->FinalConstruct(), S_OK);
        return object;
    }

    scanstack::test::TempWorld world_;
    TestModule module_;
};

} // namespace hal_module_test
