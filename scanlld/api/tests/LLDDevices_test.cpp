/*
 * The exports with an open device: scanlld.dll in the test process drives an in-process
 * simulated engine through the device files of the world, as the HAL would; the test stands in
 * for the HAL service by keeping the scanner's present event signalled. The two-process cases
 * run the command-line client beside the test.
 */
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/api/tests/ApiTestSupport.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/sorrel/CSorrelInterface.h"
#include "sim/engine/engine.h"
#include "sim/server/simulated_scanner.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_checks.h"
#include "tests/support/temp_world.h"

/* The unloaded library leaves the foundation's process-lifetime objects behind (they are
 * never destroyed, by design, and unreachable once the library is gone). A process that
 * unloaded it turns the leak check at exit off for them. */
static bool g_bLibraryUnloaded = false;
// LeakSanitizer calls this hook at exit, and a nonzero return turns its leak report off. Only a
// process in which a test has set g_bLibraryUnloaded skips the check; every other run of this
// binary still reports leaks.
extern "C" int __lsan_is_turned_off()
{
    return g_bLibraryUnloaded ? 1 : 0;
}

namespace {

using namespace std::chrono_literals;
using scanlld::test::callControl;
using scanlld::test::ControlArgs;
using scanlld::test::ControlResult;
using scanlld::test::kGuard;
using scanlld::test::LLDLibrary;

// Each test gets a freshly loaded library and a plugged simulated scanner with its own engine. The
// fixture keeps the scanner's present event signalled for its whole lifetime, and TearDown checks
// that engine for protocol violations once the body has run.
class LLDDevicesTest : public ::testing::Test
{
protected:
    // The order matters here. The scanner must be plugged before signalPresent is handed its
    // interface path, and an open without the signalled event fails (LLDExports_test shows this).
    // Any failed ASSERT here ends the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(lld_.loaded());
        ASSERT_TRUE(scanner_.plug());
        present_ = scanlld::test::signalPresent(path());
        ASSERT_TRUE(present_);
    }

    // gtest runs TearDown after the body even when the body failed. engine_ is still alive at that
    // point because members are destroyed only after TearDown.
    void TearDown() override { scanstack::test::ExpectNoProtocolViolations(engine_); }

    std::u16string path() const { return scanner_.interfacePath(); }

    /* Opens the scanner; the handle, or null (with a failure recorded). */
    PVOID open()
    {
        // A capacity of 8 holds exactly the handle an open writes. The guard byte at buffer[8]
        // must stay untouched, which shows nothing is written past the stated capacity.
        const ControlResult result
            = callControl(lld_, {.code = LLD_CC_OPEN, .in = path(), .capacity = 8});
        EXPECT_TRUE(result.ok) << (result.error ? platform::toUtf8(*result.error) : "");
        EXPECT_EQ(result.size, 8u);
        // A successful open still writes a result document, and the code it carries is 0.
        EXPECT_EQ(result.errorCode(), 0u) << "an open returns the document of 0";
        EXPECT_EQ(result.buffer[8], kGuard);
        // On failure this returns null, so callers can stop with ASSERT_NE instead of passing a
        // bad handle on.
        return result.ok ? result.handle() : nullptr;
    }

    // The handle and code given here overwrite whatever the caller set in args, so callers fill in
    // only the remaining fields.
    ControlResult call(PVOID handle, DWORD code, ControlArgs args = {})
    {
        args.handle = handle;
        args.code = code;
        return callControl(lld_, args);
    }

    // This asks for a 4-byte answer read back as a DWORD. The tests below expect 1 for an open,
    // unlocked device and 2 while it is locked.
    DWORD status(PVOID handle)
    {
        const ControlResult result = call(handle, LLD_CC_STATUS, {.capacity = 4});
        EXPECT_TRUE(result.ok);
        return result.u32();
    }

    /* A status query of a locked device asks the engine, which answers it late: the query,
     * running, once its command is in the engine's log (or after 10 s with an empty log). */
    std::future<DWORD> slowStatus(PVOID handle)
    {
        // The log is cleared first so that the poll below waits for this query's own command and
        // not for commands left over from the open.
        engine_.clearCommandLog();
        // This rule delays the engine's answer to REQUEST_SENSE_NEW by the value 3000. That keeps
        // the status query in progress while the test makes other calls.
        sim::InjectionRule slow;
        slow.opcode = SR_OP_REQUEST_SENSE_NEW;
        slow.action.kind = sim::Action::Kind::Delay;
        slow.action.value = 3000;
        engine_.addRule(slow);
        // With launch::async the query runs on its own thread. The returned future's destructor
        // blocks until that thread ends, so a test that stops early still waits for the query.
        std::future<DWORD> busy
            = std::async(std::launch::async, [this, handle] { return status(handle); });
        // The poll ends when the engine logs a command or the 10 s deadline passes. Callers assert
        // that the log is non-empty to tell these two cases apart.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (engine_.commandLog().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return busy;
    }

