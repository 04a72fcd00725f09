/*
 * Named objects: the namespace rules in one process, and sharing, lifetime and abandonment
 * across processes (the helper program plays the other process).
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/spawn_process.h"
#include "platform/kernel/synchapi.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"

using platform::UniqueKernelHandle;
using scanstack::test::ChildProcess;

namespace {

// Bound, in milliseconds, on every wait for a helper or for an object a helper signals, so a lost
// wake-up fails the test instead of stalling the run.
constexpr std::chrono::milliseconds kHangBound {10000};

/* Runs the helper to its end and answers its exit status (-1 when it hangs). */
int runHelper(const std::vector<std::string> &arguments)
{
    ChildProcess child("platform_kernel_helper", arguments);
    // wait answers an empty optional when the bound passes, and value_or turns that into -1, which
    // no 8-bit exit status can equal.
    return child.wait(kHangBound).value_or(-1);
}

/* The low byte of a Windows error, as the helper reports it. */
int reported(DWORD error)
{
    // A POSIX exit status keeps only 8 bits, so the helper can report only the low byte of an
    // error. For example, ERROR_TOO_MANY_POSTS is 298 (0x12A), which arrives as 0x2A, 42.
    return static_cast<int>(error & 0xFF);
}

/* Starts a helper that creates the named object and keeps it until killed. */
std::unique_ptr<ChildProcess> startHolder(const char *kind, const std::string &name)
{
    // Created before the helper starts, so the name exists when the helper looks for it. Manual
    // reset means a set that comes before our wait still counts.
    UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, u"holder ready"));
    auto child = std::make_unique<ChildProcess>(
        "platform_kernel_helper", std::vector<std::string> {"hold", kind, name, "holder ready"});
    // The process handle joins the wait so a helper that dies before setting the ready event ends
    // the wait at once, as WAIT_OBJECT_0 + 1, instead of after the full bound.
    UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child->pid())));
    const HANDLE handles[] = {ready.get(), process.get()};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kHangBound.count()), WAIT_OBJECT_0)
        << "the holder did not come up";
    // Returned even when the holder never came up, so the caller still owns the child and its
    // destructor or killAndReap can deal with it.
    return child;
}

void killAndReap(ChildProcess &child)
{
    // SIGKILL leaves the holder no chance to close its handles, so whatever the test sees next
    // comes from the process ending alone.
    child.kill(SIGKILL);
    EXPECT_TRUE(child.wait(kHangBound).has_value());
}

} // namespace

