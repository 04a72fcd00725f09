/*
 * Threads as waitable objects: creation, ids, exit codes, early closing.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

using platform::UniqueKernelHandle;

namespace {

// Shared between the test and runUntilGo: go is the event the thread waits on, seenId is written
// by the thread, and exitCode is what the routine returns.
struct Errand {
    HANDLE go;
    DWORD seenId = 0;
    DWORD exitCode = 0;
};

DWORD runUntilGo(LPVOID parameter)
{
    // The routine records its own id before blocking, so the test can compare it with the id
    // CreateThread reported.
    Errand &run = *static_cast<Errand *>(parameter);
    run.seenId = GetCurrentThreadId();
    WaitForSingleObject(run.go, INFINITE);
    return run.exitCode;
}

} // namespace

TEST(Threads, HandleIsWaitableAndCarriesTheExitCode)
{
    UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Errand run {go.get(), 0, 1234};
    DWORD id = 0;
    UniqueKernelHandle thread(CreateThread(nullptr, 0, runUntilGo, &run, 0, &id));
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    // Until go is set, the routine is blocked, so the thread reports STILL_ACTIVE and its handle
    // is unsignaled.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(SetEvent(go.get()));
    ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
    // Waiting for the thread's end orders this read of seenId after the thread wrote it.
    EXPECT_EQ(run.seenId, id);
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 1234u);
    // A thread handle stays signaled after the thread ends; waits do not consume it.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);
}

TEST(Threads, HandleClosedBeforeTheThreadEnds)
{
    UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // args lives on this stack frame. The wait for done below keeps the frame alive until the
    // thread has used args.
    struct Args {
        HANDLE go;
        HANDLE done;
    } args {go.get(), done.get()};
    HANDLE thread = CreateThread(
        nullptr, 64 * 1024,
        [](LPVOID p) -> DWORD {
            Args &a = *static_cast<Args *>(p);
            WaitForSingleObject(a.go, INFINITE);
            SetEvent(a.done);
            return 0;
        },
        &args, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    // Closing the only handle while the thread blocks does not stop the thread: done is still set
    // after go.
    EXPECT_TRUE(CloseHandle(thread));
    ASSERT_TRUE(SetEvent(go.get()));
    EXPECT_EQ(WaitForSingleObject(done.get(), 10000), WAIT_OBJECT_0);
}

TEST(Threads, CurrentThreadPseudoHandle)
{
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // The pseudo handle names the running calling thread, so it is unsignaled, and closing it
    // succeeds.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));

    /* A real handle to a thread CreateThread did not start: signaled when it ends. */
    HANDLE real = nullptr;
    std::thread other([&] {
        // Inside the std::thread, the pseudo handle names that thread. The duplicate is a real
        // handle that outlives the thread.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
    });
    other.join();
    UniqueKernelHandle owned(real);
    ASSERT_TRUE(owned);
    EXPECT_EQ(WaitForSingleObject(real, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(real, &code));
    // A thread CreateThread did not start reports exit code 0 once it ends.
    EXPECT_EQ(code, 0u);
}

TEST(Threads, RefusedCreations)
{
    // A null routine is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const auto routine = [](LPVOID) -> DWORD { return 0; };
    // Suspended creation is refused with ERROR_NOT_SUPPORTED rather than as an invalid parameter.
    EXPECT_EQ(CreateThread(nullptr, 0, routine, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // A creation flag the call does not accept is refused as an invalid parameter.
    EXPECT_EQ(CreateThread(nullptr, 0, routine, nullptr, 0x2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Threads, IdsAreDistinctAndStable)
{
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    EXPECT_EQ(mine, GetCurrentProcessId()); /* the main thread of the test */
    std::atomic<DWORD> other {0};
    // Another thread writes this value, and the join orders the read below after that write.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other.load(), mine);
}
