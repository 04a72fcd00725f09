/*
 * SetupAPI over the present-device list: enumeration, detail sizes, cbSize rules, the
 * driver key and bad arguments.
 */
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/device/device_list.h"
#include "platform/device/setupapi.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

namespace {

using namespace platform::device;

// Every set the fixture opens asks for present device interfaces only. The bad-argument cases
// reuse these flags so that only the argument under test differs.
constexpr DWORD kFlags = DIGCF_DEVICEINTERFACE | DIGCF_PRESENT;
// INVALID_HANDLE_VALUE cast to the set type: what SetupDiGetClassDevsW returns on failure, and
// also the handle passed in the bad-handle case.
const HDEVINFO kInvalidSet = reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);

// Each test first plugs the simulated devices it needs into the present-device list, then opens
// sets over the image interface class and checks what SetupAPI answers.
class SetupApi : public ::testing::Test
{
protected:
    // The vid and pid are fixed, and the instance name also serves as the endpoint. The driver
    // index picks the driver key, so 7 maps to subkey 0007 in DeviceInfoAndDriverKey. A failing
    // ASSERT here returns only from this helper, not from the test.
    void plugDevice(const std::string &instance, unsigned driver)
    {
        DeviceEntry device;
        device.vid = 0x01B3;
        device.pid = 0x0001;
        device.instance = instance;
        device.driverIndex = driver;
        device.endpoint = instance;
        ASSERT_TRUE(plug(device));
    }

    // Uses EXPECT rather than ASSERT because a function that returns a value cannot ASSERT. A
    // failed open still hands kInvalidSet back to the caller.
    HDEVINFO open()
    {
        HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, kFlags);
        EXPECT_NE(set, kInvalidSet);
        return set;
    }

    // cbSize is preset to the structure size, which the calls check. BadHandlesAndArguments shows
    // that a cbSize of 28 fails with ERROR_INVALID_USER_BUFFER.
    static SP_DEVICE_INTERFACE_DATA interfaceData()
    {
        SP_DEVICE_INTERFACE_DATA data {};
        data.cbSize = sizeof(data);
        return data;
    }

    // Same rule as interfaceData: a cbSize of 1 is rejected with ERROR_INVALID_USER_BUFFER.
    static SP_DEVINFO_DATA devInfo()
    {
        SP_DEVINFO_DATA data {};
        data.cbSize = sizeof(data);
        return data;
    }

    /* The two-call detail protocol: the size query, then the fill. */
    static std::u16string detailPath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA &data)
    {
        DWORD required = 0;
        // Clears the last error so the check below sees the code set by the size query and not a
        // leftover from an earlier call.
        SetLastError(0);
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // The buffer is sized in bytes to the reported need, because the variable-length path
        // follows the fixed part of the record.
        std::vector<std::byte> buffer(required);
        auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
        // cbSize is the size of the fixed structure, not of the buffer. DetailSizeAndBuffers shows
        // that a cbSize equal to the whole record fails.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        EXPECT_TRUE(
            SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr));
        // The NUL-terminated path is copied into the string before the buffer is freed at return.
        return detail->DevicePath;
    }
};

