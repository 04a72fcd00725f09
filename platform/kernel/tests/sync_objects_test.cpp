/*
 * Events, semaphores, mutexes and the waits over them, within one process.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

using platform::UniqueKernelHandle;

namespace {

// Both helpers wrap the raw result without checking it, so a failed creation gives an empty
// handle; callers test it with ASSERT_TRUE where that matters.
UniqueKernelHandle makeEvent(bool manualReset, bool initialState)
{
    return UniqueKernelHandle(CreateEventW(nullptr, manualReset, initialState, nullptr));
}

UniqueKernelHandle makeSemaphore(LONG initial, LONG maximum)
{
    return UniqueKernelHandle(CreateSemaphoreW(nullptr, initial, maximum, nullptr));
}

/* Polls until the condition holds; false after a bound that only a hang reaches. */
template<typename Condition> bool eventually(Condition condition)
{
    // Each round sleeps at least 1 ms, so the bound is about five seconds or more. The check after
    // the loop catches a condition that turned true during the last sleep.
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        Sleep(1);
    }
    return condition();
}

/* Threads that each wait once, without a time-out, for one handle, counting wake-ups. */
class Waiters
{
public:
    // Each thread captures this, so the object must outlive its threads, which the destructor's
    // join ensures. The waits have no time-out, so the test must release every waiter before the
    // object goes, or the join never returns.
    Waiters(HANDLE handle, int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, handle] {
                // Only WAIT_OBJECT_0 counts. A failed or abandoned wait ends the thread without
                // counting.
                if (WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0)
                    ++woken_;
            });
    }
    ~Waiters() { join(); }

    int woken() const { return woken_; }
    // The joinable check makes a second join, as from the destructor after an explicit join, do
    // nothing.
    void join()
    {
        for (std::thread &thread : threads_)
            if (thread.joinable())
                thread.join();
    }

private:
    // Atomic because the waiter threads increment it while the test thread reads it.
    std::atomic<int> woken_ {0};
    std::vector<std::thread> threads_;
};

} // namespace

TEST(Events, ResetModes)
{
    UniqueKernelHandle autoReset = makeEvent(false, true);
    // The event starts set. The first zero-time-out wait consumes it, so the second times out.
    EXPECT_EQ(WaitForSingleObject(autoReset.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    UniqueKernelHandle manual = makeEvent(true, false);
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(SetEvent(manual.get()));
    // A manual-reset event stays set across any number of successful waits, until ResetEvent.
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manual.get()));
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Events, CreateEventExFlags)
{
    UniqueKernelHandle manualSet(CreateEventExW(
        nullptr, nullptr, CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET, EVENT_ALL_ACCESS));
    ASSERT_TRUE(manualSet);
    EXPECT_EQ(WaitForSingleObject(manualSet.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualSet.get(), 0), WAIT_OBJECT_0);

    UniqueKernelHandle autoUnset(CreateEventExW(nullptr, nullptr, 0, SYNCHRONIZE));
    ASSERT_TRUE(autoUnset);
    EXPECT_EQ(WaitForSingleObject(autoUnset.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // A flags value the call does not accept gives no handle and ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateEventExW(nullptr, nullptr, 0x4, EVENT_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Events, AutoResetWakesExactlyOneOfTwoWaiters)
{
    UniqueKernelHandle event = makeEvent(false, false);
    Waiters waiters(event.get(), 2);
    // The pause lets both waiters block first, so SetEvent meets sleeping waiters rather than
    // being consumed before either waits.
    Sleep(50);
    ASSERT_TRUE(SetEvent(event.get()));
    // One SetEvent of an auto-reset event releases exactly one waiter. The extra 100 ms below
    // gives a wrongly woken second waiter time to be counted.
    EXPECT_TRUE(eventually([&] { return waiters.woken() == 1; }));
    Sleep(100);
    EXPECT_EQ(waiters.woken(), 1);
    // The second SetEvent releases the remaining waiter, which consumes it, so the event ends
    // unset.
    ASSERT_TRUE(SetEvent(event.get()));
    waiters.join();
    EXPECT_EQ(waiters.woken(), 2);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Events, ManualResetWakesEveryWaiter)
{
    UniqueKernelHandle event = makeEvent(true, false);
    UniqueKernelHandle other = makeEvent(true, false);
    // Three plain waiters plus one thread waiting on two handles check that setting one
    // manual-reset event releases all of them.
    Waiters waiters(event.get(), 3);
    /* One also waits beside another object: it sleeps elsewhere than the three. */
    DWORD besideOther = WAIT_FAILED;
    std::thread beside([&] {
        const HANDLE handles[] = {other.get(), event.get()};
        // Receives the index that answered; it stays WAIT_FAILED until then.
        besideOther = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    });
    Sleep(50);
    ASSERT_TRUE(SetEvent(event.get()));
    waiters.join();
    beside.join();
    EXPECT_EQ(waiters.woken(), 3);
    // Index 1 is the event in handles; other is never set.
    EXPECT_EQ(besideOther, WAIT_OBJECT_0 + 1);
}

TEST(Semaphores, CountIsCappedAtTheMaximum)
{
    // Initial count 1, maximum 2: the first wait takes the count to 0.
    UniqueKernelHandle semaphore = makeSemaphore(1, 2);
    ASSERT_TRUE(semaphore);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    LONG previous = -1;
    // Releasing 2 raises the count from 0 to 2 and reports the old count, 0.
    ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 2, &previous));
    EXPECT_EQ(previous, 0);

    previous = -1;
    // Another release would make 3, above the maximum of 2. It fails with ERROR_TOO_MANY_POSTS and
    // leaves previous untouched.
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(previous, -1);

    // The count is still 2: two waits succeed and the third finds 0.
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, nullptr));
}

