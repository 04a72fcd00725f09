/*
 * The module's scanner objects: button-poll arbitration, the dead-client sweep (on the loop
 * thread, leaving the swept client's COM object answering an error, never freeing a scanner
 * under its own call), events forwarded while clients come and go, the service-owned
 * object's FriendlyName, the device-present event and the presence test.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/device/device_list.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/variant.h"
#include "platform/session/wtsapi32.h"

#include "interfaces/lld/LLDPresentEvent.h"

#include "scanhal/module/tests/ModuleTestSupport.h"
#include "tests/support/child_process.h"

namespace hal_module_test {
namespace {

/* The id of a process that has ended and been reaped. */
LONG DeadPid()
{
    scanstack::test::ChildProcess child("/bin/true", {});
    child.wait(std::chrono::seconds(10));
    return static_cast<LONG>(child.pid());
}

/* A scanner whose read runs the module's sweep, as a driver wait that pumps the apartment's
 * messages runs another client's open, and then goes on with its own state. */
class SweepingScanner : public ObservedScanner
{
public:
    using ObservedScanner::ObservedScanner;

    HRESULT raw_Read(BSTR, BSTR, LONG) override
    {
        sweep();
        destroyedDuringRead = destroyedOn != 0;
        return m_lPID != 0 ? S_OK : E_FAIL;
    }

    static inline std::function<void()> sweep;
    static inline bool destroyedDuringRead = false;
};

class ArbitrationTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        module_.setServiceScanner(&service_);
    }
    void TearDown() override { module_.setServiceScanner(nullptr); }

    ObservedScanner service_ {&module_, kSymbolicName, u"", u"", true};
};

TEST_F(ArbitrationTest, DisablersHoldTheButtonsUntilTheLastEnables)
{
    ObservedHAL *a = newClient();
    ObservedHAL *b = newClient();
    const LONG self = static_cast<LONG>(GetCurrentProcessId());
    module_.DisableButtonPolling(module_.client(0), self);
    EXPECT_FALSE(service_.buttonsEnabled());
    module_.DisableButtonPolling(module_.client(0), self);
    module_.DisableButtonPolling(module_.client(1), self);
    module_.EnableButtonPolling(module_.client(0));
    EXPECT_FALSE(service_.buttonsEnabled());
    /* The object's release drops its entry. */
    b->Release();
    EXPECT_TRUE(service_.buttonsEnabled());
    a->Release();
    EXPECT_EQ(module_.ClientCount(), 0u);
}

TEST_F(ArbitrationTest, OnlyADisablerOfTheActiveSessionCounts)
{
    ObservedHAL *a = newClient();
    module_.DisableButtonPolling(module_.client(0), static_cast<LONG>(GetCurrentProcessId()));
    ASSERT_FALSE(service_.buttonsEnabled());
    platform::session::setActiveConsoleSession(2);
    module_.UpdateButtonPolling();
    EXPECT_TRUE(service_.buttonsEnabled());
    platform::session::setActiveConsoleSession(1);
    module_.UpdateButtonPolling();
    EXPECT_FALSE(service_.buttonsEnabled());
    a->Release();
    EXPECT_TRUE(service_.buttonsEnabled());
}

TEST_F(ArbitrationTest, SweepReleasesDeadClientsAndTheirDisables)
{
    ObservedHAL *dead = newClient();
    ObservedHAL *alive = newClient();
    ObservedHAL *unknown = newClient();
    const LONG deadPid = DeadPid();
    module_.DisableButtonPolling(module_.client(0), deadPid);
    ASSERT_FALSE(service_.buttonsEnabled());
    module_.client(0)->setPid(deadPid);
    module_.client(1)->setPid(static_cast<LONG>(GetCurrentProcessId()));

    module_.ReleaseDeadClients();
    EXPECT_EQ(module_.ClientCount(), 2u);
    EXPECT_TRUE(service_.buttonsEnabled());

    LONG status = 0;
    EXPECT_EQ(dead->UnlockScanner(&status), RPC_E_DISCONNECTED);
    EXPECT_EQ(dead->LockScanner(1, &status, 0), RPC_E_DISCONNECTED);
    EXPECT_EQ(dead->Control(14, nullptr, nullptr, nullptr, nullptr), RPC_E_DISCONNECTED);
    EXPECT_EQ(dead->Read(nullptr, nullptr, 3), RPC_E_DISCONNECTED);
    EXPECT_NE(alive->UnlockScanner(&status), RPC_E_DISCONNECTED);
    EXPECT_NE(unknown->UnlockScanner(&status), RPC_E_DISCONNECTED);

    dead->Release();
    alive->Release();
    unknown->Release();
    EXPECT_EQ(module_.ClientCount(), 0u);
}

