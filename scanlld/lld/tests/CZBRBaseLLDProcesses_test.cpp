/*
 * The exclusive-use semaphore and the wake-up event shared with another process.
 */
#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"

#include "scanlld/lld/CZBRBaseLLD.h"
#include "scanlld/lld/tests/LLDTestSupport.h"
#include "scanlld/result/LLDError.h"
#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;
using namespace lldtest;
using scanstack::test::ChildProcess;

// All three names share one namespace with the helper process, which opens the same semaphore and
// events by name.
constexpr const WCHAR *kPrefix = u"Global\\PQMTLLD_";
constexpr const WCHAR *kReady = u"Global\\lldtest.ready";
constexpr const WCHAR *kRelease = u"Global\\lldtest.release";

std::string utf8(const std::u16string &text)
{
    return platform::toUtf8(text);
}

platform::UniqueKernelHandle makeEvent(const WCHAR *name)
{
    // The events are manual-reset, so a signal stays visible until the other side looks at it.
    platform::UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, name));
    EXPECT_TRUE(event);
    return event;
}

TEST(NamedSemaphoreAcrossProcesses, HolderElsewhereMakesTheReservationWaitThenFail)
{
    auto ready = makeEvent(kReady);
    auto release = makeEvent(kRelease);
    ChildProcess holder(
        "scanlld_lld_helper",
        {"reserve", utf8(kDevicePath), utf8(kPrefix), utf8(kReady), utf8(kRelease)});
    // The helper signals ready only after its own reservation succeeded, so the count is already
    // taken here.
    ASSERT_EQ(WaitForSingleObject(ready.get(), 10000), WAIT_OBJECT_0) << "holder reserved";

    TestLLD lld;
    lld.m_strObjectPrefix = kPrefix;
    // The 200 ms wait times out because the helper still holds the only count.
    EXPECT_EQ(lld.ReserveNamedSemaphore(200), LLD_ERR_IN_USE);
    EXPECT_TRUE(lld.m_hSemaphore) << "the handle stays for the next reservation";

    /* Once the holder gives the count back, the reservation succeeds. */
    ASSERT_TRUE(SetEvent(release.get()));
    // Setting release lets the helper give the count back and exit, so the same kept handle now
    // gets it.
    EXPECT_EQ(lld.ReserveNamedSemaphore(10000), 0u);
    EXPECT_EQ(holder.wait(10s), 0);
}

TEST(NamedSemaphoreAcrossProcesses, WaitingReservationGetsTheCountWhenItIsGivenBack)
{
    auto ready = makeEvent(kReady);
    auto release = makeEvent(kRelease);
    TestLLD lld;
    lld.m_strObjectPrefix = kPrefix;
    // A timeout of 0 succeeds because this process creates the semaphore with its single count.
    ASSERT_EQ(lld.ReserveNamedSemaphore(0), 0u);

    ChildProcess waiter(
        "scanlld_lld_helper",
        {"reserve", utf8(kDevicePath), utf8(kPrefix), utf8(kReady), utf8(kRelease)});
    // The 300 ms timeout shows the helper is blocked in its reservation while this process holds
    // the count.
    EXPECT_EQ(WaitForSingleObject(ready.get(), 300), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the other process waits while this one holds the count";
    // The count is given back directly, since ReleaseNamedSemaphore only drops the handle.
    ASSERT_TRUE(ReleaseSemaphore(lld.m_hSemaphore.get(), 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(ready.get(), 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(SetEvent(release.get()));
    EXPECT_EQ(waiter.wait(10s), 0);
}

TEST(NamedSemaphoreAcrossProcesses, DeadHoldersSemaphoreGoesWithItsLastHandle)
{
    auto ready = makeEvent(kReady);
    ChildProcess holder("scanlld_lld_helper",
                        {"reserve-and-sleep", utf8(kDevicePath), utf8(kPrefix), utf8(kReady)});
    ASSERT_EQ(WaitForSingleObject(ready.get(), 10000), WAIT_OBJECT_0);
    // The killed helper gives nothing back; the test relies on the semaphore disappearing with the
    // last handle.
    holder.kill(SIGKILL);
    ASSERT_TRUE(holder.wait(10s).has_value());

    /* No process holds a handle any more: the next open makes a fresh semaphore. */
    TestLLD lld;
    lld.m_strObjectPrefix = kPrefix;
    // A zero-timeout reservation succeeds only because a fresh semaphore starts with its count of
    // 1.
    EXPECT_EQ(lld.ReserveNamedSemaphore(0), 0u);
}

TEST(WakeupEventAcrossProcesses, SignalFromAnotherProcessReachesThisOne)
{
    // A friendly name containing '#' makes both processes strip the same first '#' when building
    // the event name.
    addTestScanner(u"Orbit#1#2");
    TestLLD lld;
    ASSERT_EQ(lld.OpenNamedEvent(kPrefix), 0u);
    ChildProcess waker("scanlld_lld_helper", {"wake", utf8(kDevicePath), utf8(kPrefix)});
    EXPECT_EQ(waker.wait(10s), 0);
    EXPECT_EQ(WaitForSingleObject(lld.m_hWakeupEvent.get(), 10000), WAIT_OBJECT_0);
    // The event is auto-reset, so the first wait consumed the single signal and a second wait
    // times out.
    EXPECT_EQ(WaitForSingleObject(lld.m_hWakeupEvent.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

} // namespace
