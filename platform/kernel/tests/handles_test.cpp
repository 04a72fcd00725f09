/*
 * The handle table: closing, stale handles, duplication, pseudo-handles, and the answer of
 * every entry point to handles that name nothing or the wrong kind of object.
 */
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"

using platform::UniqueKernelHandle;

/* Windows gives a new object the lowest handle value free: a closed handle's value names
 * the next object, so a stale handle fails only until then. Each step closes the handle
 * made by an earlier step, or makes one that must take an earlier step's value. */
TEST(Handles, TheLowestFreeValueNamesTheNextObject)
{
    const struct {
        const char *step;
        int closes; /* the step whose handle is closed, or -1 */
        int takesValueOf; /* a making step: the step whose value it gets, or -1 for a new one */
    } steps[] = {
        {"make a", -1, -1}, {"make b", -1, -1}, {"make c", -1, -1}, {"close b", 1, -1},
        {"make d", -1, 1},  {"close c", 2, -1}, {"close a", 0, -1}, {"make e", -1, 0},
        {"make f", -1, 2},  {"make g", -1, -1},
    };
    std::vector<HANDLE> made(std::size(steps), nullptr);
    std::vector<HANDLE> open;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].step);
        if (steps[i].closes >= 0) {
            ASSERT_TRUE(CloseHandle(made[steps[i].closes]));
            std::erase(open, made[steps[i].closes]);
            continue;
        }
        made[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(made[i], nullptr);
        if (steps[i].takesValueOf >= 0)
            EXPECT_EQ(made[i], made[steps[i].takesValueOf]);
        else
            for (HANDLE other : open)
                EXPECT_LT(other, made[i]);
        open.push_back(made[i]);
    }
    for (HANDLE handle : open)
        EXPECT_TRUE(CloseHandle(handle));
}

/* A stale handle: refused until its value is given again, then it names the new object. */
TEST(Handles, AStaleHandleNamesWhatTakesItsValue)
{
    HANDLE stale = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(stale, nullptr);
    ASSERT_TRUE(CloseHandle(stale));
    SetLastError(0);
    EXPECT_FALSE(SetEvent(stale));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(stale));

    UniqueKernelHandle next(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_EQ(next.get(), stale);
    EXPECT_TRUE(SetEvent(stale));
    EXPECT_EQ(WaitForSingleObject(next.get(), 0), WAIT_OBJECT_0);
}

TEST(Handles, DuplicatesNameTheSameObject)
{
    HANDLE original = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &duplicate,
                                EVENT_ALL_ACCESS, FALSE, 0));
    ASSERT_NE(duplicate, original);
    ASSERT_TRUE(CloseHandle(original));
    EXPECT_TRUE(SetEvent(duplicate));

    HANDLE moved = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), duplicate, GetCurrentProcess(), &moved, 0,
                                FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(duplicate));
    EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(moved));
}