/* A client that dies during its disable is swept by the disable's own sweep: the disable
 * that follows names an object no longer listed, and must not hold the buttons for good. */
TEST_F(ArbitrationTest, ADisableForASweptClientIsDropped)
{
    ObservedHAL *dead = newClient();
    const LONG deadPid = DeadPid();
    ObservedScanner *scanner = module_.client(0);
    scanner->setPid(deadPid);
    module_.DisableButtonPolling(scanner, deadPid);
    EXPECT_EQ(module_.ClientCount(), 0u);
    EXPECT_TRUE(service_.buttonsEnabled());
    module_.UpdateButtonPolling();
    EXPECT_TRUE(service_.buttonsEnabled()) << "the swept client's disable was kept";
    dead->Release();
}

/* A client process this one cannot open for want of descriptors is not known to be gone:
 * the sweep must not take a live client's object in the middle of its job. */
TEST_F(ModuleTest, TheSweepKeepsAClientItCannotOpenForWantOfDescriptors)
{
    ObservedHAL *client = newClient();
    module_.client(0)->setPid(static_cast<LONG>(GetCurrentProcessId()));
    module_.SweepDeadClients();
    ASSERT_EQ(module_.ClientCount(), 1u);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    /* Every descriptor below the lowest free one is taken: none can be made. */
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    module_.SweepDeadClients();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(module_.ClientCount(), 1u) << "a live client was swept";
    client->Release();
}

/* A client records its process and session (code 35) on its thread while sweeps read them
 * on another. */
TEST_F(ModuleTest, AClientRecordsItsProcessBesideASweep)
{
    ObservedHAL *client = newClient();
    std::atomic<bool> done {false};
    std::thread sweeper([&] {
        while (!done)
            module_.SweepDeadClients();
    });
    VARIANT pid;
    VariantInit(&pid);
    pid.vt = VT_UI4;
    pid.ulVal = GetCurrentProcessId();
    for (int i = 0; i < 200; ++i) {
        BSTR out = nullptr;
        VARIANT bufOut;
        VariantInit(&bufOut);
        EXPECT_EQ(client->Control(35, nullptr, &out, &pid, &bufOut), S_OK);
        SysFreeString(out);
        VariantClear(&bufOut);
    }
    done = true;
    sweeper.join();
    EXPECT_EQ(module_.ClientCount(), 1u);
    client->Release();
}

TEST_F(ModuleTest, SweepAskedOnAnotherThreadRunsOnTheLoop)
{
    ObservedHAL *client = newClient();
    module_.client(0)->setPid(DeadPid());
    ObservedScanner::destroyedOn = 0;

    DWORD loopThread = 0;
    std::thread loop([&] {
        loopThread = GetCurrentThreadId();
        module_.RunMessageLoop();
    });
    for (int tries = 0; tries < 1000 && module_.loopThread() == 0; ++tries)
        Sleep(10);
    module_.ReleaseDeadClients();
    for (int tries = 0; tries < 1000 && ObservedScanner::destroyedOn == 0; ++tries)
        Sleep(10);
    SetEvent(module_.stopEvent());
    loop.join();
    EXPECT_EQ(ObservedScanner::destroyedOn.load(), loopThread);
    EXPECT_EQ(module_.ClientCount(), 0u);
    client->Release();
}

/* The loop serves what is queued before it waits: the idle sweep, which comes only after a
 * wait without new input, never runs between the messages of a burst that was queued at
 * once, so the dead client's object is still there when the burst's quit ends the loop. */
TEST_F(ModuleTest, ABurstOfQueuedMessagesIsServedWithoutIdleWaits)
{
    ObservedHAL *client = newClient();
    module_.client(0)->setPid(DeadPid());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, static_cast<WPARAM>(i), 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0));
    module_.RunMessageLoop();
    EXPECT_EQ(module_.ClientCount(), 1u) << "the loop fell idle between queued messages";
    client->Release();
}

TEST_F(ModuleTest, ASweepInsideTheClientsOwnCallFreesItsScannerOnlyAfterTheCall)
{
    auto *object = new CZBRHALScannerClassT<CLSID_ZBRHALPQMT_7, SweepingScanner>(module_);
    ASSERT_EQ(object->FinalConstruct(), S_OK);
    module_.client(0)->setPid(DeadPid());
    ObservedScanner::destroyedOn = 0;
    SweepingScanner::sweep = [this] { module_.ReleaseDeadClients(); };

    EXPECT_EQ(object->Read(nullptr, nullptr, 3), S_OK);
    EXPECT_FALSE(SweepingScanner::destroyedDuringRead);
    EXPECT_NE(ObservedScanner::destroyedOn.load(), 0u);
    EXPECT_EQ(module_.ClientCount(), 0u);
    EXPECT_EQ(object->Read(nullptr, nullptr, 3), RPC_E_DISCONNECTED);
    object->Release();
}

