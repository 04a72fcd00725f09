/*
 * Registration of one instance: the round trip, what each form leaves, and the failures.
 */
#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/service/unique_sc_handle.h"
#include "platform/service/winsvc.h"

#include "scanhal/module/HALClassIds.h"
#include "scanhal/registration/HALRegistrar.h"
#include "scanhal/registration/tests/RegistrySnapshot.h"
#include "tests/support/temp_world.h"

namespace {

// The folder has blanks, which exercises the quoted LocalServer32 command line; the expectations
// below show that this path gives the instance with class index 3.
constexpr char16_t kPath[] = u"/w/Program Files (x86)/Pelmora/PQMT/PQMTHQ_0003_3.exe";

std::u16string ReadString(HKEY root, const std::u16string &path, const char16_t *name)
{
    WCHAR text[512] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size)
        != ERROR_SUCCESS)
        return u"<none>";
    return text;
}

bool KeyExists(HKEY root, const std::u16string &path)
{
    HKEY key = nullptr;
    const bool found = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    // Ownership is taken whether or not the open succeeded; on failure key stays null and nothing
    // is closed.
    platform::UniqueHkey owned(key);
    return found;
}

bool ServiceExists(const std::u16string &name)
{
    platform::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    platform::UniqueScHandle service(
        manager ? OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG) : nullptr);
    return static_cast<bool>(service);
}

class HALRegistrarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Dereferences without a check, so the fixture relies on kPath yielding an instance.
        instance_ = *MakeHALInstance(kPath);
        /* The device key, and the containers every machine holds. */
        for (const std::u16string &path :
             {instance_.deviceKeyPath, std::u16string(u"SOFTWARE\\Classes\\AppID"),
              std::u16string(u"SOFTWARE\\Classes\\CLSID"),
              std::u16string(u"SYSTEM\\CurrentControlSet\\Services")}) {
            HKEY key = nullptr;
            // Registration writes under these keys and expects them to exist; an ASSERT inside
            // SetUp ends SetUp at the first failure.
            ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
            RegCloseKey(key);
        }
    }

    /* "Service": the AppID as a service, then the class. */
    HRESULT RegisterAsService(HALRegistrar &registrar)
    {
        const HRESULT hr = registrar.RegisterAppId(true);
        // The class is registered only after the AppID succeeds; otherwise the AppID's own failure
        // code is returned.
        return SUCCEEDED(hr) ? registrar.RegisterServer(TRUE, nullptr) : hr;
    }

    scanstack::test::TempWorld world_;
    HALInstance instance_;
    const std::u16string classKey_ = u"CLSID\\" + GuidText(CLSID_ZBRHALPQMT[3]);
    const std::u16string appIdKey_ = u"AppID\\" + GuidText(APPID_ZBRHALPQMT[3]);
};

TEST_F(HALRegistrarTest, ServiceRegistrationWritesClassAppIdServiceAndDeviceKey)
{
    HALRegistrar registrar(instance_);
    ASSERT_EQ(RegisterAsService(registrar), S_OK);

    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey_, nullptr), u"ZBRHALPQMT_3 Class");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey_, u"ProgID"),
              u"ZBRHALPQMTService.ZBRHALPQMT_3.1");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey_ + u"\\LocalServer32", nullptr),
              u"\"" + std::u16string(kPath) + u"\"");
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT,
                          classKey_ + u"\\Implemented Categories\\" + GuidText(CATID_ZBRHAL)));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, u"ZBRHALPQMTService.ZBRHALPQMT_3\\CurVer", nullptr),
              u"ZBRHALPQMTService.ZBRHALPQMT_3.1");
    // Only index 3 may be registered; every other entry of the ten-entry class table must stay
    // absent.
    for (size_t other = 0; other < 10; ++other) {
        if (other != 3) {
            EXPECT_FALSE(
                KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(CLSID_ZBRHALPQMT[other])));
        }
    }

    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, appIdKey_, nullptr), u"PQMTHQ_0003_3");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, appIdKey_, u"LocalService"), u"PQMTHQ_0003_3");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, u"AppID\\PQMTHQ_0003_3.EXE", u"AppID"),
              GuidText(APPID_ZBRHALPQMT[3]));
    BYTE launch[256];
    DWORD size = sizeof launch;
    // Only checks that a binary LaunchPermission exists; a value over 256 bytes would fail with
    // ERROR_MORE_DATA.
    EXPECT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, appIdKey_.c_str(), u"LaunchPermission",
                           RRF_RT_REG_BINARY, nullptr, launch, &size),
              ERROR_SUCCESS);
    EXPECT_TRUE(ServiceExists(u"PQMTHQ_0003_3"));

    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, instance_.deviceKeyPath, u"HAL_CLSID"),
              GuidText(CLSID_ZBRHALPQMT[3]));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, instance_.deviceKeyPath, u"INPROC_CLSID"),
              GuidText(CLSID_ZBRHALPQMTInProc));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, instance_.deviceKeyPath, u"FIRMWARE_UPDATER"),
              u"DOZIRAroRO57.exe");
    // Seeded with a non-zero value, so reading back 0 proves that STI_ESC was written.
    DWORD stiEsc = 7;
    size = sizeof stiEsc;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, instance_.deviceKeyPath.c_str(), u"STI_ESC",
                           RRF_RT_REG_DWORD, nullptr, &stiEsc, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(stiEsc, 0u);
}

