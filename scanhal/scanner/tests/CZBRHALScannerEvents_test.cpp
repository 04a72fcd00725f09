/*
 * Events of the service and the button-poll thread of the service-owned object, over the
 * scripted driver: the forward of a client's object, the thread's start and stop with the
 * device, presses to the consumer's events, the take-over's suspension and the sweep while a
 * client holds the lock.
 */
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/kernel/synchapi.h"
#include "platform/registry/winreg.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanhal/scanner/HALButtons.h"
#include "scanhal/scanner/ZBRHALEvents.h"
#include "scanhal/scanner/ZBRHALResults.h"
#include "scanhal/scanner/tests/ScannerTestSupport.h"

using namespace scanhal::test;

namespace {

const std::u16string kFriendlyName = u"Damsur Orbit Scanner";

std::u16string pressDocument(int id, int function, const char16_t *length)
{
    return u"<Buttons>\r\n<Button ID=\"" + Decimal(id) + u"\">\r\n<Event Function=\""
        + Decimal(function) + u"\">" + length + u"</Event>\r\n</Button>\r\n</Buttons>";
}

/* Waits up to 10 s for the condition; the machines are shared, so the bound is generous. */
bool eventually(const std::function<bool()> &condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class ButtonThreadTest : public ScannerTest
{
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        service_ = makeScanner(true);
        service_->SetFriendlyName(kFriendlyName);
    }

    void TearDown() override
    {
        service_->SessionStateChanged(ZBRHAL_EVENT_SERVICE_STOP);
        service_.reset();
        ScannerTest::TearDown();
    }

    /* A consumer's event, as the consumer creates it. */
    platform::UniqueKernelHandle consumerEvent(const std::u16string &name)
    {
        return platform::UniqueKernelHandle(CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
    }

    std::unique_ptr<CZBRHALScanner> service_;
};

} // namespace

TEST_F(ScannerTest, ClientObjectForwardsEventsToItsDevice)
{
    auto scanner = makeScanner();
    EXPECT_EQ(scanner->SessionStateChanged(ZBRHAL_EVENT_SESSION_LOCK), S_OK);
    EXPECT_TRUE(script_->codes().empty());

    ASSERT_TRUE(scanner->OpenScanner());
    script_->reset();
    script_->answer(LLD_CC_SESSION_STATE_CHANGED,
                    {{}, {FALSE, {}, {}, FakeResultDocument(0x8003)}});
    EXPECT_EQ(scanner->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
    EXPECT_EQ(scanner->SessionStateChanged(ZBRHAL_EVENT_SUSPEND), ZBRHAL_RC_LLD_FAILED);
    EXPECT_TRUE(logged(u"ccSessionStateChanged Failed: \"" + FakeResultDocument(0x8003) + u"\""));
    const auto calls = script_->callsOf(LLD_CC_SESSION_STATE_CHANGED);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].in, (std::vector<BYTE> {0x00, 0x80, 0, 0}));
    EXPECT_EQ(calls[1].in, (std::vector<BYTE> {0x04, 0x40, 0, 0}));
}

TEST_F(ButtonThreadTest, PressesSetTheConsumersEvents)
{
    auto configure = consumerEvent(ConfigureEventName(kFriendlyName));
    auto duplex = consumerEvent(FunctionEventName(kFriendlyName, {3, 2, true}));
    auto simplex = consumerEvent(FunctionEventName(kFriendlyName, {2, 1, false}));
    script_->answer(LLD_CC_POLL_BUTTONS,
                    {{TRUE, pressDocument(3, 2, u"Long"), {}, {}},
                     {TRUE, pressDocument(2, 1, u"Short"), {}, {}},
                     {TRUE, u"<Buttons>\r\n</Buttons>", {}, {}}});
    ASSERT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
    EXPECT_EQ(WaitForSingleObject(duplex.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(configure.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(simplex.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(configure.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(parent_.sweeps, 1);

    const auto polls = script_->callsOf(LLD_CC_POLL_BUTTONS);
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls[0].strIn, u"");
    EXPECT_EQ(reinterpret_cast<ULONGLONG>(polls[0].handle), kFakeHandle);
}

TEST_F(ButtonThreadTest, RemovalStopsThePollingAndClosesTheDevice)
{
    ASSERT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
    ASSERT_TRUE(eventually([&] { return !script_->callsOf(LLD_CC_POLL_BUTTONS).empty(); }));
    ASSERT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_DEVICE_REMOVAL), S_OK);
    const std::vector<DWORD> codes = script_->codes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), LLD_CC_OPEN);
    EXPECT_EQ(std::vector<DWORD>(codes.end() - 2, codes.end()),
              (std::vector<DWORD> {LLD_CC_SESSION_STATE_CHANGED, LLD_CC_CLOSE}));
    const size_t calls = script_->codes().size();
    EXPECT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_DEVICE_REMOVAL), S_OK);
    EXPECT_EQ(script_->codes().size(), calls);
}