    LLDLibrary lld_;
    // engine_ must be declared before scanner_, which is constructed with a reference to it. This
    // also means the engine outlives the scanner on destruction.
    sim::Engine engine_;
    sim::SimulatedScanner scanner_ {engine_, "1"};
    // This holds the present event the fixture keeps signalled until it is destroyed.
    platform::UniqueKernelHandle present_;
};

// After the close, the stale handle must be refused without a document for every code tried. A
// reopen must then give a new handle value, so the old value cannot reach the new device.
TEST_F(LLDDevicesTest, OpenAndCloseGiveAHandleThatDiesWithTheClose)
{
    PVOID handle = open();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(engine_.commandLog().empty()) << "the open configures from the engine";

    const ControlResult closed = call(handle, LLD_CC_CLOSE);
    EXPECT_TRUE(closed.ok);
    EXPECT_FALSE(closed.error) << "no document after a successful close";

    // Each code is traced so that a failure names the code that slipped through.
    for (DWORD code : {LLD_CC_STATUS, LLD_CC_CLOSE, LLD_CC_GET_CURRENT}) {
        SCOPED_TRACE(code);
        const ControlResult stale = call(handle, code, {.capacity = 4});
        EXPECT_FALSE(stale.ok);
        EXPECT_FALSE(stale.error);
    }

    PVOID again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, handle) << "a handle is never handed out twice";
    EXPECT_FALSE(call(handle, LLD_CC_CLOSE).ok) << "the old handle must not name the new device";
    EXPECT_TRUE(call(again, LLD_CC_CLOSE).ok);
}

// Status follows the lock state: 1 after the open, 2 once locked, and 1 again after the unlock.
// INFO still answers with a device document afterwards.
TEST_F(LLDDevicesTest, LockUnlockAndStatusFollowTheDriverState)
{
    PVOID handle = open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(status(handle), 1u);

    ControlResult result = call(handle, LLD_CC_LOCK_SCANNER, {.bufferIn = 0});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.errorCode(), 0u);
    EXPECT_EQ(status(handle), 2u);

    result = call(handle, LLD_CC_UNLOCK_SCANNER);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.errorCode(), 0u);
    EXPECT_EQ(status(handle), 1u);

    result = call(handle, LLD_CC_INFO);
    EXPECT_TRUE(result.ok) << (result.error ? platform::toUtf8(*result.error) : "");
    ASSERT_TRUE(result.out);
    EXPECT_NE(result.out->find(u"<ZBRScanner"), std::u16string::npos);

    EXPECT_TRUE(call(handle, LLD_CC_CLOSE).ok);
}

// Each refusal here comes from the frame while the handle is valid. The document field gives the
// code expected in the result document, and nullopt means the call must write none.
TEST_F(LLDDevicesTest, FrameRefusalsWithAValidHandleCarryTheirDocument)
{
    PVOID handle = open();
    ASSERT_NE(handle, nullptr);
    struct Case {
        const char *what;
        DWORD code;
        ControlArgs args;
        std::optional<DWORD> document; /* nullopt: none is written */
    };
    const Case cases[] = {
        {"hardware reset is refused before anything", LLD_CC_RESET_HARDWARE, {}, std::nullopt},
        {"no result pointer", LLD_CC_STATUS, {.capacity = 4, .wantError = false}, std::nullopt},
        {"string in missing", LLD_CC_SET_CURRENT, {}, LLD_ERR_INVALID_PARAMETER},
        {"string out missing", LLD_CC_GET_CURRENT, {.wantOut = false}, LLD_ERR_INVALID_PARAMETER},
        {"string in checked before string out",
         LLD_CC_PASS_THROUGH,
         {.wantOut = false},
         LLD_ERR_INVALID_PARAMETER},
        {"buffer in missing", LLD_CC_LOCK_SCANNER, {}, LLD_ERR_INVALID_PARAMETER},
        {"buffer out missing", LLD_CC_STATUS, {}, LLD_ERR_INVALID_PARAMETER},
        {"buffer out without capacity",
         LLD_CC_STATUS,
         {.capacity = 4, .wantSize = false},
         LLD_ERR_INVALID_PARAMETER},
        {"unknown device code", 0x80000099, {}, LLD_ERR_NOT_IMPLEMENTED},
        {"code without an implementation", LLD_CC_LCD_SPLASH, {}, LLD_ERR_NOT_IMPLEMENTED},
    };
    // For each case the call must fail. A document must be present exactly when the case names a
    // code, and its code must match the one named.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ControlResult result = call(handle, c.code, c.args);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorCode(), c.document);
        EXPECT_EQ(result.error.has_value(), c.document.has_value());
    }
    // If a refused call had taken the lock, the status here would read 2 and not 1.
    EXPECT_EQ(status(handle), 1u) << "no refused call reached the driver's lock";
    EXPECT_TRUE(call(handle, LLD_CC_CLOSE).ok);
}

