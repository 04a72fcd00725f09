/*
 * The scanner object's helpers for the user's session and its per-model readers: the
 * console session's moniker and object, the two predicates and the events that ask them, the
 * extended sleep time, the repeat timer and the consumption of a named event's signal.
 */
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/winreg.h"
#include "platform/session/wtsapi32.h"

#include "interfaces/hal/IZBRHAL.h"

#include "scanhal/scanner/HALRepeatTimer.h"
#include "scanhal/scanner/ZBRHALEvents.h"
#include "scanhal/scanner/tests/ScannerTestSupport.h"
#include "tests/support/ScriptedHALClass.h"
#include "tests/support/scoped_variable.h"

using namespace scanhal::test;

namespace {

// The class id whose text form the expected monikers below spell out, upper case and with its
// dashes.
constexpr CLSID kClass = platform::guidFromText("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
// One minute in milliseconds; the due helper below scales its minute count by this and adds 1000
// ms, so minute 3 is time 181000.
constexpr ULONGLONG kMinute = 60000;

class UserSessionTest : public ScannerTest
{
protected:
    // COM is started after the base fixture and stopped before it, so the scripted class
    // registration and CreateObjectInConsoleSession run inside an initialised apartment.
    void SetUp() override
    {
        ScannerTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override
    {
        CoUninitialize();
        ScannerTest::TearDown();
    }

    // Rebuilds the SleepTime key in the 32-bit registry view so that each case sees only the
    // values it names; a nullopt leaves that value out of the key.
    static void writeSleepTime(std::optional<DWORD> extended, std::optional<DWORD> max,
                               std::optional<DWORD> min)
    {
        const WCHAR *key = u"Software\\Pelmora\\PQMT\\SleepTime";
        // Deleting first drops the values an earlier case wrote; its result is ignored, so a key
        // that is not there yet does not fail the test.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
        HKEY created = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &created, nullptr),
                  ERROR_SUCCESS);
        const std::pair<const WCHAR *, std::optional<DWORD>> values[]
            = {{u"ExtendedSleepTime", extended}, {u"Max", max}, {u"Min", min}};
        // Only values that are present are written, each as a 4-byte REG_DWORD read from the
        // optional's storage.
        for (const auto &[name, value] : values)
            if (value)
                RegSetValueExW(created, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&*value),
                               sizeof(DWORD));
        RegCloseKey(created);
    }
};

} // namespace

// On the default version the moniker names the console; with SCANSTACK_OS_VERSION set to 5.0 or
// 4.0 it names session 0, and 5.1 names the console again.
TEST_F(UserSessionTest, MonikerNamesTheConsoleOrSessionZeroOnOldWindows)
{
    EXPECT_EQ(CZBRHALScannerBase::ConsoleSessionMoniker(kClass),
              u"Session:Console!clsid:0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    for (const char *version : {"5.0.2195", "4.0.1381"}) {
        // The variable is held only for this loop pass, so each version is tried on its own.
        const platform::test::ScopedVariable old("SCANSTACK_OS_VERSION", version);
        EXPECT_EQ(CZBRHALScannerBase::ConsoleSessionMoniker(kClass),
                  u"Session:0!clsid:0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9")
            << version;
    }
    const platform::test::ScopedVariable xp("SCANSTACK_OS_VERSION", "5.1.2600");
    // rfind with position 0 is a prefix test, so only the "Session:Console!" start of the moniker
    // is checked here.
    EXPECT_EQ(CZBRHALScannerBase::ConsoleSessionMoniker(kClass).rfind(u"Session:Console!", 0), 0u);
}

/* The object comes from the class's local server when the console is the caller's session;
 * another session's object is not made in this one. */