TEST_F(HALRegistrarTest, RegisterThenUnregisterLeavesTheRegistryAsBefore)
{
    HALRegistrar registrar(instance_);
    /* The device key values stay by design: take the first snapshot with them in place. */
    ASSERT_EQ(registrar.SetCLSID(), S_OK);
    const hal_test::RegistrySnapshot before = hal_test::SnapshotRegistry();

    ASSERT_EQ(RegisterAsService(registrar), S_OK);
    // Proves that registration changed the registry, so the equality checked after unregistering
    // is not trivially true.
    ASSERT_NE(hal_test::SnapshotRegistry(), before);
    ASSERT_EQ(registrar.UnregisterServer(TRUE, nullptr), S_OK);
    ASSERT_EQ(registrar.UnregisterAppId(), S_OK);

    EXPECT_EQ(hal_test::SnapshotRegistry(), before);
    EXPECT_FALSE(ServiceExists(u"PQMTHQ_0003_3"));
}

TEST_F(HALRegistrarTest, LocalServerRegistrationRemovesTheService)
{
    HALRegistrar registrar(instance_);
    ASSERT_EQ(RegisterAsService(registrar), S_OK);
    // Registering the AppID again as a local server, after a service registration, must delete the
    // service and its LocalService value but keep the AppID's name.
    ASSERT_EQ(registrar.RegisterAppId(false), S_OK);
    ASSERT_EQ(registrar.RegisterServer(TRUE, nullptr), S_OK);
    EXPECT_FALSE(ServiceExists(u"PQMTHQ_0003_3"));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, appIdKey_, u"LocalService"), u"<none>");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, appIdKey_, nullptr), u"PQMTHQ_0003_3");
}

TEST_F(HALRegistrarTest, MissingDeviceKeyFailsAfterTheClass)
{
    // With the device key gone, RegisterServer fails, yet the class key is already written, so the
    // class goes in before the device values.
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, instance_.deviceKeyPath.c_str()), ERROR_SUCCESS);
    HALRegistrar registrar(instance_);
    EXPECT_EQ(registrar.RegisterServer(TRUE, nullptr), E_FAIL);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey_));
}

TEST_F(HALRegistrarTest, NoSubkeyRegistersAnEmptyLocalServer)
{
    const HALInstance shortName = *MakeHALInstance(u"/w/PQMTHQ_003_3.exe");
    HALRegistrar registrar(shortName);
    // The expectation reuses the fixture's classKey_, so this instance also maps to class index 3;
    // its LocalServer32 default is written empty, and the call still reports E_FAIL.
    EXPECT_EQ(registrar.RegisterServer(TRUE, nullptr), E_FAIL);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, classKey_ + u"\\LocalServer32", nullptr), u"");
}

TEST_F(HALRegistrarTest, PerUserClassGoesToTheUsersClasses)
{
    HALRegistrar registrar(instance_);
    registrar.SetPerUser();
    ASSERT_EQ(registrar.RegisterServer(TRUE, nullptr), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\" + classKey_));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\" + classKey_));
    ASSERT_EQ(registrar.UnregisterServer(TRUE, nullptr), S_OK);
    // Checks the merged HKEY_CLASSES_ROOT view, so a per-user unregistration must leave no copy in
    // either the user's or the machine's classes.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey_));
}

TEST_F(HALRegistrarTest, UnregisteringWhatIsNotThereFails)
{
    HALRegistrar registrar(instance_);
    // Removing an AppID that was never registered reports the Win32 not-found error as an HRESULT,
    // not S_OK.
    EXPECT_EQ(registrar.UnregisterAppId(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

} // namespace
