/*
 * Service records and the calls that do not need a running service: creating, opening,
 * reading the configuration, deleting, and the errors of every call.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/registry/winreg.h"
#include "platform/service/dbt.h"
#include "platform/service/service_events.h"
#include "platform/service/winsvc.h"

#include "tests/support/scoped_variable.h"

namespace {

// Fixture for every test here: SetUp opens the active service database with full access, and
// TearDown closes it.
class ServiceApiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager_ = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
        // If the manager cannot be opened, the test stops before its body, so the test bodies can
        // use manager_ without a null check.
        ASSERT_NE(manager_, nullptr);
    }
    // Only the manager is closed here; each test closes the service handles it created.
    void TearDown() override { CloseServiceHandle(manager_); }

    // Creates an own-process service with normal error control and full access, with no display
    // name, account or group, and with the password "secret". The default command names a program
    // that does not exist, which the "start missing program" case relies on to get
    // ERROR_FILE_NOT_FOUND. On failure it returns null, and the error is in GetLastError.
    SC_HANDLE create(const char16_t *name, const char16_t *command = u"\"/no/such/program\" -x",
                     DWORD startType = SERVICE_DEMAND_START, const char16_t *dependencies = nullptr)
    {
        return CreateServiceW(manager_, name, nullptr, SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL, command,
                              nullptr, nullptr, dependencies, nullptr, u"secret");
    }

    SC_HANDLE manager_ = nullptr;
};

// Turns a null field into "(null)" so EXPECT_EQ can tell a null pointer from an empty string;
// lpLoadOrderGroup, for example, must read back as "" and not as null.
std::u16string text(const WCHAR *value)
{
    return value ? std::u16string(value) : std::u16string(u"(null)");
}

// Creating a service writes its key under services. The key and the service are found
// case-insensitively: the service is created as "OrbitHal", then opened as "orbithal" and
// "ORBITHAL".
TEST_F(ServiceApiTest, RecordIsTheServiceKeyAndReadsBack)
{
    SC_HANDLE created = create(u"OrbitHal", u"\"C:\\Program Files\\Orbit\\hal.exe\" -Service",
                               SERVICE_AUTO_START, u"RPCSS\0");
    ASSERT_NE(created, nullptr) << GetLastError();
    ASSERT_TRUE(CloseServiceHandle(created));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\services\\orbithal", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // Queried with null data only to learn the type; the command line is stored as an expandable
    // string.
    EXPECT_EQ(RegQueryValueExW(key, u"ImagePath", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    // The password given at creation must not be stored as a readable registry value.
    EXPECT_EQ(RegQueryValueExW(key, u"Password", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    SC_HANDLE service = OpenServiceW(manager_, u"ORBITHAL", SERVICE_QUERY_CONFIG);
    ASSERT_NE(service, nullptr);
    DWORD needed = 0;
    // Sizing call: with no buffer it fails with ERROR_INSUFFICIENT_BUFFER and sets needed to the
    // full size of the record plus its strings.
    EXPECT_FALSE(QueryServiceConfigW(service, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    auto *config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    // A buffer one byte short still fails, so needed is the exact minimum.
    EXPECT_FALSE(QueryServiceConfigW(service, config, needed - 1, &needed));
    ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed));
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(text(config->lpBinaryPathName), u"\"C:\\Program Files\\Orbit\\hal.exe\" -Service");
    EXPECT_EQ(text(config->lpLoadOrderGroup), u"");
    // The length of 7 covers "RPCSS", its null and the list's final null; a plain u16string
    // conversion would stop at the first null.
    EXPECT_EQ(std::u16string(config->lpDependencies, 7), std::u16string(u"RPCSS\0\0", 7));
    // No account was given at creation, so the account reads back as LocalSystem.
    EXPECT_EQ(text(config->lpServiceStartName), u"LocalSystem");
    // The display name was null at creation, so it falls back to the service name as created.
    EXPECT_EQ(text(config->lpDisplayName), u"OrbitHal");

    // A service that was never started reports STOPPED with process id 0.
    SERVICE_STATUS_PROCESS status;
    ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                     reinterpret_cast<LPBYTE>(&status), sizeof(status), &needed));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwProcessId, 0u);

    /* A stopped service goes at once; the handle stays valid until closed. */
    ASSERT_TRUE(DeleteService(service));
    // Once deleted, the service cannot be opened by name, even though a handle to it is still
    // open.
    EXPECT_EQ(OpenServiceW(manager_, u"OrbitHal", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    // Further deletes and starts through the old handle fail with ERROR_SERVICE_MARKED_FOR_DELETE,
    // while its status can still be read.
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
    EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                     reinterpret_cast<LPBYTE>(&status), sizeof(status), &needed));
    EXPECT_TRUE(CloseServiceHandle(service));
    // A second close of the same handle must fail with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseServiceHandle(service));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Each case below must fail and leave exactly its expected error.