// Devices are plugged b first, then a, yet the expected paths list SIM&a before SIM&b, so the
// order does not follow plugging.
TEST_F(SetupApi, EnumeratesPresentInterfacesInAStableOrder)
{
    plugDevice("SIM&b", 1);
    plugDevice("SIM&a", 0);
    HDEVINFO set = open();
    std::vector<std::u16string> paths;
    // The loop ends only at the first failed enumeration, which must report ERROR_NO_MORE_ITEMS.
    // With two devices, indices 0 and 1 succeed and index 2 ends the loop.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data = interfaceData();
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_IMAGE, index, &data)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
            break;
        }
        EXPECT_EQ(data.InterfaceClassGuid, GUID_DEVINTERFACE_IMAGE);
        EXPECT_EQ(data.Flags, static_cast<DWORD>(SPINT_ACTIVE));
        paths.push_back(detailPath(set, data));
    }
    const std::u16string tail = u"#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    EXPECT_EQ(paths,
              (std::vector<std::u16string> {u"\\\\?\\usb#vid_01b3&pid_0001#SIM&a" + tail,
                                            u"\\\\?\\usb#vid_01b3&pid_0001#SIM&b" + tail}));

    /* A device that leaves does not change a set already taken. */
    ASSERT_TRUE(unplug("SIM&a"));
    SP_DEVICE_INTERFACE_DATA data = interfaceData();
    // Index 1 still enumerates after SIM&a has left, because the set keeps what was present when
    // it was opened.
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_IMAGE, 1, &data));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(SetupApi, DetailSizeAndBuffers)
{
    plugDevice("SIM&a", 0);
    // UniqueDevInfo destroys the set when it leaves scope, so an ASSERT that exits early still
    // releases it.
    const platform::UniqueDevInfo owner(open());
    HDEVINFO set = owner.get();
    SP_DEVICE_INTERFACE_DATA data = interfaceData();
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_IMAGE, 0, &data));
    const std::u16string path = detailPath(set, data);
    DWORD required = 0;
    // A second size query whose return value is ignored; only the required size it writes is used.
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
    // The required size is the offset of DevicePath plus the path and its terminator in WCHARs.
    // For example, a 60-character path needs that offset plus 61 * sizeof(WCHAR).
    EXPECT_EQ(required,
              offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)
                  + (path.size() + 1) * sizeof(WCHAR));

    // The buffer is larger than any size a case passes, so each failure comes from cbSize or the
    // size argument, not from the memory behind them.
    std::vector<std::byte> buffer(required + 16);
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    // withBuffer chooses between the record and nullptr, cbSize is written into the record before
    // the call, size is the buffer size argument, and error is the last error expected.
    struct Case {
        const char *what;
        bool withBuffer;
        DWORD cbSize;
        DWORD size;
        DWORD error;
    };
    // In these cases a cbSize of 8 is the accepted value, and 6 and required are rejected. A size
    // below 8 is an invalid buffer, while a size from 8 up to required - 1 is merely too small.
    const Case cases[] = {
        {"no buffer, a size", false, 0, 8, ERROR_INVALID_USER_BUFFER},
        {"cbSize of the whole record", true, required, required, ERROR_INVALID_USER_BUFFER},
        {"cbSize of the 32-bit layout", true, 6, required, ERROR_INVALID_USER_BUFFER},
        {"buffer below the fixed part", true, 8, 7, ERROR_INVALID_USER_BUFFER},
        {"buffer one byte short", true, 8, required - 1, ERROR_INSUFFICIENT_BUFFER},
        {"fixed part only", true, 8, 8, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        detail->cbSize = c.cbSize;
        SetLastError(0);
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, c.withBuffer ? detail : nullptr,
                                                      c.size, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
    }

    // Restored because the loop left cbSize at whatever the last case wrote.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA info = devInfo();
    // The optional SP_DEVINFO_DATA is filled with the device's setup class, which is a different
    // GUID from the interface class used to open the set.
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, &info));
    EXPECT_EQ(info.ClassGuid, GUID_DEVCLASS_IMAGE);
}