TEST_F(ButtonThreadTest, ResumeOfARunningThreadOnlyClearsPresses)
{
    ASSERT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
    ASSERT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_RESUME_AUTOMATIC), S_OK);
    EXPECT_EQ(script_->callsOf(LLD_CC_OPEN).size(), 1u);
    const auto notes = script_->callsOf(LLD_CC_SESSION_STATE_CHANGED);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].in, (std::vector<BYTE> {0x12, 0x41, 0, 0}));
}

TEST_F(ButtonThreadTest, NoDeviceNoThread)
{
    script_->answer(LLD_CC_OPEN, {{FALSE, {}, {}, {}}});
    ASSERT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
    EXPECT_EQ(script_->callsOf(LLD_CC_OPEN).size(), 10u);
    EXPECT_EQ(parent_.sweeps, 0);
}

TEST_F(ButtonThreadTest, ClientHoldingTheLockMakesThePollSweep)
{
    script_->answer(LLD_CC_LOCK_SCANNER, {{FALSE, {}, {}, FakeResultDocument(0x8008)}});
    ASSERT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
    EXPECT_TRUE(eventually([&] { return script_->callsOf(LLD_CC_LOCK_SCANNER).size() >= 2; }));
    EXPECT_GE(parent_.sweeps, 2);
    EXPECT_TRUE(script_->callsOf(LLD_CC_POLL_BUTTONS).empty());
}