// Without a size pointer the call must come back with a result document and not crash. This test
// checks only that a document exists.
TEST_F(LLDDevicesTest, GetBackgroundDataWithoutASizeDoesNotCrash)
{
    PVOID handle = open();
    ASSERT_NE(handle, nullptr);
    const ControlResult result = call(handle, LLD_CC_GET_BACKGROUND_DATA, {.wantSize = false});
    EXPECT_TRUE(result.error);
    EXPECT_TRUE(call(handle, LLD_CC_CLOSE).ok);
}

// The device is locked and a slow status query is still running in the engine. A plain call is
// refused at once with no document, while GET_SUPPORTED and the session event still get in.
TEST_F(LLDDevicesTest, ACallOnABusyDeviceIsRefusedAtOnceButSessionEventsGetIn)
{
    PVOID handle = open();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(call(handle, LLD_CC_LOCK_SCANNER, {.bufferIn = 0}).ok);

    std::future<DWORD> busy = slowStatus(handle);
    // If the deadline passed with an empty log, the refusals below would not be made against a
    // busy device.
    ASSERT_FALSE(engine_.commandLog().empty());

    const ControlResult refused = call(handle, LLD_CC_GET_CURRENT);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error) << "no entry was taken";

    const ControlResult supported = call(handle, LLD_CC_GET_SUPPORTED);
    EXPECT_TRUE(supported.ok);
    EXPECT_FALSE(supported.error);
    ASSERT_TRUE(supported.out);
    EXPECT_NE(supported.out->find(u"PQMT"), std::u16string::npos);

    const ControlResult session = call(handle, LLD_CC_SESSION_STATE_CHANGED, {.bufferIn = 0x4112});
    EXPECT_TRUE(session.ok);
    EXPECT_EQ(session.errorCode(), 0u);
    // The refusal is checked again after the session event because that event's completion must
    // not clear the running query's busy mark.
    EXPECT_FALSE(call(handle, LLD_CC_GET_CURRENT).ok)
        << "the session event's end must not free the running call's mark";

    // get() waits for the delayed query to finish. It reads 2 because the device is still locked.
    EXPECT_EQ(busy.get(), 2u);
    EXPECT_TRUE(call(handle, LLD_CC_UNLOCK_SCANNER).ok);
    EXPECT_TRUE(call(handle, LLD_CC_CLOSE).ok);
}

/* A session event may stay in the driver a while: an arrival closes the device file under the
 * process's command lock, which another object's slow engine command holds here (as the HAL
 * service's own object and a client's share the library). A Read on the device meanwhile is
 * the driver object's to answer: turned away at the frame, it has no result document. */
TEST_F(LLDDevicesTest, AReadWhileASessionEventIsInTheDriverReachesTheDriverObject)
{
    // Both handles are opened from this one process on the same scanner. The slow query on other
    // holds the process's command lock, which the arrival on client then needs.
    PVOID client = open();
    PVOID other = open();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(call(other, LLD_CC_LOCK_SCANNER, {.bufferIn = 0}).ok);

    std::future<DWORD> busy = slowStatus(other);
    ASSERT_FALSE(engine_.commandLog().empty());

    auto arrival = std::async(std::launch::async, [&] {
        return call(client, LLD_CC_SESSION_STATE_CHANGED, {.bufferIn = 0x8000 /* arrival */});
    });
    /* Time for the arrival to reach the command lock. */
    arrival.wait_for(300ms);
    BYTE buffer[16];
    SIZE_T size = sizeof buffer;
    BSTR meta = nullptr;
    DWORD boundary = 6;
    // The Read gets a 16-byte buffer, a size of 16 and a boundary of 6. Only its refusal document
    // is checked here.
    EXPECT_FALSE(lld_.read(client, buffer, &size, &meta, &boundary));
    ASSERT_NE(meta, nullptr) << "the Read was turned away at the frame";
    const std::u16string document(meta);
    // The BSTR is freed once its text has been copied into document.
    SysFreeString(meta);
    EXPECT_NE(document.find(u"<ErrorCode>32775</ErrorCode>"), std::u16string::npos)
        << "an unlocked device has no scan to read: " << platform::toUtf8(document);

    // The arrival and the slow query are both collected before the handles are unlocked and
    // closed. other is unlocked before it is closed.
    EXPECT_TRUE(arrival.get().ok);
    EXPECT_EQ(busy.get(), 2u);
    EXPECT_TRUE(call(other, LLD_CC_UNLOCK_SCANNER).ok);
    EXPECT_TRUE(call(other, LLD_CC_CLOSE).ok);
    EXPECT_TRUE(call(client, LLD_CC_CLOSE).ok);
}

