/*
 * The service control handler: which controls reach the scanner objects with which event,
 * what a device event's record names, whether it is this instance's scanner, and the
 * device-present event that follows it.
 */
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/device/setupapi.h"
#include "platform/kernel/consoleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/service/dbt.h"
#include "platform/service/service_events.h"

#include "scanhal/module/HALClassIds.h"
#include "scanhal/module/HALDeviceKey.h"
#include "scanhal/module/tests/ModuleTestSupport.h"

namespace hal_module_test {
namespace {

std::string EventLog()
{
    std::ifstream file(std::filesystem::path(getenv("SCANSTACK_ROOT")) / "Log" / "EventLog.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint8_t> Record(const std::u16string &name,
                            const GUID &interfaceClass = GUID_DEVINTERFACE_IMAGE)
{
    return platform::service::deviceInterfaceRecord(interfaceClass, name);
}

TEST(DeviceEventNameTest, Records)
{
    // A null record pointer gives an empty name instead of being read.
    EXPECT_EQ(CZBRHALPQMTServiceModule::DeviceEventName(nullptr), u"");
    // A record of the image interface class gives back the symbolic name it was built with.
    std::vector<uint8_t> image = Record(kSymbolicName);
    EXPECT_EQ(CZBRHALPQMTServiceModule::DeviceEventName(image.data()), kSymbolicName);
    // The record is well formed but carries another interface class, here one of the HAL class
    // ids; only image-interface records name a device.
    std::vector<uint8_t> other = Record(kSymbolicName, CLSID_ZBRHALPQMT[0]);
    EXPECT_EQ(CZBRHALPQMTServiceModule::DeviceEventName(other.data()), u"");
    std::vector<uint8_t> wrongType = Record(kSymbolicName);
    // Byte 4 starts the record's device-type field, after the 4-byte size. Writing 2 there makes
    // the record something other than a device-interface record, so no name is taken.
    wrongType[4] = 2;
    EXPECT_EQ(CZBRHALPQMTServiceModule::DeviceEventName(wrongType.data()), u"");
    /* A size that ends the record early ends the name there. */
    std::vector<uint8_t> cut = Record(kSymbolicName);
    // The name starts 28 bytes into the record, after the size, type, reserved field and class
    // GUID. A size of 28 + 2 * 4 = 36 leaves room for four UTF-16 characters, so only the first
    // four characters of the name are read.
    const uint32_t shorter = 28 + 2 * 4;
    std::memcpy(cut.data(), &shorter, sizeof shorter);
    EXPECT_EQ(CZBRHALPQMTServiceModule::DeviceEventName(cut.data()), kSymbolicName.substr(0, 4));
}

TEST_F(ModuleTest, WhichNamesAreOurs)
{
    // The upper-cased name must still match, so the comparison ignores case. An empty name,
    // another scanner's VID/PID and an instance id without usb text all fail against the default
    // device key.
    const std::u16string upper = UpperSymbolicName();
    const struct {
        const char *label;
        std::u16string name;
        bool ours;
    } cases[] = {
        {"same name", kSymbolicName, true},
        {"upper case", upper, true},
        {"empty", u"", false},
        {"another scanner",
         u"\\\\?\\usb#vid_3f1a&pid_0c42#9&9#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", false},
        {"instance id without usb text", u"root\\image\\0000", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(module_.IsOurDevice(c.name), c.ours);
    }
}

TEST_F(ModuleTest, NameWithoutUsbIsOursByDeviceInstanceId)
{
    // The DeviceInstanceID value is written before a fresh module is made, because the module
    // reads the device key values in InitFromModulePath. The stored id is upper case and the
    // tested name is lower case, so this match also ignores case.
    setDeviceKeyString(u"DeviceInstanceID", u"ROOT\\IMAGE\\0000");
    TestModule module;
    ASSERT_EQ(module.InitFromModulePath(kExePath), 0);
    EXPECT_TRUE(module.IsOurDevice(u"root\\image\\0000"));
}

TEST_F(ModuleTest, ControlsAndTheEventsTheyHandOn)
{
    // Each case gives a control, its event type, the expected return, the codes the scanner
    // objects are notified with, and a text that must be appended to the log (nullptr means
    // nothing may be appended). Power events are handed on as 0x4000 plus the event type: 4
    // becomes 0x4004, 6 becomes 0x4006 and 18 becomes 0x4012, while 7 and 10 are not handed on.
    // Session events 1 and 8 are handed on unchanged, 3 and 4 are only logged, and 9 is neither
    // handed on nor logged.
    const struct {
        const char *label;
        DWORD control;
        DWORD eventType;
        DWORD rc;
        std::vector<DWORD> notified;
        const char *logged;
    } cases[] = {
        {"pause", SERVICE_CONTROL_PAUSE, 0, NO_ERROR, {}, nullptr},
        {"continue", SERVICE_CONTROL_CONTINUE, 0, NO_ERROR, {}, nullptr},
        {"interrogate", SERVICE_CONTROL_INTERROGATE, 0, NO_ERROR, {}, nullptr},
        {"param change", SERVICE_CONTROL_PARAMCHANGE, 0, ERROR_CALL_NOT_IMPLEMENTED, {}, nullptr},
        {"net bind disable",
         SERVICE_CONTROL_NETBINDDISABLE,
         0,
         ERROR_CALL_NOT_IMPLEMENTED,
         {},
         nullptr},
        {"hardware profile",
         SERVICE_CONTROL_HARDWAREPROFILECHANGE,
         0,
         ERROR_CALL_NOT_IMPLEMENTED,
         {},
         "Bad service request"},
        {"user control", 200, 0, ERROR_CALL_NOT_IMPLEMENTED, {}, "Bad service request"},
        {"suspend", SERVICE_CONTROL_POWEREVENT, 4, NO_ERROR, {0x4004}, nullptr},
        {"resume critical", SERVICE_CONTROL_POWEREVENT, 6, NO_ERROR, {0x4006}, nullptr},
        {"resume automatic", SERVICE_CONTROL_POWEREVENT, 18, NO_ERROR, {0x4012}, nullptr},
        {"resume suspend", SERVICE_CONTROL_POWEREVENT, 7, NO_ERROR, {}, nullptr},
        {"power status", SERVICE_CONTROL_POWEREVENT, 10, NO_ERROR, {}, nullptr},
        {"console connect", SERVICE_CONTROL_SESSIONCHANGE, 1, NO_ERROR, {1}, "WTS_CONSOLE_CONNECT"},
        {"remote connect", SERVICE_CONTROL_SESSIONCHANGE, 3, NO_ERROR, {}, "WTS_REMOTE_CONNECT"},
        {"remote disconnect",
         SERVICE_CONTROL_SESSIONCHANGE,
         4,
         NO_ERROR,
         {},
         "WTS_REMOTE_DISCONNECT"},
        {"unlock", SERVICE_CONTROL_SESSIONCHANGE, 8, NO_ERROR, {8}, "WTS_SESSION_UNLOCK"},
        {"unknown session event", SERVICE_CONTROL_SESSIONCHANGE, 9, NO_ERROR, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Both the recorded notifications and the log size are taken per case, so one case's
        // output never counts toward the next.
        module_.notified.clear();
        const size_t logBefore = EventLog().size();
        EXPECT_EQ(module_.HandlerEx(c.control, c.eventType, nullptr, nullptr), c.rc);
        EXPECT_EQ(module_.notified, c.notified);
        // Only the text this call added is examined, found by cutting the log at its size before
        // the call.
        const std::string added = EventLog().substr(logBefore);
        if (c.logged) {
            EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        } else {
            EXPECT_EQ(added, "");
        }
    }
}

/* Every console control event is logged with its type; only the log-off is handled, so
 * the others take the default action and end the process. */
TEST_F(ModuleTest, ConsoleEventsAreLoggedAndOnlyTheLogOffIsHandled)
{
    // The expected log texts are listed in the order they must appear.
    const struct {
        DWORD ctrlType;
        BOOL handled;
        std::vector<const char *> logged;
    } cases[] = {
        {CTRL_C_EVENT, FALSE, {"ConsoleHandlerRoutine dwCtrlType:00000000"}},
        {CTRL_BREAK_EVENT, FALSE, {"ConsoleHandlerRoutine dwCtrlType:00000001"}},
        {CTRL_CLOSE_EVENT, FALSE, {"ConsoleHandlerRoutine dwCtrlType:00000002"}},
        {CTRL_LOGOFF_EVENT,
         TRUE,
         {"ConsoleHandlerRoutine dwCtrlType:00000005", "CTRL_LOGOFF_EVENT"}},
        {CTRL_SHUTDOWN_EVENT, FALSE, {"ConsoleHandlerRoutine dwCtrlType:00000006"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ctrlType);
        const size_t logBefore = EventLog().size();
        EXPECT_EQ(module_.ConsoleHandlerRoutine(c.ctrlType), c.handled);
        const std::string added = EventLog().substr(logBefore);
        size_t at = 0;
        for (const char *text : c.logged) {
            // Each search starts where the previous text was found, so the dwCtrlType line must
            // come before the CTRL_LOGOFF_EVENT line.
            at = added.find(text, at);
            EXPECT_NE(at, std::string::npos) << text << " in " << added;
        }
        // The log-off text may appear for the log-off event and for no other control type.
        EXPECT_EQ(added.find("CTRL_LOGOFF_EVENT") != std::string::npos,
                  c.ctrlType == CTRL_LOGOFF_EVENT);
    }
}

TEST_F(ModuleTest, StopNotifiesAndEndsTheLoop)
{
    // Stop notifies the scanner objects with code 0 and signals the stop event that ends the
    // message loop. A timeout of 0 tests the event without blocking.
    EXPECT_EQ(module_.HandlerEx(SERVICE_CONTROL_STOP, 0, nullptr, nullptr), NO_ERROR);
    EXPECT_EQ(module_.notified, std::vector<DWORD> {0});
    EXPECT_EQ(WaitForSingleObject(module_.stopEvent(), 0), WAIT_OBJECT_0);

    module_.notified.clear();
    // Shutdown notifies nothing; the stop event is still expected to be signalled afterwards.
    EXPECT_EQ(module_.HandlerEx(SERVICE_CONTROL_SHUTDOWN, 0, nullptr, nullptr), NO_ERROR);
    EXPECT_TRUE(module_.notified.empty());
    EXPECT_EQ(WaitForSingleObject(module_.stopEvent(), 0), WAIT_OBJECT_0);
}

TEST_F(ModuleTest, DeviceEventsOfOursAndOthers)
{
    // The online event must exist before device events can set or reset it.
    module_.CreateOnlineEvent();
    ASSERT_NE(module_.onlineEvent(), nullptr);
    const std::u16string other
        = u"\\\\?\\usb#vid_3f1a&pid_0c42#9&9#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    // The steps run in order, and each expected online state follows from the steps before it.
    // Only our scanner's events notify, and they notify with the DBT event type itself: arrival
    // 0x8000, remove-complete 0x8004, query-remove-failed 0x8002. Query-remove and remove-pending
    // change nothing. Another scanner's arrival and removal leave both the notifications and the
    // online event as they were.
    const struct {
        const char *label;
        DWORD eventType;
        std::u16string name;
        std::vector<DWORD> notified;
        bool online;
    } steps[] = {
        {"another scanner arrives", DBT_DEVICEARRIVAL, other, {}, false},
        {"ours arrives", DBT_DEVICEARRIVAL, kSymbolicName, {0x8000}, true},
        {"query remove", DBT_DEVICEQUERYREMOVE, kSymbolicName, {}, true},
        {"remove pending", DBT_DEVICEREMOVEPENDING, kSymbolicName, {}, true},
        {"another scanner leaves", DBT_DEVICEREMOVECOMPLETE, other, {}, true},
        {"ours leaves", DBT_DEVICEREMOVECOMPLETE, kSymbolicName, {0x8004}, false},
        {"ours back", DBT_DEVICEARRIVAL, kSymbolicName, {0x8000}, true},
        {"query remove failed", DBT_DEVICEQUERYREMOVEFAILED, kSymbolicName, {0x8002}, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.label);
        module_.notified.clear();
        module_.forwarded.clear();
        std::vector<uint8_t> record = Record(step.name);
        EXPECT_EQ(
            module_.HandlerEx(SERVICE_CONTROL_DEVICEEVENT, step.eventType, record.data(), nullptr),
            NO_ERROR);
        EXPECT_EQ(module_.notified, step.notified);
        // Every device event, ours or not, is forwarded exactly once with its type, its name and
        // the class id of instance 7.
        ASSERT_EQ(module_.forwarded.size(), 1u) << "every device event reaches the clean-up";
        EXPECT_EQ(module_.forwarded[0].eventType, step.eventType);
        EXPECT_EQ(module_.forwarded[0].name, step.name);
        EXPECT_EQ(module_.forwarded[0].clsid, CLSID_ZBRHALPQMT[7]);
        EXPECT_EQ(WaitForSingleObject(module_.onlineEvent(), 0) == WAIT_OBJECT_0, step.online);
    }
}

std::u16string DeviceKeyString(const char16_t *name)
{
    std::u16string text;
    return SUCCEEDED(ReadDeviceKeyString(std::u16string(kImageClassKeyPath) + u"0003", name, text))
        ? text
        : u"<none>";
}

// Answers nullopt when the DWORD cannot be read, so a missing Remote value differs from 0.
std::optional<DWORD> DeviceKeyDword(const char16_t *name)
{
    DWORD value = 0;
    if (FAILED(ReadDeviceKeyDword(std::u16string(kImageClassKeyPath) + u"0003", name, value)))
        return std::nullopt;
    return value;
}

TEST_F(ModuleTest, ArrivalRefreshesSerialNumberAndRemote)
{
    // On arrival a reported serial number is stored in lower case unless the stored one differs
    // only in case, and Remote becomes 0. With no serial reported, the stored serial stays as it
    // was (or stays absent) and Remote becomes 1.
    const struct {
        const char *label;
        std::u16string deviceSerial;
        std::optional<std::u16string> stored;
        std::optional<DWORD> storedRemote;
        std::u16string serialAfter;
        DWORD remoteAfter;
    } cases[] = {
        {"first serial", u"AB12CD", std::nullopt, std::nullopt, u"ab12cd", 0},
        {"a new one", u"AB12CD", u"zz99", 1, u"ab12cd", 0},
        {"case only differs", u"AB12CD", u"Ab12cD", 0, u"Ab12cD", 0},
        {"none reported", u"", u"ab12cd", 0, u"ab12cd", 1},
        {"none, none stored", u"", std::nullopt, std::nullopt, u"<none>", 1},
    };
    const std::u16string key = std::u16string(kImageClassKeyPath) + u"0003";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Both values are deleted first so each case starts only from its own stored state.
        // Deleting a value that is not there fails, and that failure is ignored.
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &opened),
                  ERROR_SUCCESS);
        RegDeleteValueW(opened, u"SerialNumber");
        RegDeleteValueW(opened, u"Remote");
        RegCloseKey(opened);
        if (c.stored) {
            ASSERT_EQ(WriteDeviceKeyString(key, u"SerialNumber", c.stored->c_str()), S_OK);
        }
        if (c.storedRemote) {
            ASSERT_EQ(WriteDeviceKeyDword(key, u"Remote", *c.storedRemote), S_OK);
        }

        // The plugged device reports the case's serial number and is found by the arrival that
        // follows.
        platform::device::DeviceEntry entry = ScannerEntry();
        entry.usbController = 0;
        entry.usbPorts = {2};
        entry.serialNumber = c.deviceSerial;
        ASSERT_TRUE(platform::device::plug(entry));

        std::vector<uint8_t> record = Record(kSymbolicName);
        EXPECT_EQ(module_.HandlerEx(SERVICE_CONTROL_DEVICEEVENT, DBT_DEVICEARRIVAL, record.data(),
                                    nullptr),
                  NO_ERROR);
        // The values read back after the arrival show what the handler wrote.
        EXPECT_EQ(DeviceKeyString(u"SerialNumber"), c.serialAfter);
        EXPECT_EQ(DeviceKeyDword(u"Remote"), c.remoteAfter);
    }
}

} // namespace
} // namespace hal_module_test