TEST_F(ButtonThreadTest, PollingResumesAfterTakeOver)
{
    service_->SetButtonsEnabled(false);
    ASSERT_EQ(service_->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
    ASSERT_EQ(parent_.sweeps, 1);
    service_->SetButtonsEnabled(true);
    EXPECT_TRUE(eventually([&] { return script_->callsOf(LLD_CC_POLL_BUTTONS).size() >= 2; }));
}

namespace {

/* A service-owned scanner whose start and stop wait 200 ms for the button thread, and that
 * records the thread its destructor runs on. */
class ShortWaitScanner : public CZBRHALScanner
{
public:
    explicit ShortWaitScanner(IHALScannerParent *pParent)
        : CZBRHALScanner(pParent, kSymbolicName, u"scanlld.dll", u"ZBRFirmwareUpdater.exe", true)
    {
        m_dwThreadWait = 200;
    }
    ~ShortWaitScanner() override { destroyedOn = GetCurrentThreadId(); }

    static inline std::atomic<DWORD> destroyedOn = 0;
};

} // namespace

/* A button thread that misses its start or its stop (held in a sweep) is left to end by
 * itself: the device stays open for it and no second thread starts; deleting the object
 * meanwhile only tells it to stop, and the thread's end closes the device and destroys the
 * object, so the thread never runs on a freed object or a closed handle. */
TEST_F(ScannerTest, AButtonThreadLeftByItsStartOrStopKeepsWhatItUsesUntilItEnds)
{
    const struct {
        const char *name;
        bool holdAtStart;
        DWORD stopEvent; /* sent once the started thread is held */
    } cases[] = {
        {"missed start", true, 0},
        {"missed stop", false, ZBRHAL_EVENT_DEVICE_REMOVAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script_->reset();
        script_->answer(LLD_CC_LOCK_SCANNER, {{FALSE, {}, {}, FakeResultDocument(0x8008)}});
        platform::UniqueKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ShortWaitScanner::destroyedOn = 0;
        auto scanner = std::make_unique<ShortWaitScanner>(&parent_);
        if (c.holdAtStart)
            parent_.holdSweeps = release.get();
        ASSERT_EQ(scanner->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
        if (!c.holdAtStart) {
            const int held = parent_.heldSweeps;
            parent_.holdSweeps = release.get();
            ASSERT_TRUE(eventually([&] { return parent_.heldSweeps > held; }));
            ASSERT_EQ(scanner->SessionStateChanged(c.stopEvent), S_OK);
        }
        EXPECT_TRUE(script_->callsOf(LLD_CC_CLOSE).empty()) << "closed under the thread";
        ASSERT_EQ(scanner->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
        EXPECT_EQ(script_->callsOf(LLD_CC_OPEN).size(), 1u) << "a second thread started";

        scanner.reset();
        EXPECT_EQ(ShortWaitScanner::destroyedOn.load(), 0u) << "destroyed under the thread";
        parent_.holdSweeps = nullptr;
        SetEvent(release.get());
        ASSERT_TRUE(eventually([] { return ShortWaitScanner::destroyedOn != 0; }));
        EXPECT_NE(ShortWaitScanner::destroyedOn.load(), GetCurrentThreadId());
        EXPECT_EQ(script_->callsOf(LLD_CC_CLOSE).size(), 1u);
    }
}

/* A button thread left by its stop closes the device as it ends. A resume that comes while
 * that close is in the driver (held there by the script) waits for it and then finds no
 * device: its clear of the pending presses never goes to the device being closed. */
TEST_F(ScannerTest, AResumeWaitsForTheCloseOfAButtonThreadLeftByItsStop)
{
    script_->answer(LLD_CC_LOCK_SCANNER, {{FALSE, {}, {}, FakeResultDocument(0x8008)}});
    platform::UniqueKernelHandle releaseSweep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    platform::UniqueKernelHandle releaseClose(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ShortWaitScanner::destroyedOn = 0;
    auto scanner = std::make_unique<ShortWaitScanner>(&parent_);
    ASSERT_EQ(scanner->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL), S_OK);
    parent_.holdSweeps = releaseSweep.get();
    ASSERT_TRUE(eventually([&] { return parent_.heldSweeps > 0; }));
    ASSERT_EQ(scanner->SessionStateChanged(ZBRHAL_EVENT_SUSPEND), S_OK);
    ASSERT_TRUE(script_->callsOf(LLD_CC_CLOSE).empty()) << "the stop did not leave the thread";

    script_->holdCode = LLD_CC_CLOSE;
    script_->holdRelease = releaseClose.get();
    parent_.holdSweeps = nullptr;
    SetEvent(releaseSweep.get());
    ASSERT_TRUE(eventually([&] { return script_->heldCalls > 0; }));
    auto resumed = std::async(std::launch::async, [&] {
        return scanner->SessionStateChanged(ZBRHAL_EVENT_RESUME_AUTOMATIC);
    });
    /* Time for the resume to reach the device if it does not wait for the close. */
    resumed.wait_for(std::chrono::seconds(2));
    SetEvent(releaseClose.get());
    EXPECT_EQ(resumed.get(), S_OK);
    std::vector<DWORD> events;
    for (const FakeControlCall &call : script_->callsOf(LLD_CC_SESSION_STATE_CHANGED))
        events.push_back(DwordOf(call.in));
    EXPECT_EQ(events, std::vector<DWORD> {ZBRHAL_EVENT_BEFORE_CLOSE})
        << "the resume called the device while its close was in the driver";
    EXPECT_EQ(script_->callsOf(LLD_CC_CLOSE).size(), 1u);

    scanner.reset();
    EXPECT_TRUE(eventually([] { return ShortWaitScanner::destroyedOn != 0; }));
}

TEST_F(ScannerTest, DisableButtonsMaskOfTheModel)
{
    auto scanner = makeScanner();
    EXPECT_EQ(scanner->GetDisableButtonsMask(u"PQMT"), 0u);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmora\\PQMT", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD mask = 0x10001;
    RegSetValueExW(key, u"DisableButtons", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&mask),
                   sizeof mask);
    RegCloseKey(key);
    EXPECT_EQ(scanner->GetDisableButtonsMask(u"PQMT"), 0x10001u);
    EXPECT_EQ(scanner->GetDisableButtonsMask(u"OTHR"), 0u);
}