// Each case opens its own handle and closes it before the next case. The refusal document must
// then be found in the metadata the Read returns.
TEST_F(LLDDevicesTest, AFailedReadStoresItsResultDocumentAsMetadata)
{
    struct Case {
        const char *name;
        bool lock;
        const char16_t *code;
    };
    const Case cases[] = {
        {"an unlocked device has no scan to read", false, u"<ErrorCode>32775</ErrorCode>"},
        {"a locked device's job ends: the default window's JPEG header needs more than 16 bytes",
         true, u"<ErrorCode>32770</ErrorCode>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PVOID handle = open();
        ASSERT_NE(handle, nullptr);
        if (c.lock) {
            ASSERT_TRUE(call(handle, LLD_CC_LOCK_SCANNER, {.bufferIn = 0}).ok);
        }
        BYTE buffer[16];
        SIZE_T size = sizeof buffer;
        BSTR meta = nullptr;
        DWORD boundary = 6;
        // The buffer is 16 bytes. Per the case text, in the locked case this is too small for the
        // default window's JPEG header, so the job ends.
        EXPECT_FALSE(lld_.read(handle, buffer, &size, &meta, &boundary));
        ASSERT_NE(meta, nullptr);
        const std::u16string document(meta);
        SysFreeString(meta);
        EXPECT_NE(document.find(c.code), std::u16string::npos) << platform::toUtf8(document);
        if (c.lock) {
            // 6 is the value set before the call, so the boundary was left alone. A size of 0
            // means no image bytes were delivered.
            EXPECT_EQ(boundary, 6u);
            EXPECT_EQ(size, 0u);
            // The lock outlives the ended job, so the status still reads 2.
            EXPECT_EQ(status(handle), 2u) << "the job ended";
        }
        EXPECT_TRUE(call(handle, LLD_CC_CLOSE).ok);
    }
}

TEST_F(LLDDevicesTest, UnloadClosesTheDevicesLeftOpen)
{
    PVOID handle = open();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(call(handle, LLD_CC_LOCK_SCANNER, {.bufferIn = 0}).ok);
    // The flag is set before the unload so that the leak check is off even if a later assertion
    // fails.
    g_bLibraryUnloaded = true;
    lld_.unload();

    /* The exclusive-use right came back: a fresh load opens and locks the scanner again. */
    LLDLibrary reloaded;
    ASSERT_TRUE(reloaded.loaded());
    const ControlResult opened
        = callControl(reloaded, {.code = LLD_CC_OPEN, .in = path(), .capacity = 8});
    ASSERT_TRUE(opened.ok);
    // The fresh open's handle must differ from the one that was left open before the unload.
    EXPECT_NE(opened.handle(), handle);
    EXPECT_TRUE(callControl(reloaded,
                            {.handle = opened.handle(), .code = LLD_CC_LOCK_SCANNER, .bufferIn = 0})
                    .ok);
    EXPECT_TRUE(callControl(reloaded, {.handle = opened.handle(), .code = LLD_CC_CLOSE}).ok);
}

TEST_F(LLDDevicesTest, ASecondProcessGetsTheScannerOnlyOnceTheLockIsGiven)
{
    PVOID handle = open();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(call(handle, LLD_CC_LOCK_SCANNER, {.bufferIn = 0}).ok);
    // The client opens the device by path, locks it with buffer-in 0, then queries the status.
    const std::vector<std::string> lockAndStatus = {
        "--device", platform::toUtf8(path()), "--code", "LLD_CC_LOCK_SCANNER", "--buffer-in", "0",
        "--code",   "LLD_CC_STATUS"};

    scanlld::test::ClientRun run = scanlld::test::runClient(lockAndStatus);
    // While this process holds the lock, the client exits with status 1 and prints nothing.
    EXPECT_EQ(run.status, 1) << "the open waits for the exclusive-use right, then fails";
    EXPECT_EQ(run.out, "");
    // The client's failed open left this process's lock in place, so the status here still reads
    // 2.
    EXPECT_EQ(status(handle), 2u) << "the other process's open took nothing away";

    ASSERT_TRUE(call(handle, LLD_CC_UNLOCK_SCANNER).ok);
    run = scanlld::test::runClient(lockAndStatus);
    EXPECT_EQ(run.status, 0);
    // The client prints the 4 status bytes in hex, then their value; 2 means its own lock took
    // hold.
    EXPECT_EQ(run.out, "02 00 00 00 = 2\n");
    // This lock succeeds only if the client's close, on its exit, gave the exclusive-use right
    // back.
    EXPECT_TRUE(call(handle, LLD_CC_LOCK_SCANNER, {.bufferIn = 0}).ok)
        << "the client's close gave the right back";
    EXPECT_TRUE(call(handle, LLD_CC_CLOSE).ok);
}

} // namespace
