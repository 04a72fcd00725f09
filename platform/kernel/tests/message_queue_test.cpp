/*
 * Thread message queues: posting, retrieval, the quit message and message waits.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"

using platform::UniqueKernelHandle;

namespace {

/* A thread that made its queue and waits until told to end. */
class QueueThread
{
public:
    QueueThread()
        : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this] {
              MSG message;
              PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
              id_ = GetCurrentThreadId();
              SetEvent(ready_.get());
              WaitForSingleObject(stop_.get(), INFINITE);
          })
    {
        WaitForSingleObject(ready_.get(), INFINITE);
    }
    ~QueueThread() { stop(); }

    DWORD id() const { return id_; }
    void stop()
    {
        if (thread_.joinable()) {
            SetEvent(stop_.get());
            thread_.join();
        }
    }

private:
    UniqueKernelHandle ready_;
    UniqueKernelHandle stop_;
    std::atomic<DWORD> id_ {0};
    std::thread thread_;
};

} // namespace

TEST(MessageQueue, PostedMessagesComeInOrder)
{
    MSG message {};
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 10, 20));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 30, 40));

    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(message.hwnd, nullptr);
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(message.wParam, 10u);
    EXPECT_EQ(message.lParam, 20);
    EXPECT_FALSE(TranslateMessage(&message));
    EXPECT_EQ(DispatchMessageW(&message), 0);

    ASSERT_TRUE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_APP));
    EXPECT_EQ(message.wParam, 30u);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, FiltersSelectByRangeButAlwaysTakeQuit)
{
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
    MSG message {};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_APP));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));

    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 7, 0));
    EXPECT_EQ(GetMessageW(&message, nullptr, WM_APP, WM_APP), 0);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 7u);
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER));
}

TEST(MessageQueue, PostQuitMessageComesAfterPendingMessages)
{
    PostQuitMessage(3);
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 1, 0));
    MSG message {};
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, PostingNeedsTheTargetsQueue)
{
    std::atomic<DWORD> noQueue {0};
    UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread plain([&] {
        noQueue = GetCurrentThreadId();
        WaitForSingleObject(go.get(), INFINITE);
    });
    while (noQueue == 0)
        Sleep(1);
    EXPECT_FALSE(PostThreadMessageW(noQueue, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    SetEvent(go.get());
    plain.join();

    QueueThread withQueue;
    EXPECT_TRUE(PostThreadMessageW(withQueue.id(), WM_USER, 0, 0));
    withQueue.stop();
    EXPECT_FALSE(PostThreadMessageW(withQueue.id(), WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

    EXPECT_FALSE(PostThreadMessageW(0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(MessageQueue, MsgWaitIsWokenByAPostFromAnotherThread)
{
    MSG message {};
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    const DWORD me = GetCurrentThreadId();
    /* Beside a named object, the wait also sleeps on the world's word. */
    for (const char16_t *name : {static_cast<const char16_t *>(nullptr), u"never"}) {
        SCOPED_TRACE(name ? "beside a named event" : "beside an event");
        UniqueKernelHandle never(CreateEventW(nullptr, TRUE, FALSE, name));
        UniqueKernelHandle answered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        /* The poster stays until the wait has answered, so its end is not what wakes it; a
         * wait that sleeps through the post leaves it giving up. */
        bool gaveUp = false;
        std::thread poster([&] {
            Sleep(30);
            PostThreadMessageW(me, WM_USER + 5, 0, 0);
            gaveUp = WaitForSingleObject(answered.get(), 10000) == WAIT_TIMEOUT;
        });
        const HANDLE handles[] = {never.get()};
        EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 20000, QS_ALLINPUT),
                  WAIT_OBJECT_0 + 1);
        SetEvent(answered.get());
        poster.join();
        EXPECT_FALSE(gaveUp);
        ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    }
    ASSERT_TRUE(PostThreadMessageW(me, WM_USER + 5, 0, 0));
    /* The message stays queued, so the wait answers at once until it is taken. */
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE),
              WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_KEY),
              static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 5));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT),
              static_cast<DWORD>(WAIT_TIMEOUT));
}

/* A message wait sleeps on its own objects' words and its queue's (beside the world's word for
 * a named object), so the changes of the process's other objects (a driver's transfers beside
 * a service's message loop, or beside a button thread's wait for the scanner's named
 * semaphore) do not wake it: the waiting thread blocks a handful of times, not once per
 * change. */