TEST(NamedObjects, CreateOpensAnExistingObject)
{
    UniqueKernelHandle first(CreateEventW(nullptr, TRUE, FALSE, u"Global\\event"));
    ASSERT_TRUE(first);
    // The first creator gets 0, not ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), 0u);

    // A nonzero value is planted first, so the check below proves that CreateEventW itself wrote
    // ERROR_ALREADY_EXISTS.
    SetLastError(ERROR_ACCESS_DENIED);
    // Auto reset and initially signalled are asked for here, but opening an existing object
    // ignores both.
    UniqueKernelHandle second(CreateEventW(nullptr, FALSE, TRUE, u"Global\\event"));
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    /* The existing object kept its manual reset and its state. */
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(SetEvent(first.get()));
    // Two zero-timeout waits that both succeed prove the event stayed manual reset. An auto-reset
    // event would have cleared after the first wait.
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);

    UniqueKernelHandle opened(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\event"));
    EXPECT_TRUE(opened);

    UniqueKernelHandle semaphore(CreateSemaphoreW(nullptr, 1, 5, u"semaphore"));
    // The second create's initial count 0 and maximum 1 are ignored.
    UniqueKernelHandle again(CreateSemaphoreW(nullptr, 0, 1, u"semaphore"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The count goes from 1 to 5, which passes only under the first create's maximum of 5. Under a
    // maximum of 1 the release would fail.
    EXPECT_TRUE(ReleaseSemaphore(again.get(), 4, nullptr)); /* the maximum is still 5 */
}

TEST(NamedObjects, MissingAndWrongTypeNames)
{
    // A missing name gives ERROR_FILE_NOT_FOUND for every kind of object.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"nothing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"nothing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"nothing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, u"taken"));
    // A name held by an object of another kind is refused with ERROR_INVALID_HANDLE, by both
    // create and open, rather than opening the event.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"taken"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"taken"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"taken"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // An empty name is refused as ERROR_INVALID_NAME, not looked up.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u""), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST(NamedObjects, NamesAreExactAndMayHoldAnyCharacter)
{
    // The names hold backslashes, blanks and tabs, characters outside the BMP and path-like parts.
    // The last name is MAX_PATH long with no prefix. Each must round-trip through create and open.
    const std::u16string names[] = {
        u"\\\\?\\usb#vid_1234&pid_5678#SIM&one#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
        u"a\\b\\c",
        u"  spaces and\ttabs  ",
        u"Ünïcødé € \U0001F5A8",
        u"../../etc/passwd",
        std::u16string(MAX_PATH, u'x'),
    };
    for (const std::u16string &name : names) {
        SCOPED_TRACE(platform::toUtf8(name));
        // ASSERT stops at the first name that cannot be created, and SCOPED_TRACE shows which name
        // it was.
        UniqueKernelHandle created(CreateMutexW(nullptr, FALSE, name.c_str()));
        ASSERT_TRUE(created);
        UniqueKernelHandle opened(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
        EXPECT_TRUE(opened);
    }
    UniqueKernelHandle lower(CreateEventW(nullptr, TRUE, FALSE, u"Scanner-Event"));
    // Lookup is case-sensitive: a name differing only in case is not found.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"scanner-event"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    /* Nothing in the world is named after an object. */
    for (const auto &entry : std::filesystem::recursive_directory_iterator(platform::world::root()))
        EXPECT_EQ(entry.path().filename().string().find("usb#"), std::string::npos) << entry.path();
}

/* Plain and "Local\\" names are the session's own, "Global\\" ones every session's; in
 * session 0 the local names are the global ones. The process moves between sessions here
 * as processes of those sessions would meet. */
TEST(NamedObjects, LocalNamesArePerSessionAndGlobalNamesShared)
{
    // setProcessSession moves this very process, so one process can play the creator and the
    // opener in different sessions.
    const DWORD self = GetCurrentProcessId();
    // Each case creates the object in session creator and opens it in session opener. same is
    // whether the open must find it. 65537 and 1 agree in their low 16 bits, so that case fails if
    // a session number is narrowed to 16 bits.
    const struct {
        DWORD creator;
        const char16_t *created;
        DWORD opener;
        const char16_t *opened;
        bool same;
    } cases[] = {
        {1, u"shared", 1, u"Local\\shared", true},
        {1, u"Local\\shared", 1, u"shared", true},
        {1, u"Global\\shared", 1, u"shared", false},
        {1, u"Local\\shared", 1, u"Global\\shared", false},
        {1, u"Global\\shared", 2, u"Global\\shared", true},
        {1, u"Local\\shared", 2, u"Local\\shared", false},
        {1, u"shared", 2, u"shared", false},
        {0, u"Local\\shared", 0, u"Global\\shared", true},
        {0, u"shared", 3, u"Global\\shared", true},
        {3, u"Global\\shared", 0, u"shared", true},
        {1, u"Local\\shared", 65537, u"Local\\shared", false},
        /* The prefix is a prefix only at the start and in its exact spelling. */
        {1, u"global\\shared", 1, u"Global\\shared", false},
    };
    // created and opened close at the end of each pass, which ends the object, so the same name
    // "shared" starts fresh in the next case.
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.created) + " in " + std::to_string(c.creator) + ", "
                     + platform::toUtf8(c.opened) + " in " + std::to_string(c.opener));
        ASSERT_TRUE(platform::session::setProcessSession(self, c.creator));
        UniqueKernelHandle created(CreateEventW(nullptr, TRUE, FALSE, c.created));
        ASSERT_TRUE(created);
        ASSERT_TRUE(platform::session::setProcessSession(self, c.opener));
        UniqueKernelHandle opened(OpenEventW(SYNCHRONIZE, FALSE, c.opened));
        EXPECT_EQ(static_cast<bool>(opened), c.same);
        if (!c.same) {
            // A miss must be "not found", not some other refusal.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
    }

    // A prefix with nothing after it is not a name.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Local\\"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

/* A child started by CreateProcessW is in its parent's session: it meets the parent's local
 * names, and a process of another session does not. */
TEST(NamedObjects, AChildSharesItsParentsLocalNames)
{
    const DWORD self = GetCurrentProcessId();
    // Session 3, not 0, because in session 0 local and global names meet, which would hide the
    // difference checked at the end.
    ASSERT_TRUE(platform::session::setProcessSession(self, 3));
    // The ready event is local to session 3, so the child can find it only if it runs in this
    // session.
    UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, u"Local\\child ready"));
    PROCESS_INFORMATION child {};
    ASSERT_TRUE(platform::kernel::createProcess(
        {u"platform_kernel_helper", u"hold", u"event", u"Local\\kept", u"Local\\child ready"},
        nullptr, child));
    // Owning both handles closes them on every way out of the test, including a failed ASSERT.
    UniqueKernelHandle process(child.hProcess);
    UniqueKernelHandle thread(child.hThread);
    const HANDLE handles[] = {ready.get(), process.get()};
    // ASSERT, because only a set ready event, not the child's exit, means Local\kept exists.
    ASSERT_EQ(WaitForMultipleObjects(2, handles, FALSE, kHangBound.count()), WAIT_OBJECT_0);

    // The plain name in session 3 meets the child's Local\kept.
    EXPECT_TRUE(UniqueKernelHandle(OpenEventW(SYNCHRONIZE, FALSE, u"kept")));
    ASSERT_TRUE(platform::session::setProcessSession(self, 4));
    EXPECT_FALSE(UniqueKernelHandle(OpenEventW(SYNCHRONIZE, FALSE, u"Local\\kept")));
    // The holder only stops when killed. The wait makes sure it is gone before the next test.
    TerminateProcess(process.get(), 0);
    EXPECT_EQ(WaitForSingleObject(process.get(), kHangBound.count()), WAIT_OBJECT_0);
}

TEST(NamedObjects, NamesLongerThanMaxPathAreRefused)
{
    // "Global\" is 7 characters, so this name is exactly MAX_PATH (260) long: the prefix counts
    // toward the limit.
    const std::u16string longest = u"Global\\" + std::u16string(MAX_PATH - 7, u'n');
    UniqueKernelHandle fits(CreateEventW(nullptr, TRUE, FALSE, longest.c_str()));
    EXPECT_TRUE(fits);
    const std::u16string tooLong = longest + u"n";
    // At 261 characters, both create and open refuse the name with ERROR_FILENAME_EXCED_RANGE.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, tooLong.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(NamedObjects, LastCloseEndsTheObject)
{
    // Raw handles, so the test controls the order in which they close. The event starts signalled.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, u"short-lived");
    HANDLE second = OpenEventW(SYNCHRONIZE, FALSE, u"short-lived");
    ASSERT_TRUE(CloseHandle(event));
    // Closing the creator's handle leaves the object alive, state included, while another handle
    // is open.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseHandle(second));
    // After the last close the name is free again.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"short-lived"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    UniqueKernelHandle fresh(CreateEventW(nullptr, TRUE, FALSE, u"short-lived"));
    // The fresh create gets 0 and is unsignalled as its own arguments ask, so nothing of the old
    // object is left.
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(fresh.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(NamedObjects, StateFilesAreTheOwnersAlone)
{
    // Using a named object first makes the state files exist.
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, u"permissions"));
    for (const char *file : {"kernel.shm", "kernel.lock", "kernel.users"}) {
        SCOPED_TRACE(file);
        struct stat info {
        };
        ASSERT_EQ(stat((platform::world::runDir() / file).c_str(), &info), 0);
        // The mask drops the file-type bits: read and write for the owner only.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

/* Each test is a process of its own, so this one is the first of its world to use a
 * named object: what earlier processes left is not trusted. */
TEST(NamedObjects, ASegmentLeftByEarlierProcessesIsReplaced)
{
    const std::filesystem::path file = platform::world::runDir() / "kernel.shm";
    // 4096 bytes of filler planted where the segment lives, before this process has used any named
    // object.
    std::ofstream(file) << std::string(4096, '\xAB');
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, u"after a foreign segment"));
    ASSERT_TRUE(event);
    // The segment must end up larger than the planted file, which the filler alone never is.
    EXPECT_GT(std::filesystem::file_size(file), 4096u);
}

TEST(NamedObjects, AnEventSetInOneProcessWakesAWaiterInAnother)
{
    // Auto reset. It is created before the setter runs, so the helper opens this object rather
    // than making its own.
    UniqueKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, u"Global\\ping #1 & {x}"));
    ChildProcess setter("platform_kernel_helper", {"set-event", "Global\\ping #1 & {x}"});
    // The successful wait also resets the auto-reset event, so the second half starts from
    // unsignalled.
    EXPECT_EQ(WaitForSingleObject(event.get(), kHangBound.count()), WAIT_OBJECT_0);
    EXPECT_EQ(setter.wait(kHangBound), 0);

    // The third argument is the helper's own wait bound in milliseconds.
    ChildProcess waiter("platform_kernel_helper", {"wait-event", "Global\\ping #1 & {x}", "10000"});
    // Gives the waiter time to open the event and block, so the wake-up of a sleeping waiter in
    // another process is what gets exercised.
    Sleep(100);
    ASSERT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(waiter.wait(kHangBound), 0);
    // The waiter's wake consumed the auto-reset signal in its process, so none is left here.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(NamedObjects, SemaphoreCountIsSharedAndCapped)
{
    // Initial count 0, maximum 2.
    UniqueKernelHandle semaphore(CreateSemaphoreW(nullptr, 0, 2, u"Global\\PQMTLLD_5&1a2b&0&1"));
    // Each helper runs to its end before the next starts, so the count climbs 0, 1, 2 in order.
    EXPECT_EQ(runHelper({"release-semaphore", "Global\\PQMTLLD_5&1a2b&0&1", "1"}), 0);
    EXPECT_EQ(runHelper({"release-semaphore", "Global\\PQMTLLD_5&1a2b&0&1", "1"}), 0);
    // The third release would make the count 3, above the maximum of 2. The helper reports the
    // error's low byte.
    EXPECT_EQ(runHelper({"release-semaphore", "Global\\PQMTLLD_5&1a2b&0&1", "1"}),
              reported(ERROR_TOO_MANY_POSTS));
    // The refused release left the count at 2, which the three waits below confirm: two succeed,
    // the third times out.
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(NamedObjects, CreateInAnotherProcessOpensOurs)
{
    const std::unique_ptr<ChildProcess> holder = startHolder("event", "Global\\ZBR_dev_ON");
    // The object made by the holder process is opened, as in the single-process case.
    UniqueKernelHandle same(CreateEventW(nullptr, TRUE, FALSE, u"Global\\ZBR_dev_ON"));
    ASSERT_TRUE(same);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The kind check also holds across processes.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"Global\\ZBR_dev_ON"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(NamedObjects, AKilledHolderLetsGoOfItsObjects)
{
    // Both a reaped holder and a killed, unreaped one (a zombie) must let go.
    for (const bool reap : {true, false}) {
        SCOPED_TRACE(reap ? "reaped" : "zombie");
        const std::unique_ptr<ChildProcess> holder = startHolder("event", "Global\\ZBR_dev_ON");
        UniqueKernelHandle opened(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\ZBR_dev_ON"));
        ASSERT_TRUE(opened);
        // Closing our handle leaves the holder as the only one keeping the object.
        opened.reset();
        if (reap) {
            killAndReap(*holder);
        } else {
            holder->kill(SIGKILL);
            siginfo_t info {};
            // WNOWAIT waits for the exit but leaves the child unreaped, so release must come from
            // the death itself and not from reaping.
            ASSERT_EQ(waitid(P_PID, static_cast<id_t>(holder->pid()), &info, WEXITED | WNOWAIT), 0);
        }
        // The holder's death was the last close, so the name is gone. The next pass can therefore
        // create it anew.
        EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\ZBR_dev_ON"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

TEST(NamedObjects, AKilledOwnerAbandonsItsMutex)
{
    /* A waiter already asleep when the owner dies. */
    {
        const std::unique_ptr<ChildProcess> holder
            = startHolder("mutex", "Local\\OldLLDNamedMutex");
        UniqueKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\OldLLDNamedMutex"));
        ASSERT_TRUE(mutex);
        // A zero-timeout wait times out, so the holder owns the mutex.
        EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
        DWORD result = 0;
        std::thread waiter([&] {
            result = WaitForSingleObject(mutex.get(), kHangBound.count());
            // An abandoned wait grants ownership, so the waiting thread releases the mutex before
            // it ends.
            ReleaseMutex(mutex.get());
        });
        // Gives the thread time to be blocked in its wait before the owner dies.
        Sleep(50);
        killAndReap(*holder);
        waiter.join();
        // Read after join, so there is no race on result.
        EXPECT_EQ(result, WAIT_ABANDONED);
    }
    /* A wait that starts after the owner died. */
    {
        const std::unique_ptr<ChildProcess> holder
            = startHolder("mutex", "Local\\OldLLDNamedMutex");
        // The first block's mutex ended when its last handle closed, so this holder creates a new
        // one.
        UniqueKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\OldLLDNamedMutex"));
        killAndReap(*holder);
        // The first wait after the death reports the abandonment and grants ownership.
        EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED);
        // A second wait by the owning thread succeeds recursively, so ownership is held twice and
        // takes two releases. A third release fails as ERROR_NOT_OWNER.
        EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
        EXPECT_FALSE(ReleaseMutex(mutex.get()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    }
}

TEST(NamedObjects, MixedWaitOverNamedAndLocalObjects)
{
    UniqueKernelHandle named(CreateEventW(nullptr, TRUE, FALSE, u"named"));
    // A null name makes an unnamed event, so the wait below mixes both kinds.
    UniqueKernelHandle local(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread setter([&] {
        Sleep(30);
        SetEvent(local.get());
    });
    const HANDLE handles[] = {named.get(), local.get()};
    // Index 1, the unnamed event set by the thread.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kHangBound.count()), WAIT_OBJECT_0 + 1);
    setter.join();

    ChildProcess namedSetter("platform_kernel_helper", {"set-event", "named"});
    // Wait-all. The unnamed event is still set (manual reset), so the wait ends once the helper
    // sets the named one.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, kHangBound.count()), WAIT_OBJECT_0);
    EXPECT_EQ(namedSetter.wait(kHangBound), 0);
}