TEST(Handles, DuplicationStaysWithinThisProcess)
{
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle self(OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId()));
    UniqueKernelHandle parent(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(getppid())));
    ASSERT_TRUE(self);
    ASSERT_TRUE(parent);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(self.get(), event.get(), GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(CloseHandle(copy));
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), event.get(), parent.get(), &copy, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(DuplicateHandle(event.get(), event.get(), GetCurrentProcess(), &copy, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handles, CurrentProcessPseudoHandle)
{
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
}

/* Every entry point that takes a handle, fed handles that name nothing or the wrong kind
 * of object: each fails with ERROR_INVALID_HANDLE and its failure value. */
TEST(Handles, BadHandlesAreRefusedEverywhere)
{
    UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle semaphore(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));

    using Call = std::function<uint64_t(HANDLE)>;
    DWORD code = 0;
    LONG previous = 0;
    HANDLE target = nullptr;
    const struct {
        const char *name;
        Call call;
        uint64_t failure;
        HANDLE wrongType; /* nullptr: every type is right */
    } calls[] = {
        {"CloseHandle", [](HANDLE h) { return CloseHandle(h); }, FALSE, nullptr},
        {"DuplicateHandle",
         [&](HANDLE h) {
             return DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &target, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS);
         },
         FALSE, nullptr},
        {"SetEvent", [](HANDLE h) { return SetEvent(h); }, FALSE, semaphore.get()},
        {"ResetEvent", [](HANDLE h) { return ResetEvent(h); }, FALSE, semaphore.get()},
        {"ReleaseSemaphore", [&](HANDLE h) { return ReleaseSemaphore(h, 1, &previous); }, FALSE,
         event.get()},
        {"ReleaseMutex", [](HANDLE h) { return ReleaseMutex(h); }, FALSE, event.get()},
        {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0); }, WAIT_FAILED,
         nullptr},
        {"WaitForMultipleObjects",
         [&](HANDLE h) {
             const HANDLE handles[] = {event.get(), h};
             return WaitForMultipleObjects(2, handles, FALSE, 0);
         },
         WAIT_FAILED, nullptr},
        {"MsgWaitForMultipleObjects",
         [](HANDLE h) { return MsgWaitForMultipleObjects(1, &h, FALSE, 0, QS_ALLINPUT); },
         WAIT_FAILED, nullptr},
        {"GetExitCodeThread", [&](HANDLE h) { return GetExitCodeThread(h, &code); }, FALSE,
         event.get()},
        {"GetExitCodeProcess", [&](HANDLE h) { return GetExitCodeProcess(h, &code); }, FALSE,
         GetCurrentThread()},
        {"TerminateProcess", [](HANDLE h) { return TerminateProcess(h, 1); }, FALSE, event.get()},
    };
    const HANDLE never = reinterpret_cast<HANDLE>(0x7FFF0000);
    for (const auto &c : calls) {
        std::vector<std::pair<std::string, HANDLE>> handles
            = {{"NULL", nullptr}, {"closed", closed}, {"never issued", never}};
        if (c.wrongType)
            handles.emplace_back("wrong type", c.wrongType);
        for (const auto &[kind, handle] : handles) {
            SCOPED_TRACE(std::string(c.name) + " with a " + kind + " handle");
            SetLastError(0);
            EXPECT_EQ(c.call(handle), c.failure);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
    }
}

/* NULL where a pointer is required. */
TEST(Handles, NullPointersAreRefused)
{
    const struct {
        const char *name;
        std::function<uint64_t()> call;
        uint64_t failure;
    } calls[] = {
        {"OpenEventW",
         [] { return reinterpret_cast<uint64_t>(OpenEventW(SYNCHRONIZE, FALSE, nullptr)); }, 0},
        {"OpenSemaphoreW",
         [] { return reinterpret_cast<uint64_t>(OpenSemaphoreW(SYNCHRONIZE, FALSE, nullptr)); }, 0},
        {"OpenMutexW",
         [] { return reinterpret_cast<uint64_t>(OpenMutexW(SYNCHRONIZE, FALSE, nullptr)); }, 0},
        {"WaitForMultipleObjects", [] { return WaitForMultipleObjects(1, nullptr, FALSE, 0); },
         WAIT_FAILED},
        {"GetExitCodeThread", [] { return GetExitCodeThread(GetCurrentThread(), nullptr); }, FALSE},
        {"GetExitCodeProcess", [] { return GetExitCodeProcess(GetCurrentProcess(), nullptr); },
         FALSE},
        {"CreateProcessW without start-up record",
         [] {
             PROCESS_INFORMATION info {};
             return CreateProcessW(u"/bin/true", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, nullptr, &info);
         },
         FALSE},
        {"CreateProcessW without information",
         [] {
             STARTUPINFOW startup {};
             return CreateProcessW(u"/bin/true", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, nullptr);
         },
         FALSE},
        {"CreateProcessW without program",
         [] {
             STARTUPINFOW startup {};
             PROCESS_INFORMATION info {};
             return CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &info);
         },
         FALSE},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(c.call(), c.failure);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}