TEST(Semaphores, InvalidCountsAreRefused)
{
    const struct {
        LONG initial;
        LONG maximum;
    } cases[] = {{0, 0}, {1, 0}, {-1, 1}, {2, 1}, {0, -5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "/" << c.maximum);
        EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    UniqueKernelHandle semaphore = makeSemaphore(0, 3);
    // A release count must be positive, so 0 and -1 are refused with ERROR_INVALID_PARAMETER.
    for (LONG count : {0, -1}) {
        EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Mutexes, OwnershipIsRecursive)
{
    // Created owned, the mutex has a recursion count of 1. The zero-time-out wait by the same
    // owner raises it to 2.
    UniqueKernelHandle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    ASSERT_TRUE(mutex);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    // Two releases undo both acquisitions. The third finds the mutex unowned and fails with
    // ERROR_NOT_OWNER.
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(Mutexes, OnlyTheOwnerReleasesIt)
{
    UniqueKernelHandle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    DWORD waited = 0;
    BOOL released = TRUE;
    DWORD releaseError = 0;
    // While the main thread owns the mutex, another thread can neither take it nor release it.
    std::thread other([&] {
        waited = WaitForSingleObject(mutex.get(), 0);
        released = ReleaseMutex(mutex.get());
        releaseError = GetLastError();
    });
    other.join();
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(released);
    EXPECT_EQ(releaseError, static_cast<DWORD>(ERROR_NOT_OWNER));

    // Once the owner releases it, another thread takes it at once and, as the new owner, may
    // release it.
    ASSERT_TRUE(ReleaseMutex(mutex.get()));
    std::thread taker([&] {
        waited = WaitForSingleObject(mutex.get(), 0);
        // Released on the same thread before that thread ends, so the mutex is not left abandoned.
        released = ReleaseMutex(mutex.get());
    });
    taker.join();
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_TRUE(released);
}

// As a thread routine, it takes the mutex and ends still owning it. Its exit code is the wait
// result.
DWORD takeMutexAndReturn(LPVOID mutex)
{
    return WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
}

TEST(Mutexes, AbandonedWhenTheOwnerThreadEnds)
{
    // Covers two ways a thread ends: a CreateThread routine returning, and a std::thread
    // finishing, whose thread_local state records the end.
    for (const bool createThread : {true, false}) {
        SCOPED_TRACE(createThread ? "CreateThread" : "std::thread");
        UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
        if (createThread) {
            UniqueKernelHandle thread(
                CreateThread(nullptr, 0, takeMutexAndReturn, mutex.get(), 0, nullptr));
            ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
        } else {
            std::thread([&] { takeMutexAndReturn(mutex.get()); }).join();
        }
        // The owner ended without releasing, so the next wait answers WAIT_ABANDONED but still
        // gives ownership to the main thread. That thread must release it, after which a wait is a
        // normal one again.
        EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED);
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
        EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
    }
}

TEST(Waits, AnyAnswersTheLowestSignaledIndex)
{
    UniqueKernelHandle a = makeEvent(true, false);
    UniqueKernelHandle b = makeEvent(true, true);
    UniqueKernelHandle c = makeSemaphore(1, 1);
    const HANDLE handles[] = {a.get(), b.get(), c.get()};
    // Both b and c are signaled. The lowest index, b at 1, answers, and b stays set because it is
    // manual-reset.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    ASSERT_TRUE(ResetEvent(b.get()));
    // With b reset, c at index 2 answers and the wait takes the semaphore's count to 0, so the
    // third wait times out.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Waits, AllTakesEverythingOrNothing)
{
    UniqueKernelHandle event = makeEvent(false, true);
    UniqueKernelHandle semaphore = makeSemaphore(0, 1);
    UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    const HANDLE handles[] = {event.get(), semaphore.get(), mutex.get()};

    // The semaphore is at 0, so the wait-all times out after 20 ms.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    /* Nothing was consumed: the event is still set and the mutex free for another thread. */
    DWORD otherThread = 0;
    std::thread([&] {
        otherThread = WaitForSingleObject(mutex.get(), 0);
        ReleaseMutex(mutex.get());
    }).join();
    // The other thread releases the mutex at once, so it is free again for the wait below.
    EXPECT_EQ(otherThread, WAIT_OBJECT_0);

    ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, nullptr));
    // With all three signaled, the wait-all answers WAIT_OBJECT_0 and takes each one: the
    // auto-reset event is reset, the semaphore drops to 0, and the main thread owns the mutex,
    // hence the final release.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Waits, AllReportsAnAbandonedMutex)
{
    UniqueKernelHandle event = makeEvent(true, true);
    UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    // The helper thread takes the mutex and ends still owning it, which abandons it.
    std::thread([&] { WaitForSingleObject(mutex.get(), 0); }).join();
    const HANDLE handles[] = {event.get(), mutex.get()};
    // The wait-all succeeds but answers in the WAIT_ABANDONED_0 range with the mutex's index, 1.
    // The main thread now owns the mutex.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Waits, InfiniteIsSatisfiedByAnotherThread)
{
    UniqueKernelHandle first = makeEvent(false, false);
    UniqueKernelHandle second = makeSemaphore(0, 1);
    // The event is set about 30 ms before the semaphore, so the wait-all must not answer on the
    // event alone. The setter's results are not checked.
    std::thread setter([&] {
        Sleep(30);
        SetEvent(first.get());
        Sleep(30);
        ReleaseSemaphore(second.get(), 1, nullptr);
    });
    const HANDLE handles[] = {first.get(), second.get()};
    // Answers WAIT_OBJECT_0 only once both objects are signaled together.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();
}

/* Every kind of change reaches a thread asleep on the object beside an idle one. */
TEST(Waits, EveryKindOfChangeWakesAThreadAsleepOnIt)
{
    const struct {
        const char *name;
        // Each case makes its object, changes it from another thread, and names the answer
        // expected when the object is waited for at index 1 beside the idle event.
        UniqueKernelHandle (*make)();
        /* Runs on a thread of its own: takes what it needs, sets ready, then changes. */
        void (*change)(HANDLE object, HANDLE ready);
        // The answer of the two-handle wait. The single wait expects one less, the same code for
        // index 0.
        DWORD expected;
        // True when the wait leaves the main thread owning a mutex it must release.
        bool ownedAfter;
    } cases[] = {
        {"event set", [] { return makeEvent(false, false); },
         [](HANDLE object, HANDLE ready) {
             SetEvent(ready);
             Sleep(30);
             SetEvent(object);
         },
         WAIT_OBJECT_0 + 1, false},
        {"semaphore released", [] { return makeSemaphore(0, 1); },
         [](HANDLE object, HANDLE ready) {
             SetEvent(ready);
             Sleep(30);
             ReleaseSemaphore(object, 1, nullptr);
         },
         WAIT_OBJECT_0 + 1, false},
        {"mutex released", [] { return UniqueKernelHandle(CreateMutexW(nullptr, FALSE, nullptr)); },
         [](HANDLE object, HANDLE ready) {
             // The mutex cases take the mutex before setting ready, so the main thread's wait
             // cannot take it at once and must sleep until the change.
             WaitForSingleObject(object, 0);
             SetEvent(ready);
             Sleep(30);
             ReleaseMutex(object);
         },
         WAIT_OBJECT_0 + 1, true},
        {"mutex abandoned",
         [] { return UniqueKernelHandle(CreateMutexW(nullptr, FALSE, nullptr)); },
         [](HANDLE object, HANDLE ready) {
             // Returning without a release abandons the mutex once the changer thread ends.
             WaitForSingleObject(object, 0);
             SetEvent(ready);
             Sleep(30);
         },
         WAIT_ABANDONED_0 + 1, true},
    };
    /* Alone, a wait sleeps on the object's own word; beside another, on the process's. */
    for (const bool alone : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (alone ? ", waited for alone" : ""));
            // A manual-reset event that is never set, so only the object can answer.
            UniqueKernelHandle idle = makeEvent(true, false);
            UniqueKernelHandle object = c.make();
            UniqueKernelHandle ready = makeEvent(true, false);
            std::thread changer(c.change, object.get(), ready.get());
            // Waiting for ready ensures the changer has taken what it needs before the main wait
            // starts. The 30 ms pause in change lets that wait go to sleep first.
            ASSERT_EQ(WaitForSingleObject(ready.get(), INFINITE), WAIT_OBJECT_0);
            const HANDLE handles[] = {idle.get(), object.get()};
            // The 10000 ms bound turns a missed wake-up into a failure instead of a hang.
            if (alone)
                EXPECT_EQ(WaitForSingleObject(object.get(), 10000), c.expected - 1);
            else
                EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 10000), c.expected);
            changer.join();
            if (c.ownedAfter) {
                // The wait gave the main thread the mutex, so it is released before the handle
                // closes.
                EXPECT_TRUE(ReleaseMutex(object.get()));
            }
        }
    }
}

