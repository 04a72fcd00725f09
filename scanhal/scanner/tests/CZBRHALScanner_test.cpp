/*
 * The scanner object's life over the scripted driver: the driver's binding, lock and unlock
 * with their session and busy rules, open and close, and what destruction sends.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanhal/scanner/ZBRHALResults.h"
#include "scanhal/scanner/tests/ScannerTestSupport.h"

using namespace scanhal::test;

namespace {

/* With no console session attached the active id equals the unrecorded session, so a client
 * that never sent code 35 may lock. */
class LockTest : public ScannerTest
{
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        ASSERT_TRUE(platform::session::setActiveConsoleSession(0xFFFFFFFF));
    }
};

} // namespace

// Neither library gives a usable driver: HasDriver is false, lock and unlock answer E_FAIL, and
// OpenScanner fails.
TEST_F(ScannerTest, WithoutUsableDriverLockAndUnlockFail)
{
    for (const char16_t *name : {u"no_such_library.dll", u"scanlld_noread.dll"}) {
        SCOPED_TRACE(platform::toUtf8(name));
        auto scanner = makeScanner(false, name);
        EXPECT_FALSE(scanner->HasDriver());
        // Seeding status with 7 shows the call zeroes it even when it fails.
        LONG status = 7;
        EXPECT_EQ(scanner->raw_LockScanner(ownPid(), &status, 100), E_FAIL);
        EXPECT_EQ(status, 0);
        status = 7;
        EXPECT_EQ(scanner->raw_UnlockScanner(&status), E_FAIL);
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(scanner->OpenScanner());
    }
    // Neither name let any control code reach the scripted driver.
    EXPECT_TRUE(script_->codes().empty());
}

TEST_F(ScannerTest, LockArgumentsAreCheckedFirst)
{
    auto scanner = makeScanner();
    LONG status = 7;
    // A process id of 0 is refused before anything else, and status keeps its seed of 7, unlike a
    // driver failure, which zeroes it.
    EXPECT_EQ(scanner->raw_LockScanner(0, &status, 100), E_INVALIDARG);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(scanner->raw_LockScanner(ownPid(), nullptr, 100), E_INVALIDARG);
    EXPECT_EQ(scanner->raw_UnlockScanner(nullptr), E_INVALIDARG);
    // The arguments are checked before the driver is asked anything.
    EXPECT_TRUE(script_->codes().empty());
}

TEST_F(ScannerTest, LockWithoutRecordedSessionIsBusyBeforeTheDriverIsAsked)
{
    // Console session 1 differs from the client's unrecorded session, so the lock is expected to
    // be refused as busy.
    ASSERT_TRUE(platform::session::setActiveConsoleSession(1));
    auto scanner = makeScanner();
    LONG status = 7;
    EXPECT_EQ(scanner->raw_LockScanner(ownPid(), &status, 100), ZBRHAL_RC_BUSY);
    EXPECT_EQ(status, 0);
    // The busy answer comes before any driver call, and no process is recorded as the holder.
    EXPECT_TRUE(script_->codes().empty());
    EXPECT_EQ(scanner->GetPID(), 0);
}