TEST_F(SetupApi, DeviceInfoAndDriverKey)
{
    plugDevice("SIM&a", 7);
    const std::u16string keyPath = u"SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                   u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0007";
    HKEY created = nullptr;
    // The driver key is created before the set is opened. The Marker value written into it lets
    // the read below prove that this is the key SetupDiOpenDevRegKey opened.
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, keyPath.c_str(), &created), ERROR_SUCCESS);
    const DWORD value = 42;
    RegSetValueExW(created, u"Marker", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                   sizeof(value));
    RegCloseKey(created);

    HDEVINFO set = open();
    SP_DEVINFO_DATA info = devInfo();
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
    // Only one device is plugged, so index 1 must fail.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

    // Opens the device's driver key with global scope. UniqueHkey closes it when it leaves scope.
    platform::UniqueHkey key(
        SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ));
    // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
    ASSERT_NE(key.get(), reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
    DWORD read = 0;
    DWORD size = sizeof(read);
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Marker", nullptr, nullptr,
                               reinterpret_cast<BYTE *>(&read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(read, 42u);

    /* The interface of one device: index 0 only. */
    SP_DEVICE_INTERFACE_DATA data = interfaceData();
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, &info, &GUID_DEVINTERFACE_IMAGE, 0, &data));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, &info, &GUID_DEVINTERFACE_IMAGE, 1, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

    /* A device whose driver key is missing. */
    ASSERT_TRUE(RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath.c_str()) == ERROR_SUCCESS);
    // The device still enumerates, but its driver key is gone, so the open fails with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ),
              reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApi, EmptyAndOtherClassSets)
{
    // Nothing is plugged yet in this test, so the set is valid but empty. Enumeration fails at
    // index 0 with ERROR_NO_MORE_ITEMS, not with a handle error.
    HDEVINFO empty = open();
    SP_DEVICE_INTERFACE_DATA data = interfaceData();
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(empty, nullptr, &GUID_DEVINTERFACE_IMAGE, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(empty);

    plugDevice("SIM&a", 0);
    // An interface class that the plugged image device does not have, so this set is also valid
    // and empty.
    const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    HDEVINFO set = SetupDiGetClassDevsW(&other, nullptr, nullptr, kFlags);
    ASSERT_NE(set, kInvalidSet);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &other, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApi, BadHandlesAndArguments)
{
    plugDevice("SIM&a", 0);
    HDEVINFO set = open();
    // A set that is destroyed once and then passed again as a stale handle.
    HDEVINFO destroyed = open();
    ASSERT_TRUE(SetupDiDestroyDeviceInfoList(destroyed));

    SP_DEVICE_INTERFACE_DATA good = interfaceData();
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_IMAGE, 0, &good));
    // Copies of the good record, each with one field altered: a cbSize of 28 is rejected, and a
    // Reserved value of 99 makes it a record the set never handed out.
    SP_DEVICE_INTERFACE_DATA badSize = good;
    badSize.cbSize = 28;
    SP_DEVICE_INTERFACE_DATA foreign = good;
    foreign.Reserved = 99;
    SP_DEVINFO_DATA info = devInfo();
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
    SP_DEVINFO_DATA infoBadSize = devInfo();
    infoBadSize.cbSize = 1;
    SP_DEVINFO_DATA infoForeign = devInfo();
    infoForeign.Reserved = 99;
    DWORD required = 0;
    // These wrappers fix the remaining arguments, so each case differs from a good call in one
    // argument only. detail uses the size-query form.
    const auto enumInterface
        = [&](HDEVINFO s, PSP_DEVINFO_DATA i, const GUID *g, PSP_DEVICE_INTERFACE_DATA d) {
              return SetupDiEnumDeviceInterfaces(s, i, g, 0, d);
          };
    const auto detail = [&](HDEVINFO s, PSP_DEVICE_INTERFACE_DATA d, PSP_DEVINFO_DATA i) {
        return SetupDiGetDeviceInterfaceDetailW(s, d, nullptr, 0, &required, i);
    };
    const auto regKey = [&](HDEVINFO s, PSP_DEVINFO_DATA i, DWORD scope, DWORD type) {
        return SetupDiOpenDevRegKey(s, i, scope, 0, type, KEY_READ)
            != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    };
    // call returns true when the call under test succeeds, and every case expects false.
    struct Case {
        const char *what;
        std::function<bool()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"ClassDevs NULL guid",
         [&] { return SetupDiGetClassDevsW(nullptr, nullptr, nullptr, kFlags) != kInvalidSet; },
         ERROR_INVALID_PARAMETER},
        {"ClassDevs enumerator",
         [&] {
             return SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, u"USB", nullptr, kFlags)
                 != kInvalidSet;
         },
         ERROR_INVALID_PARAMETER},
        {"ClassDevs unknown flag",
         [&] {
             // 0x100 lies outside the accepted flags, so the call fails with ERROR_INVALID_FLAGS
             // rather than ERROR_INVALID_PARAMETER.
             return SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, 0x100)
                 != kInvalidSet;
         },
         ERROR_INVALID_FLAGS},
        {"Destroy twice", [&] { return SetupDiDestroyDeviceInfoList(destroyed) != FALSE; },
         ERROR_INVALID_HANDLE},
        {"Destroy NULL", [&] { return SetupDiDestroyDeviceInfoList(nullptr) != FALSE; },
         ERROR_INVALID_HANDLE},
        {"EnumInfo destroyed", [&] { return SetupDiEnumDeviceInfo(destroyed, 0, &info) != FALSE; },
         ERROR_INVALID_HANDLE},
        {"EnumInfo NULL data", [&] { return SetupDiEnumDeviceInfo(set, 0, nullptr) != FALSE; },
         ERROR_INVALID_PARAMETER},
        {"EnumInfo cbSize", [&] { return SetupDiEnumDeviceInfo(set, 0, &infoBadSize) != FALSE; },
         ERROR_INVALID_USER_BUFFER},
        {"EnumInterfaces invalid handle",
         [&] {
             return enumInterface(kInvalidSet, nullptr, &GUID_DEVINTERFACE_IMAGE, &good) != FALSE;
         },
         ERROR_INVALID_HANDLE},
        {"EnumInterfaces NULL guid",
         [&] { return enumInterface(set, nullptr, nullptr, &good) != FALSE; },
         ERROR_INVALID_PARAMETER},
        {"EnumInterfaces NULL data",
         [&] { return enumInterface(set, nullptr, &GUID_DEVINTERFACE_IMAGE, nullptr) != FALSE; },
         ERROR_INVALID_PARAMETER},
        {"EnumInterfaces cbSize",
         [&] { return enumInterface(set, nullptr, &GUID_DEVINTERFACE_IMAGE, &badSize) != FALSE; },
         ERROR_INVALID_USER_BUFFER},
        {"EnumInterfaces info cbSize",
         [&] { return enumInterface(set, &infoBadSize, &GUID_DEVINTERFACE_IMAGE, &good) != FALSE; },
         ERROR_INVALID_USER_BUFFER},
        {"EnumInterfaces foreign info",
         [&] { return enumInterface(set, &infoForeign, &GUID_DEVINTERFACE_IMAGE, &good) != FALSE; },
         ERROR_INVALID_PARAMETER},
        {"Detail destroyed", [&] { return detail(destroyed, &good, nullptr) != FALSE; },
         ERROR_INVALID_HANDLE},
        {"Detail NULL data", [&] { return detail(set, nullptr, nullptr) != FALSE; },
         ERROR_INVALID_PARAMETER},
        {"Detail cbSize", [&] { return detail(set, &badSize, nullptr) != FALSE; },
         ERROR_INVALID_USER_BUFFER},
        {"Detail info cbSize", [&] { return detail(set, &good, &infoBadSize) != FALSE; },
         ERROR_INVALID_USER_BUFFER},
        {"Detail foreign interface", [&] { return detail(set, &foreign, nullptr) != FALSE; },
         ERROR_INVALID_PARAMETER},
        {"RegKey destroyed", [&] { return regKey(destroyed, &info, DICS_FLAG_GLOBAL, DIREG_DRV); },
         ERROR_INVALID_HANDLE},
        {"RegKey NULL info", [&] { return regKey(set, nullptr, DICS_FLAG_GLOBAL, DIREG_DRV); },
         ERROR_INVALID_PARAMETER},
        {"RegKey info cbSize",
         [&] { return regKey(set, &infoBadSize, DICS_FLAG_GLOBAL, DIREG_DRV); },
         ERROR_INVALID_USER_BUFFER},
        {"RegKey foreign info",
         [&] { return regKey(set, &infoForeign, DICS_FLAG_GLOBAL, DIREG_DRV); },
         ERROR_INVALID_PARAMETER},
        {"RegKey config scope",
         [&] { return regKey(set, &info, DICS_FLAG_CONFIGSPECIFIC, DIREG_DRV); },
         ERROR_INVALID_FLAGS},
        {"RegKey device key", [&] { return regKey(set, &info, DICS_FLAG_GLOBAL, DIREG_DEV); },
         ERROR_INVALID_FLAGS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The last error is cleared before each case so the code compared comes from that call
        // alone.
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Only the live set is destroyed here; the set in destroyed was already released above.
    SetupDiDestroyDeviceInfoList(set);
}

} // namespace