TEST(Waits, FiniteTimeOutPasses)
{
    UniqueKernelHandle event = makeEvent(true, false);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(event.get(), 40), static_cast<DWORD>(WAIT_TIMEOUT));
    // The elapsed time on the 64-bit tick count is at least the 40 ms time-out.
    EXPECT_GE(GetTickCount64() - start, 40u);
}

TEST(Waits, HandleCountLimits)
{
    std::vector<UniqueKernelHandle> events;
    std::vector<HANDLE> handles;
    for (int i = 0; i < MAXIMUM_WAIT_OBJECTS + 1; ++i) {
        // Only the event at index MAXIMUM_WAIT_OBJECTS - 1 starts set. The one past the limit
        // exists for the oversized call below.
        events.push_back(makeEvent(true, i == MAXIMUM_WAIT_OBJECTS - 1));
        handles.push_back(events.back().get());
    }
    // Exactly MAXIMUM_WAIT_OBJECTS handles are accepted, and the last, set one answers.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles.data(), FALSE, 0),
              WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1);
    for (DWORD count : {0u, static_cast<DWORD>(MAXIMUM_WAIT_OBJECTS + 1)}) {
        SCOPED_TRACE(count);
        // A count of 0, or one above the limit, fails with WAIT_FAILED and
        // ERROR_INVALID_PARAMETER.
        EXPECT_EQ(WaitForMultipleObjects(count, handles.data(), FALSE, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Waits, AllRefusesAnObjectTwice)
{
    UniqueKernelHandle event = makeEvent(true, true);
    HANDLE duplicate = nullptr;
    // The duplicate is a second handle to the same event; owned closes it.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event.get(), GetCurrentProcess(), &duplicate,
                                0, FALSE, DUPLICATE_SAME_ACCESS));
    UniqueKernelHandle owned(duplicate);
    // The repeated object is given once as the same handle and once through its duplicate. The
    // wait-all refuses both, while the wait-any accepts them and answers index 0, the set
    // manual-reset event.
    for (const HANDLE second : {event.get(), duplicate}) {
        const HANDLE handles[] = {event.get(), second};
        EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
    }
}

TEST(Sleeping, TickCountsAdvance)
{
    const ULONGLONG start = GetTickCount64();
    const DWORD start32 = GetTickCount();
    Sleep(25);
    EXPECT_GE(GetTickCount64() - start, 25u);
    // Subtracting in 32 bits keeps the difference right even if GetTickCount wraps between the two
    // calls.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - start32), 25u);
    // A zero sleep returns 0 when nothing is queued to interrupt it.
    EXPECT_EQ(SleepEx(0, TRUE), 0u);
}