TEST(MessageQueue, AMessageWaitSleepsThroughOtherObjectsChanges)
{
    constexpr int kChanges = 500;
    UniqueKernelHandle mine(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle named(CreateSemaphoreW(nullptr, 0, 1, u"message wait semaphore"));
    UniqueKernelHandle other(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueKernelHandle waiting(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(named);
    const struct {
        const char *name;
        std::vector<HANDLE> objects;
        bool messageWait;
    } cases[] = {
        {"MsgWaitForMultipleObjects", {mine.get()}, true},
        {"MsgWaitForMultipleObjects on a named object", {named.get()}, true},
        {"MsgWaitForMultipleObjects on a named and a local object",
         {named.get(), mine.get()},
         true},
        {"GetMessageW", {}, false},
    };
    for (const auto &wait : cases) {
        SCOPED_TRACE(wait.name);
        std::atomic<DWORD> waiter {0};
        long blocks = 0;
        DWORD result = 0;
        ResetEvent(waiting.get());
        std::thread thread([&] {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
            waiter = GetCurrentThreadId();
            rusage before {};
            getrusage(RUSAGE_THREAD, &before);
            SetEvent(waiting.get());
            if (wait.messageWait)
                result = MsgWaitForMultipleObjects(static_cast<DWORD>(wait.objects.size()),
                                                   wait.objects.data(), FALSE, 20000, QS_ALLINPUT);
            else
                GetMessageW(&message, nullptr, 0, 0);
            rusage after {};
            getrusage(RUSAGE_THREAD, &after);
            blocks = after.ru_nvcsw - before.ru_nvcsw;
        });
        WaitForSingleObject(waiting.get(), 10000);
        Sleep(20);
        /* Set after a reset, each a change that could satisfy a waiter, and apart, so that
         * each finds a waiter it wakes asleep. */
        for (int i = 0; i < kChanges; ++i) {
            ResetEvent(other.get());
            SetEvent(other.get());
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        PostThreadMessageW(waiter, WM_USER + 7, 0, 0);
        thread.join();
        EXPECT_LT(blocks, kChanges / 20);
        if (wait.messageWait) {
            EXPECT_EQ(result, WAIT_OBJECT_0 + wait.objects.size());
        }
    }
}

/* The wait wakes for input that came since the thread last looked at its queue (a
 * retrieval, whatever it found), not for messages that were there when it looked. Each
 * step acts on the thread's own queue, then waits for 0 ms. */
TEST(MessageQueue, MsgWaitWakesForNewInputOnly)
{
    const DWORD me = GetCurrentThreadId();
    MSG message {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) { }
    const DWORD input = WAIT_OBJECT_0;
    const DWORD none = WAIT_TIMEOUT;
    const struct {
        const char *step;
        std::function<void()> act;
        DWORD answer;
        DWORD withInputAvailable;
    } steps[] = {
        {"nothing queued, nothing new", [] {}, none, none},
        {"a post is new input", [&] { PostThreadMessageW(me, WM_USER, 1, 0); }, input, input},
        {"waiting is no look", [] {}, input, input},
        {"a peek that leaves it looked",
         [&] { PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); }, none, input},
        {"a second post", [&] { PostThreadMessageW(me, WM_USER, 2, 0); }, input, input},
        {"a get takes the first, the second was seen",
         [&] { GetMessageW(&message, nullptr, 0, 0); }, none, input},
        {"a peek whose filter takes nothing looks too",
         [&] {
             PostThreadMessageW(me, WM_USER, 3, 0);
             PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_REMOVE);
         },
         none, input},
        {"the quit is new input", [] { PostQuitMessage(0); }, input, input},
        {"all taken",
         [&] {
             while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) { }
         },
         none, none},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
                  step.withInputAvailable);
        EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), step.answer);
    }
}

/* A queue takes 10,000 posts, as Windows' default quota; the next fails until one is
 * taken. The quit is a flag and always goes in. */
TEST(MessageQueue, PostsStopAtTheQuota)
{
    QueueThread target;
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(PostThreadMessageW(target.id(), WM_USER, static_cast<WPARAM>(i), 0)) << i;
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(target.id(), WM_USER, 10000, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_FALSE(PostThreadMessageW(target.id(), WM_QUIT, 0, 0));

    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0)) << i;
    EXPECT_FALSE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
    PostQuitMessage(4);
    MSG message {};
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
    int taken = 1;
    while (GetMessageW(&message, nullptr, 0, 0) == TRUE)
        ++taken;
    EXPECT_EQ(taken, 10001);
    EXPECT_EQ(message.wParam, 4u);
}

TEST(MessageQueue, MsgWaitPrefersSignaledObjectsAndHonoursWaitAll)
{
    UniqueKernelHandle set(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
    const HANDLE handles[] = {set.get()};
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, handles, 0, QS_ALLINPUT, MWMO_WAITALL), WAIT_OBJECT_0);
    MSG message {};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, handles, 0, QS_ALLINPUT, MWMO_WAITALL),
              static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(MessageQueue, BadArguments)
{
    MSG message {};
    const HWND window = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetMessageW(&message, window, 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PeekMessageW(nullptr, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(TranslateMessage(nullptr));
    EXPECT_EQ(DispatchMessageW(nullptr), 0);

    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS, GetCurrentProcess());
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0, QS_ALLINPUT),
              WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0x80), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const HANDLE closed[] = {reinterpret_cast<HANDLE>(0x7FFF0000)};
    EXPECT_EQ(MsgWaitForMultipleObjects(1, closed, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