TEST_F(ServiceApiTest, RefusedCallsAnswerTheWindowsErrors)
{
    // "Existing" uses the default missing-program command; "Disabled" has a real command but is
    // created disabled, so the two start cases fail for different reasons.
    SC_HANDLE existing = create(u"Existing");
    ASSERT_NE(existing, nullptr);
    SC_HANDLE disabled = create(u"Disabled", u"/bin/true", SERVICE_DISABLED);
    ASSERT_NE(disabled, nullptr);
    SERVICE_STATUS status;
    SERVICE_STATUS_PROCESS process;
    DWORD needed = 0;
    // A 257-character name, which the "create long name" case expects to be rejected as invalid.
    const std::u16string longName(257, u'n');
    // A dispatcher table with a null name and a main that does nothing. This process was not
    // started by the manager, so the dispatcher must refuse to connect.
    const SERVICE_TABLE_ENTRYW table[] = {{nullptr, [](DWORD, LPWSTR *) {}}, {nullptr, nullptr}};
    // Creates a service with zero access and a chosen type on any handle, so a driver type and a
    // non-manager handle can each be tried.
    const auto createOn = [](SC_HANDLE manager, DWORD type) {
        return CreateServiceW(manager, u"Other", nullptr, 0, type, SERVICE_DEMAND_START, 0,
                              u"/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    // succeeds returns bool: a returned handle converts to true unless it is null, and BOOL
    // results convert as usual.
    const struct {
        const char *call;
        std::function<bool()> succeeds;
        DWORD expected;
    } cases[] = {
        {"create in use", [&] { return create(u"existing"); }, ERROR_SERVICE_EXISTS},
        {"create empty name", [&] { return create(u""); }, ERROR_INVALID_NAME},
        {"create backslash", [&] { return create(u"a\\b"); }, ERROR_INVALID_NAME},
        {"create slash", [&] { return create(u"a/b"); }, ERROR_INVALID_NAME},
        {"create long name", [&] { return create(longName.c_str()); }, ERROR_INVALID_NAME},
        {"create without command", [&] { return create(u"NoCommand", u""); },
         ERROR_INVALID_PARAMETER},
        {"create boot start", [&] { return create(u"Boot", u"/bin/true", SERVICE_BOOT_START); },
         ERROR_INVALID_PARAMETER},
        {"create driver", [&] { return createOn(manager_, SERVICE_KERNEL_DRIVER); },
         ERROR_INVALID_PARAMETER},
        {"create on a service handle",
         [&] { return createOn(existing, SERVICE_WIN32_OWN_PROCESS); }, ERROR_INVALID_HANDLE},
        {"open missing", [&] { return OpenServiceW(manager_, u"Missing", 0); },
         ERROR_SERVICE_DOES_NOT_EXIST},
        {"remote manager", [] { return OpenSCManagerW(u"\\\\other", nullptr, 0); },
         ERROR_NOT_SUPPORTED},
        {"other database", [] { return OpenSCManagerW(nullptr, u"ServicesFailed", 0); },
         ERROR_DATABASE_DOES_NOT_EXIST},
        {"start missing program", [&] { return StartServiceW(existing, 0, nullptr); },
         ERROR_FILE_NOT_FOUND},
        {"start disabled", [&] { return StartServiceW(disabled, 0, nullptr); },
         ERROR_SERVICE_DISABLED},
        {"stop stopped", [&] { return ControlService(existing, SERVICE_CONTROL_STOP, &status); },
         ERROR_SERVICE_NOT_ACTIVE},
        {"send a device event",
         [&] { return ControlService(existing, SERVICE_CONTROL_DEVICEEVENT, &status); },
         ERROR_INVALID_PARAMETER},
        {"status level 1",
         [&] {
             // Level 1 is not SC_STATUS_PROCESS_INFO, so the call must reject the level.
             return QueryServiceStatusEx(existing, 1, reinterpret_cast<LPBYTE>(&process),
                                         sizeof(process), &needed);
         },
         ERROR_INVALID_LEVEL},
        {"status buffer short",
         [&] {
             // One byte short of a SERVICE_STATUS_PROCESS.
             return QueryServiceStatusEx(existing, SC_STATUS_PROCESS_INFO,
                                         reinterpret_cast<LPBYTE>(&process), sizeof(process) - 1,
                                         &needed);
         },
         ERROR_INSUFFICIENT_BUFFER},
        {"status of the manager", [&] { return QueryServiceStatus(manager_, &status); },
         ERROR_INVALID_HANDLE},
        {"plain process dispatcher", [&] { return StartServiceCtrlDispatcherW(table); },
         ERROR_FAILED_SERVICE_CONTROLLER_CONNECT},
        {"plain process handler",
         [] {
             // Registering a handler from a process that is not running as a service.
             return RegisterServiceCtrlHandlerExW(
                 u"Existing", [](DWORD, DWORD, LPVOID, LPVOID) -> DWORD { return 0; }, nullptr);
         },
         ERROR_SERVICE_NOT_IN_EXE},
        {"notify a window",
         [] { return RegisterDeviceNotificationW(nullptr, nullptr, DEVICE_NOTIFY_WINDOW_HANDLE); },
         ERROR_INVALID_FLAGS},
        {"notify a service handle",
         [&] {
             // existing is a manager service handle, not the status handle a service gets from
             // RegisterServiceCtrlHandlerExW, so it is refused.
             return RegisterDeviceNotificationW(existing, nullptr, DEVICE_NOTIFY_SERVICE_HANDLE);
         },
         ERROR_INVALID_HANDLE},
    };
    // The trace names the failing case, since all cases share the same two checks.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        // Clearing the error first keeps a value left by an earlier case from satisfying this
        // case's check.
        SetLastError(0);
        EXPECT_FALSE(c.succeeds());
        EXPECT_EQ(GetLastError(), c.expected);
    }
    // Closed only after all cases have run, because several cases use these handles.
    CloseServiceHandle(existing);
    CloseServiceHandle(disabled);
}

} // namespace

// The limit is 30000 ms by default. Per the table, only settings from 1 to 30000 shorten it; "0",
// "45000", "2s" and "" all fall back to 30000.
TEST(ControlAnswerLimit, ThirtySecondsUnlessTheEnvironmentShortensIt)
{
    const struct {
        const char *setting;
        DWORD expected;
    } cases[] = {
        {nullptr, 30000}, {"250", 250},     {"30000", 30000}, {"1", 1},
        {"0", 30000},     {"45000", 30000}, {"2s", 30000},    {"", 30000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        // A null setting stands for the variable being unset, which is why the trace prints
        // "unset".
        const platform::test::ScopedVariable limit("SCANSTACK_SERVICE_CONTROL_TIMEOUT_MS",
                                                   c.setting);
        EXPECT_EQ(platform::service::controlAnswerLimitMs(), c.expected);
    }
}
