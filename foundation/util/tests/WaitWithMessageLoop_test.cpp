/*
 * The message-pumping wait: it empties the thread's queue while it waits and returns on the
 * handle, the time-out or a failure.
 */
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"

#include "foundation/util/WaitWithMessageLoop.h"

namespace {

class WaitWithMessageLoopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(event_);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }

    static bool queueIsEmpty()
    {
        MSG message;
        return !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }

    platform::UniqueKernelHandle event_;
};

TEST_F(WaitWithMessageLoopTest, ZeroTimeOutReturnsAtOnceAfterEmptyingTheQueue)
{
    EXPECT_EQ(WaitWithMessageLoop(event_.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 1, 2));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 3, 4));
    EXPECT_EQ(WaitWithMessageLoop(event_.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(queueIsEmpty());

    SetEvent(event_.get());
    EXPECT_EQ(WaitWithMessageLoop(event_.get(), 0), WAIT_OBJECT_0);
}

TEST_F(WaitWithMessageLoopTest, DispatchesMessagesPostedDuringTheWaitUntilTheHandleIsSignalled)
{
    for (const DWORD timeout : {INFINITE, 60000u}) {
        SCOPED_TRACE(timeout);
        ResetEvent(event_.get());
        const DWORD waiter = GetCurrentThreadId();
        std::thread poster([&] {
            for (int i = 0; i < 50; ++i) {
                PostThreadMessageW(waiter, WM_APP, i, 0);
                Sleep(2);
            }
            /* Time for the waiter to take the last ones before the handle ends the wait. */
            Sleep(200);
            SetEvent(event_.get());
        });
        EXPECT_EQ(WaitWithMessageLoop(event_.get(), timeout), WAIT_OBJECT_0);
        poster.join();
        EXPECT_TRUE(queueIsEmpty());
    }
}

TEST_F(WaitWithMessageLoopTest, FiniteTimeOutEndsTheWait)
{
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
    EXPECT_EQ(WaitWithMessageLoop(event_.get(), 100), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(queueIsEmpty());
}

TEST_F(WaitWithMessageLoopTest, InvalidHandleFails)
{
    EXPECT_EQ(WaitWithMessageLoop(nullptr, 100), WAIT_FAILED);
    EXPECT_EQ(WaitWithMessageLoop(reinterpret_cast<HANDLE>(0x7777), 0), WAIT_FAILED);
}

} // namespace