TEST_F(LockTest, DriverAnswersDecideTheLock)
{
    // A result document with 32776 maps to busy; any other code, or no document at all, maps to
    // E_FAIL.
    const struct {
        const char *name;
        FakeControlAnswer answer;
        HRESULT expected;
    } cases[] = {
        {"granted", {}, S_OK},
        {"in use", {FALSE, {}, {}, FakeResultDocument(32776)}, ZBRHAL_RC_BUSY},
        {"other failure", {FALSE, {}, {}, FakeResultDocument(0x800B)}, E_FAIL},
        {"failure without document", {FALSE, {}, {}, {}}, E_FAIL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the script between cases makes callsOf count only this case's calls.
        script_->reset();
        script_->answer(LLD_CC_LOCK_SCANNER, {c.answer});
        auto scanner = makeScanner();
        LONG status = 7;
        EXPECT_EQ(scanner->raw_LockScanner(ownPid(), &status, 250), c.expected);
        EXPECT_EQ(status, 0);
        const auto locks = script_->callsOf(LLD_CC_LOCK_SCANNER);
        ASSERT_EQ(locks.size(), 1u);
        // The 250 ms timeout reaches the driver as the lock's 4-byte input.
        EXPECT_EQ(DwordOf(locks[0].in), 250u);
        // The caller's process is recorded as the holder only when the lock succeeds.
        EXPECT_EQ(scanner->GetPID(), c.expected == S_OK ? ownPid() : 0);
    }
}

TEST_F(LockTest, RelockDoesNotAskTheDriver)
{
    auto scanner = makeScanner();
    LONG status = 0;
    ASSERT_EQ(scanner->raw_LockScanner(ownPid(), &status, 50), S_OK);
    // A second lock by the holder answers S_OK without a second driver call.
    EXPECT_EQ(scanner->raw_LockScanner(ownPid(), &status, 50), S_OK);
    EXPECT_EQ(script_->callsOf(LLD_CC_LOCK_SCANNER).size(), 1u);
    EXPECT_EQ(scanner->GetPID(), ownPid());
}

TEST_F(LockTest, ClaimedProcessMustBeTheCaller)
{
    auto scanner = makeScanner();
    LONG status = 7;
    // A claimed process id other than the caller's is refused with E_ACCESSDENIED, status
    // untouched and no driver call.
    EXPECT_EQ(scanner->raw_LockScanner(ownPid() + 1, &status, 50), E_ACCESSDENIED);
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(script_->codes().empty());
}

TEST_F(LockTest, ClientTimeOutIsCapped)
{
    auto scanner = makeScanner();
    LONG status = 0;
    // An INFINITE request reaches the driver as ZBRHAL_MAX_LOCK_TIMEOUT.
    ASSERT_EQ(scanner->raw_LockScanner(ownPid(), &status, INFINITE), S_OK);
    EXPECT_EQ(DwordOf(script_->callsOf(LLD_CC_LOCK_SCANNER).at(0).in), ZBRHAL_MAX_LOCK_TIMEOUT);
}

TEST_F(LockTest, UnlockAsksTheDriverOnlyWhileLocked)
{
    auto scanner = makeScanner();
    LONG status = 7;
    // Unlocking a scanner that is not locked answers S_OK and asks the driver nothing.
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(script_->codes().empty());

    ASSERT_EQ(scanner->raw_LockScanner(ownPid(), &status, 50), S_OK);
    // Two scripted answers: the first unlock fails and the second gets the default answer.
    script_->answer(LLD_CC_UNLOCK_SCANNER, {{FALSE, {}, {}, {}}, {}});
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), E_FAIL);
    // The failed unlock left the scanner locked, so this call asks the driver again and succeeds.
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), S_OK);
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), S_OK);
    // The third unlock found the scanner already unlocked, so only two driver calls were made.
    EXPECT_EQ(script_->callsOf(LLD_CC_UNLOCK_SCANNER).size(), 2u);
}

TEST_F(ScannerTest, OpenRetriesUntilTheDriverOpens)
{
    auto scanner = makeScanner();
    FakeControlAnswer refused {FALSE, {}, {}, FakeResultDocument(0x8003)};
    // Two refusals and then a value answer carrying kFakeHandle, so OpenScanner is expected to
    // succeed on the third try.
    script_->answer(LLD_CC_OPEN, {refused, refused, FakeValueAnswer(kFakeHandle)});
    EXPECT_TRUE(scanner->OpenScanner());
    const auto opens = script_->callsOf(LLD_CC_OPEN);
    ASSERT_EQ(opens.size(), 3u);
    // The first open has no handle yet, passes the symbolic name and offers 8 bytes of output for
    // the handle.
    EXPECT_EQ(opens[0].handle, nullptr);
    EXPECT_EQ(opens[0].strIn, kSymbolicName);
    EXPECT_EQ(opens[0].capacity, sizeof(ULONGLONG));

    // A second open while the scanner is already open makes no further driver call.
    EXPECT_TRUE(scanner->OpenScanner());
    EXPECT_EQ(script_->callsOf(LLD_CC_OPEN).size(), 3u);
}

TEST_F(ScannerTest, CloseTellsTheDriverFirst)
{
    auto scanner = makeScanner();
    // Closing a scanner that was never opened sends nothing.
    scanner->CloseScanner();
    EXPECT_TRUE(script_->codes().empty());

    ASSERT_TRUE(scanner->OpenScanner());
    // The open's calls are cleared so that only the close's codes are compared.
    script_->reset();
    scanner->CloseScanner();
    // Close first sends a session-state note of 0x8024 on the open handle and then the close code.
    EXPECT_EQ(script_->codes(), (std::vector<DWORD> {LLD_CC_SESSION_STATE_CHANGED, LLD_CC_CLOSE}));
    const auto notes = script_->callsOf(LLD_CC_SESSION_STATE_CHANGED);
    EXPECT_EQ(reinterpret_cast<ULONGLONG>(notes.at(0).handle), kFakeHandle);
    EXPECT_EQ(DwordOf(notes.at(0).in), 0x8024u);
}

TEST_F(LockTest, DestructionUnlocksThenCloses)
{
    auto scanner = makeScanner();
    ASSERT_TRUE(scanner->OpenScanner());
    LONG status = 0;
    ASSERT_EQ(scanner->raw_LockScanner(ownPid(), &status, 50), S_OK);
    script_->reset();
    // The unlock is answered with a failure, which shows the close is still sent after it.
    script_->answer(LLD_CC_UNLOCK_SCANNER, {{FALSE, {}, {}, {}}});
    scanner.reset();
    EXPECT_EQ(script_->codes(), (std::vector<DWORD> {LLD_CC_UNLOCK_SCANNER, LLD_CC_CLOSE}));
    for (const FakeControlCall &call : script_->callsOf(LLD_CC_CLOSE))
        EXPECT_EQ(reinterpret_cast<ULONGLONG>(call.handle), kFakeHandle);
}
