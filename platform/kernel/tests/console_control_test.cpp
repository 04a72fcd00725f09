/*
 * Console control events: the signals as control types, the handler chain's order and
 * end, and the default action when no handler takes an event.
 */
#include <csignal>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/consoleapi.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"

namespace {

constexpr DWORD kHangGuardMs = 10000;

/* What the routines saw, in order: "first:5" is the first routine called with type 5. */
std::mutex g_lock;
std::vector<std::string> g_calls;
bool g_firstAnswers = false;
bool g_secondAnswers = false;
HANDLE g_called = nullptr; /* set by the first routine, the chain's last */

BOOL WINAPI firstRoutine(DWORD ctrlType)
{
    {
        std::lock_guard guard(g_lock);
        g_calls.push_back("first:" + std::to_string(ctrlType));
    }
    SetEvent(g_called);
    return g_firstAnswers;
}

BOOL WINAPI secondRoutine(DWORD ctrlType)
{
    std::lock_guard guard(g_lock);
    g_calls.push_back("second:" + std::to_string(ctrlType));
    if (g_secondAnswers)
        SetEvent(g_called);
    return g_secondAnswers;
}

std::vector<std::string> callsAfter(int signal)
{
    {
        std::lock_guard guard(g_lock);
        g_calls.clear();
    }
    ResetEvent(g_called);
    ::kill(::getpid(), signal);
    EXPECT_EQ(WaitForSingleObject(g_called, kHangGuardMs), WAIT_OBJECT_0);
    std::lock_guard guard(g_lock);
    return g_calls;
}

} // namespace

/* The death tests start the binary again, so the console thread runs in their child. */
class ConsoleControl : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleControl, SignalsReachTheChainLastRegisteredFirst)
{
    platform::UniqueKernelHandle called(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_called = called.get();
    ASSERT_TRUE(SetConsoleCtrlHandler(firstRoutine, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(secondRoutine, TRUE));
    g_firstAnswers = true;

    const struct {
        const char *name;
        int signal;
        bool secondAnswers;
        std::vector<std::string> calls;
    } cases[] = {
        {"SIGINT, the second passes it on", SIGINT, false, {"second:0", "first:0"}},
        {"SIGHUP, the second passes it on", SIGHUP, false, {"second:5", "first:5"}},
        {"SIGTERM, the second passes it on", SIGTERM, false, {"second:6", "first:6"}},
        {"SIGTERM, the second takes it", SIGTERM, true, {"second:6"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_secondAnswers = c.secondAnswers;
        EXPECT_EQ(callsAfter(c.signal), c.calls);
    }

    ASSERT_TRUE(SetConsoleCtrlHandler(secondRoutine, FALSE));
    EXPECT_EQ(callsAfter(SIGHUP), std::vector<std::string> {"first:5"});
    SetLastError(0);
    EXPECT_FALSE(SetConsoleCtrlHandler(secondRoutine, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetConsoleCtrlHandler(nullptr, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(SetConsoleCtrlHandler(firstRoutine, FALSE));
    g_called = nullptr;
}

/* No routine takes the event: the process ends by its signal, as without routines. */
TEST_F(ConsoleControl, AnEventNoRoutineTakesEndsTheProcessByItsSignal)
{
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                platform::UniqueKernelHandle called(CreateEventW(nullptr, TRUE, FALSE, nullptr));
                g_called = called.get();
                g_firstAnswers = false;
                SetConsoleCtrlHandler(firstRoutine, TRUE);
                ::kill(::getpid(), signal);
                Sleep(kHangGuardMs);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
    }
}