TEST_F(UserSessionTest, ObjectOfTheConsoleSession)
{
    // Registering kClass as a local server lets the test count how many objects the class actually
    // makes.
    scanstack::test::ScriptedHALClass served(kClass, CLSCTX_LOCAL_SERVER);
    ASSERT_TRUE(served.registered());
    std::unique_ptr<CZBRHALScanner> scanner = makeScanner(true);
    DWORD own = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));

    // The console is made the caller's own session, which is the case where the object is expected
    // from the local server.
    ASSERT_TRUE(platform::session::setActiveConsoleSession(own));
    IZBRHAL *object = nullptr;
    ASSERT_EQ(scanner->CreateObjectInConsoleSession(kClass, IID_IZBRHAL,
                                                    reinterpret_cast<void **>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    // Only the creation count matters, so the object is released at once.
    object->Release();
    EXPECT_EQ(served.creations(), 1);

    // own + 1 is any session that differs from the caller's.
    ASSERT_TRUE(platform::session::setActiveConsoleSession(own + 1));
    // A non-null seed shows that the call writes nullptr to the out pointer when it answers
    // E_NOTIMPL.
    object = reinterpret_cast<IZBRHAL *>(1);
    EXPECT_EQ(scanner->CreateObjectInConsoleSession(kClass, IID_IZBRHAL,
                                                    reinterpret_cast<void **>(&object)),
              E_NOTIMPL);
    EXPECT_EQ(object, nullptr);
    // The count stays at 1: no object was made for the other session.
    EXPECT_EQ(served.creations(), 1);
    EXPECT_EQ(scanner->CreateObjectInConsoleSession(kClass, IID_IZBRHAL, nullptr), E_POINTER);
}

TEST_F(UserSessionTest, NothingIsWantedInTheUsersSession)
{
    std::unique_ptr<CZBRHALScanner> scanner = makeScanner(true);
    EXPECT_FALSE(scanner->IsFirmwareUpdateWanted());
    EXPECT_FALSE(scanner->IsCalibrationWanted());
}

/* The service-owned object asks both predicates when a user may have come: on the device's
 * arrival, a console connect and a logon; a client's object never does. */
TEST_F(UserSessionTest, ThePredicatesAreAskedWhenAUserMayHaveCome)
{
    // Counts each call of the two predicates and forwards to the base, so the answers stay the
    // scanner's own.
    struct AskedScanner : CZBRHALScanner {
        using CZBRHALScanner::CZBRHALScanner;
        bool IsFirmwareUpdateWanted() override
        {
            ++firmwareAsks;
            return CZBRHALScanner::IsFirmwareUpdateWanted();
        }
        bool IsCalibrationWanted() override
        {
            ++calibrationAsks;
            return CZBRHALScanner::IsCalibrationWanted();
        }
        int firmwareAsks = 0;
        int calibrationAsks = 0;
    };
    // Only arrival, console connect and logon are marked as asking; every other event in the table
    // expects no call at all.
    const struct {
        DWORD code;
        bool asked;
    } cases[] = {
        {ZBRHAL_EVENT_DEVICE_ARRIVAL, true},   {ZBRHAL_EVENT_CONSOLE_CONNECT, true},
        {ZBRHAL_EVENT_SESSION_LOGON, true},    {ZBRHAL_EVENT_CONSOLE_DISCONNECT, false},
        {ZBRHAL_EVENT_SESSION_LOGOFF, false},  {ZBRHAL_EVENT_SESSION_LOCK, false},
        {ZBRHAL_EVENT_SESSION_UNLOCK, false},  {ZBRHAL_EVENT_SUSPEND, false},
        {ZBRHAL_EVENT_RESUME_CRITICAL, false}, {ZBRHAL_EVENT_RESUME_AUTOMATIC, false},
        {ZBRHAL_EVENT_DEVICE_REMOVAL, false},  {ZBRHAL_EVENT_SERVICE_STOP, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // Each event is sent to a service-owned object and to a client's object, so the table's
        // answer is checked against both owners.
        for (const bool serviceOwned : {true, false}) {
            /* No driver: the events start no button thread. */
            AskedScanner scanner(&parent_, kSymbolicName, u"missing.dll", u"", serviceOwned);
            EXPECT_EQ(scanner.SessionStateChanged(c.code), S_OK);
            // One ask is expected only when the event asks and the object is service-owned;
            // DEVICE_ARRIVAL on a client's object expects 0.
            const int asks = c.asked && serviceOwned ? 1 : 0;
            EXPECT_EQ(scanner.firmwareAsks, asks) << serviceOwned;
            EXPECT_EQ(scanner.calibrationAsks, asks) << serviceOwned;
        }
    }
}

TEST_F(UserSessionTest, ExtendedSleepTimeNeedsAllThreeValuesAndMinEqualToMax)
{
    // Only the first case, with Min equal to Max, answers true, and it gives time 90 and max 240;
    // the others expect false and time 0.
    const struct {
        const char *name;
        std::optional<DWORD> extended, max, min;
        bool answer;
        DWORD time;
    } cases[] = {
        {"all three, Min equal to Max", 90, 240, 240, true, 90},
        {"Min below Max", 90, 240, 1, false, 0},
        {"no Min", 90, 240, std::nullopt, false, 0},
        {"no ExtendedSleepTime", std::nullopt, 240, 240, false, 0},
    };
    // One scanner serves every case, since each case rewrites the key before it asks.
    std::unique_ptr<CZBRHALScanner> scanner = makeScanner(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeSleepTime(c.extended, c.max, c.min);
        // Seeding both outputs with 7 shows time is written even on a false answer, while max is
        // compared only when the answer is true.
        DWORD time = 7;
        DWORD max = 7;
        EXPECT_EQ(scanner->GetExtendedSleepTime(u"PQMT", time, max), c.answer);
        EXPECT_EQ(time, c.time);
        if (c.answer) {
            EXPECT_EQ(max, *c.max);
        }
    }
    DWORD time = 7;
    DWORD max = 0;
    // "NONE" names a key that is never written, so the call answers false and still zeroes time.
    EXPECT_FALSE(scanner->GetExtendedSleepTime(u"NONE", time, max)) << "no key";
    EXPECT_EQ(time, 0u);
}

/* a = 10, b = 4: a period of 2 minutes, repeats until 1 + 6 minutes after the start; a
 * signalled event starts the count again. */
TEST(HALRepeatTimer, RepeatsEveryPeriodWithinTheWindow)
{
    HALRepeatTimer timer;
    bool signalled = false;
    // Calls Due at 1000 ms plus the given minutes; the callback hands back the signal flag and
    // clears it with std::exchange, so one signal is seen only once.
    const auto due = [&](ULONGLONG minutes, DWORD a = 10, DWORD b = 4) {
        return timer.Due(1000 + minutes * kMinute, a, b,
                         [&] { return std::exchange(signalled, false); });
    };
    // Both refused argument sets come before any accepted call, and the next call is still treated
    // as the first.
    EXPECT_FALSE(due(0, 3, 4)) << "a below b";
    EXPECT_FALSE(due(0, 4, 0)) << "b of 0";
    EXPECT_TRUE(due(0)) << "the first call";
    EXPECT_FALSE(due(1));
    EXPECT_FALSE(due(2)) << "exactly one period is not more than one";
    // Three minutes after the due call at minute 0 is more than the 2-minute period (10 mod 4), so
    // it is due again.
    EXPECT_TRUE(due(3));
    EXPECT_FALSE(due(4));
    // Minute 6 is 3 minutes after minute 3 and inside the window of 1 + 6 = 7 minutes, half the
    // period plus a - b.
    EXPECT_TRUE(due(6));
    EXPECT_FALSE(due(9)) << "past half a period plus a - b";
    signalled = true;
    // The signal restarts the count from minute 10, so this call is not due.
    EXPECT_FALSE(due(10)) << "the signal restarts";
    // Three minutes after the restart at minute 10 is more than one period, so it is due.
    EXPECT_TRUE(due(13));
    /* a mod b of 0: half of b, in milliseconds (30 s for b = 1). */
    HALRepeatTimer halves;
    // With a = 3 and b = 1, a mod b is 0, so the period is half of b: 30000 ms; the first call at
    // time 0 is due.
    EXPECT_TRUE(halves.Due(0, 3, 1, [] { return false; }));
    EXPECT_FALSE(halves.Due(30000, 3, 1, [] { return false; }));
    // 30001 ms is the first time past exactly one 30000 ms period.
    EXPECT_TRUE(halves.Due(30001, 3, 1, [] { return false; }));
}

TEST_F(UserSessionTest, RepeatTimerNeedsItsEvent)
{
    std::unique_ptr<CZBRHALScanner> scanner = makeScanner(true);
    // No event of that name exists yet, so the call answers false.
    EXPECT_FALSE(scanner->RepeatTimer(u"Global\\ZBRRepeatTest", 10, 4)) << "no event";
    platform::UniqueKernelHandle event(
        CreateEventW(nullptr, FALSE, FALSE, u"Global\\ZBRRepeatTest"));
    ASSERT_TRUE(event);
    EXPECT_FALSE(scanner->RepeatTimer(u"Global\\ZBRRepeatTest", 4, 10)) << "a below b";
    EXPECT_TRUE(scanner->RepeatTimer(u"Global\\ZBRRepeatTest", 10, 4)) << "the first call";
    SetEvent(event.get());
    // After SetEvent the call answers false, because the signal restarts the count, as in the
    // HALRepeatTimer test.
    EXPECT_FALSE(scanner->RepeatTimer(u"Global\\ZBRRepeatTest", 10, 4));
    // A zero-time wait that times out shows the scanner's call took the auto-reset signal.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the signal was taken";
}

TEST_F(UserSessionTest, ConsumingTakesTheSignal)
{
    std::unique_ptr<CZBRHALScanner> scanner = makeScanner(true);
    // With no event of that name the call still answers true.
    EXPECT_TRUE(scanner->ConsumeNamedEvent(u"Global\\ZBRConsumeTest")) << "no event";
    platform::UniqueKernelHandle event(
        CreateEventW(nullptr, FALSE, TRUE, u"Global\\ZBRConsumeTest"));
    ASSERT_TRUE(event);
    EXPECT_TRUE(scanner->ConsumeNamedEvent(u"Global\\ZBRConsumeTest"));
    // The event is no longer signalled after the call, so the scanner's wait took it.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}