/* A scanner whose event forward waits, as one does for a client's lock wait that holds the
 * object's lock, until the test lets it go on. */
class WaitingScanner : public ObservedScanner
{
public:
    using ObservedScanner::ObservedScanner;
    ~WaitingScanner() override { waitedDestroyedOn = GetCurrentThreadId(); }

    HRESULT SessionStateChanged(DWORD) override
    {
        entered.set_value();
        return goOn.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? S_OK : E_FAIL;
    }

    static inline std::promise<void> entered;
    static inline std::shared_future<void> goOn;
    static inline std::atomic<DWORD> waitedDestroyedOn = 0;
};

/* While a forward waits for one client, the module's locks are free: clients join, leave and
 * are swept, and the waited-for object, released meanwhile, lives until the forward ends. */
TEST_F(ModuleTest, AForwardWaitingForAClientHoldsNoModuleLock)
{
    std::promise<void> release;
    WaitingScanner::entered = std::promise<void>();
    WaitingScanner::goOn = release.get_future().share();
    std::future<void> entered = WaitingScanner::entered.get_future();
    auto *waited = new CZBRHALScannerClassT<CLSID_ZBRHALPQMT_7, WaitingScanner>(module_);
    ASSERT_EQ(waited->FinalConstruct(), S_OK);
    WaitingScanner::waitedDestroyedOn = 0;
    module_.passNotifications = true;

    DWORD handlerThread = 0;
    std::thread handler([&] {
        handlerThread = GetCurrentThreadId();
        module_.NotifyAllLLDs(7);
    });
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);

    auto meanwhile = std::async(std::launch::async, [&] {
        ObservedHAL *joined = newClient();
        module_.client(1)->setPid(DeadPid());
        module_.SweepDeadClients();
        waited->Release();
        const size_t left = module_.ClientCount();
        joined->Release();
        return left;
    });
    const bool done = meanwhile.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(done) << "a module lock was held across the forward";
    EXPECT_EQ(WaitingScanner::waitedDestroyedOn.load(), 0u) << "destroyed under the forward";
    release.set_value();
    handler.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(meanwhile.get(), 0u);
    EXPECT_EQ(WaitingScanner::waitedDestroyedOn.load(), handlerThread);
}

/* The service-owned object names the consumer's button events after the device, so it
 * needs the FriendlyName from the start, or from the loop once the device key has one. */
TEST_F(ModuleTest, ServiceScannerHasTheDevicesFriendlyName)
{
    const std::unique_ptr<CZBRHALScanner> service(module_.createServiceScanner());
    EXPECT_EQ(service->GetFriendlyName(), u"Damsur Orbit Scanner");
    module_.setServiceScanner(nullptr);

    setDeviceKeyString(u"FriendlyName", u"");
    TestModule late;
    ASSERT_EQ(late.InitFromModulePath(kExePath), 0);
    const std::unique_ptr<CZBRHALScanner> lateService(late.createServiceScanner());
    EXPECT_EQ(lateService->GetFriendlyName(), u"");
    setDeviceKeyString(u"FriendlyName", u"Damsur Orbit Scanner #2");
    PostQuitMessage(0);
    late.RunMessageLoop();
    EXPECT_EQ(lateService->GetFriendlyName(), u"Damsur Orbit Scanner #2");
    late.setServiceScanner(nullptr);
}

TEST_F(ModuleTest, OnlineEventNamedAfterTheDevice)
{
    module_.CreateOnlineEvent();
    ASSERT_NE(module_.onlineEvent(), nullptr);
    platform::UniqueKernelHandle opened(
        OpenEventW(SYNCHRONIZE, FALSE, GetPresentEventName(kSymbolicName).c_str()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_TIMEOUT);
}

TEST_F(ModuleTest, NoOnlineEventWithoutVidInTheName)
{
    setDeviceKeyString(u"SymbolicName",
                       u"\\\\?\\root#image#0000#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
    TestModule module;
    ASSERT_EQ(module.InitFromModulePath(kExePath), 0);
    module.CreateOnlineEvent();
    EXPECT_EQ(module.onlineEvent(), nullptr);
}

TEST_F(ModuleTest, IsOnLineFollowsThePresentDevice)
{
    EXPECT_FALSE(module_.IsOnLine());
    const platform::device::DeviceEntry entry = ScannerEntry();
    ASSERT_TRUE(platform::device::plug(entry));
    /* The driver key answers a name in another case. */
    setDeviceKeyString(u"SymbolicName", UpperSymbolicName());
    EXPECT_TRUE(module_.IsOnLine());
    ASSERT_TRUE(platform::device::unplug(entry.instance));
    EXPECT_FALSE(module_.IsOnLine());
}

} // namespace
} // namespace hal_module_test
