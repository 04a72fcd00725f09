/*
 * The device layer below the exports, linked in directly: the present probe's event names,
 * the schema code, the device list's handles and in-call marks, and the exact texts of the
 * API log channel.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "interfaces/lld/scanlld.h"

#include "scanlld/api/LLDApiLog.h"
#include "scanlld/api/LLDDeviceLayer.h"
#include "scanlld/api/LLDDeviceList.h"
#include "scanlld/driver/CalibrationRun.h"
#include "scanlld/result/LLDError.h"
#include "tests/support/RecordingLogSink.h"

// The Read export is declared here so the test can call it directly, because the device layer is
// linked into the test rather than loaded.
extern "C" BOOL Read(PVOID pvDevHandle, BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut,
                     BSTR *pstrMetaOut, DWORD *pdwBoundary);

namespace {

// A lower-case device path; the first case below shows it maps to an upper-case event name.
constexpr const char16_t *kSimPath
    = u"\\\\?\\usb#vid_f1a5&pid_0d5e#sim&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// The event is manual-reset, so probing it never clears the signal.
platform::UniqueKernelHandle makeEvent(const std::u16string &name, bool signalled)
{
    return platform::UniqueKernelHandle(CreateEventW(nullptr, TRUE, signalled, name.c_str()));
}

// Each case creates only its own signalled event and checks whether the probe of the path finds
// it.
TEST(IsDeviceOnTest, ProbesTheEventNamedAfterThePath)
{
    struct Case {
        const char *what;
        std::u16string path;
        std::u16string event; /* the event the test creates, signalled */
        bool present;
    };
    const std::u16string guid = u"#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
    const Case cases[] = {
        {"lower-case path, upper-case name, '&' as '_'", kSimPath,
         u"Global\\ZBR_VID_F1A5_PID_0D5E#SIM_1_ON", true},
        {"text before VID_ is not part of the name", u"x#VID_1&PID_2#ab" + guid,
         u"Global\\ZBR_VID_1_PID_2#AB_ON", true},
        {"no VID_ is never present", u"\\\\?\\usb#pid_0d5e#sim&1" + guid,
         u"Global\\ZBR_PID_0D5E#SIM_1_ON", false},
        {"no image-class GUID is never present",
         u"\\\\?\\usb#vid_f1a5&pid_0d5e#sim&1#{00000000-0000-0000-0000-000000000000}",
         u"Global\\ZBR_VID_F1A5_PID_0D5E#SIM_1_ON", false},
        {"GUID before VID_ is never present", guid + u"#vid_f1a5", u"Global\\ZBR__ON", false},
        {"another device's event does not count", kSimPath,
         u"Global\\ZBR_VID_F1A5_PID_0D5E#SIM_2_ON", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The handle dies at the end of each iteration, so no case sees an earlier case's event.
        auto event = makeEvent(c.event, true);
        ASSERT_TRUE(event);
        EXPECT_EQ(IsDeviceOn(c.path), c.present);
    }
}

// The sequence is: no event, then an unsignalled event, then set, then probed twice, then reset,
// then set again and closed. Only a signalled event that still exists counts as present.
TEST(IsDeviceOnTest, AResetOrClosedEventIsNotPresent)
{
    const std::u16string name = u"Global\\ZBR_VID_F1A5_PID_0D5E#SIM_1_ON";
    EXPECT_FALSE(IsDeviceOn(kSimPath));
    auto event = makeEvent(name, false);
    EXPECT_FALSE(IsDeviceOn(kSimPath));
    ASSERT_TRUE(SetEvent(event.get()));
    EXPECT_TRUE(IsDeviceOn(kSimPath));
    EXPECT_TRUE(IsDeviceOn(kSimPath)) << "the probe must not consume the signal";
    ASSERT_TRUE(ResetEvent(event.get()));
    EXPECT_FALSE(IsDeviceOn(kSimPath));
    ASSERT_TRUE(SetEvent(event.get()));
    // Closing the test's only handle ends the event even though it was signalled.
    event.reset();
    EXPECT_FALSE(IsDeviceOn(kSimPath)) << "the event goes with its last handle";
}

// The four known namespaces answer LLD_ERR_UNEXPECTED. Near misses (different case, a trailing
// space, an empty tail) and the empty string answer LLD_ERR_INVALID_PARAMETER. The output is never
// written, and a NULL output gives the same code.
TEST(GetSchemaForNamespaceTest, KnownNamespacesHaveNoSchemaOthersAreRefused)
{
    struct Case {
        std::u16string uri;
        DWORD expected;
    };
    const std::u16string base = kLLDSchemaBaseUrl;
    const Case cases[] = {
        {kLLDNamespaceScanner, LLD_ERR_UNEXPECTED},
        {kLLDNamespaceTypes, LLD_ERR_UNEXPECTED},
        {kLLDNamespaceTransform, LLD_ERR_UNEXPECTED},
        {kLLDNamespaceDocument, LLD_ERR_UNEXPECTED},
        {base + u"/xmlschemas/1.0/scanner", LLD_ERR_INVALID_PARAMETER},
        {base + u"/xmlschemas/1.0/Scanner ", LLD_ERR_INVALID_PARAMETER},
        {base + u"/xmlschemas/1.0/", LLD_ERR_INVALID_PARAMETER},
        {u"", LLD_ERR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.uri));
        // The length is passed explicitly, so the empty case gets a zero-length BSTR rather than
        // NULL.
        platform::UniqueBstr uri(SysAllocStringLen(c.uri.data(), c.uri.size()));
        BSTR out = nullptr;
        EXPECT_EQ(GetSchemaForNamespace(uri.get(), &out), c.expected);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(GetSchemaForNamespace(uri.get(), nullptr), c.expected);
    }
}

/* The device list with driver objects that were never opened: the list only stores them. */
class DeviceListTest : public ::testing::Test
{
protected:
    void SetUp() override { InitDeviceList(); }
    // Whatever a test left listed is unlinked here, so no handle or mark carries over into the
    // next test.
    void TearDown() override { ReleaseAllDevices(); }

    PVOID add(LLDDeviceUse &use) { return AddDevice(std::make_unique<CScannerLLD>(kSimPath), use); }

    // The handle is returned with no hold or mark outstanding, the state a device is in between
    // calls.
    PVOID addReleased()
    {
        LLDDeviceUse use;
        PVOID handle = add(use);
        EXPECT_EQ(UnlockScannerClass(use), 0u);
        return handle;
    }
};

// A plain hold refuses a second plain call, while a forced call is let in on the same object. The
// forced call's end leaves the mark in place; only the first call's end lets a plain call in.
TEST_F(DeviceListTest, AHeldEntryRefusesPlainCallsAndLetsForcedOnesIn)
{
    PVOID handle = addReleased();
    LLDDeviceUse first;
    ASSERT_EQ(LockScannerClass(handle, false, first), 0u);
    ASSERT_TRUE(first);

    LLDDeviceUse second;
    EXPECT_EQ(LockScannerClass(handle, false, second), LLD_ERR_IN_USE);
    EXPECT_FALSE(second);

    LLDDeviceUse forced;
    ASSERT_EQ(LockScannerClass(handle, true, forced), 0u);
    EXPECT_EQ(forced.get(), first.get());
    EXPECT_EQ(UnlockScannerClass(forced), 0u);
    EXPECT_EQ(LockScannerClass(handle, false, second), LLD_ERR_IN_USE)
        << "the end of a forced call must not free the mark of the call still running";

    EXPECT_EQ(UnlockScannerClass(first), 0u);
    EXPECT_EQ(LockScannerClass(handle, false, second), 0u);
}

/* A session event delivered while no other call runs (a suspend's forward beside a job's
 * reads) must not turn the next plain call away, nor keep the mark once the plain call it
 * came beside has ended. */
TEST_F(DeviceListTest, AForcedCallNeverKeepsAPlainCallOut)
{
    // A forced call takes no mark, so a plain call arriving beside it is admitted and is the one
    // that holds the mark.
    PVOID handle = addReleased();
    LLDDeviceUse forced, plain, second;
    ASSERT_EQ(LockScannerClass(handle, true, forced), 0u);
    ASSERT_EQ(LockScannerClass(handle, false, plain), 0u) << "the forced call holds no mark";
    EXPECT_EQ(LockScannerClass(handle, false, second), LLD_ERR_IN_USE)
        << "the plain call beside it does";

    EXPECT_EQ(UnlockScannerClass(plain), 0u);
    EXPECT_EQ(LockScannerClass(handle, false, second), 0u)
        << "the plain call's end frees the mark while the forced call still runs";
    EXPECT_EQ(UnlockScannerClass(second), 0u);
    EXPECT_EQ(UnlockScannerClass(forced), 0u);
    EXPECT_EQ(LockScannerClass(handle, false, second), 0u);
}

// A NULL handle and an unlisted handle both answer LLD_ERR_INVALID_HANDLE, even for a forced call.
// Unlocking a use that holds nothing fails the same way.
TEST_F(DeviceListTest, UnknownNullAndStaleHandlesAreInvalid)
{
    LLDDeviceUse use;
    EXPECT_EQ(LockScannerClass(nullptr, false, use), LLD_ERR_INVALID_HANDLE);
    EXPECT_EQ(LockScannerClass(reinterpret_cast<PVOID>(0x1234), true, use), LLD_ERR_INVALID_HANDLE);
    EXPECT_EQ(UnlockScannerClass(use), LLD_ERR_INVALID_HANDLE) << "nothing is held";

    PVOID handle = addReleased();
    ASSERT_EQ(LockScannerClass(handle, false, use), 0u);
    bool bEmpty = false;
    ASSERT_TRUE(RemoveDevice(use, bEmpty));
    EXPECT_TRUE(bEmpty);
    // This is the last hold of an unlinked entry, so its object is destroyed here; the handle is
    // stale from then on.
    use.Release();
    EXPECT_EQ(LockScannerClass(handle, true, use), LLD_ERR_INVALID_HANDLE);
}

// Four handles are added and removed, and a fifth is kept. Each removed entry's object goes when
// its use leaves scope, yet none of the five handles equals another.
TEST_F(DeviceListTest, HandlesAreNeverHandedOutTwice)
{
    std::vector<PVOID> handles;
    for (int i = 0; i < 4; ++i) {
        LLDDeviceUse use;
        handles.push_back(add(use));
        bool bEmpty = false;
        ASSERT_TRUE(RemoveDevice(use, bEmpty));
    }
    LLDDeviceUse kept;
    handles.push_back(add(kept));
    for (size_t i = 0; i < handles.size(); ++i) {
        EXPECT_NE(handles[i], nullptr);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(handles[i], handles[j]);
    }
}

TEST_F(DeviceListTest, AClosedEntryKeepsItsObjectForTheCallsStillHoldingIt)
{
    PVOID handle = addReleased();
    LLDDeviceUse closing, forced;
    ASSERT_EQ(LockScannerClass(handle, false, closing), 0u);
    ASSERT_EQ(LockScannerClass(handle, true, forced), 0u);
    CScannerLLD *object = forced.get();

    // A successful close unlinks the entry and gives back the closing call's hold, which is why
    // closing reads empty afterwards.
    ASSERT_EQ(CloseDevice(closing), 0u);
    EXPECT_FALSE(closing);
    LLDDeviceUse later;
    EXPECT_EQ(LockScannerClass(handle, true, later), LLD_ERR_INVALID_HANDLE);

    /* Still alive for the forced call (ASan would report a use after free). */
    EXPECT_EQ(forced.get(), object);
    EXPECT_EQ(object->GetStatus(), 0u);
    // The unlock answers LLD_ERR_INVALID_HANDLE because the entry is unlisted, yet the hold is
    // still given back. The object is destroyed here, as this was its last hold.
    EXPECT_EQ(UnlockScannerClass(forced), LLD_ERR_INVALID_HANDLE) << "its entry is gone";
    EXPECT_FALSE(forced);
}

TEST_F(DeviceListTest, ReleaseAllDevicesEmptiesTheList)
{
    PVOID first = addReleased();
    PVOID second = addReleased();
    ReleaseAllDevices();
    LLDDeviceUse use;
    EXPECT_EQ(LockScannerClass(first, true, use), LLD_ERR_INVALID_HANDLE);
    EXPECT_EQ(LockScannerClass(second, true, use), LLD_ERR_INVALID_HANDLE);
}

/* A driver object put in the locked state without a device, whose calibration's sheet check
 * blocks until the test lets it go on; its waits for the calibration thread are short. It
 * marks its destruction's start. */
class LateCalibrationLLD : public CScannerLLD
{
public:
    // Setting the locked status lets StartCalibration run without an open device. The short
    // m_ulEndWait makes the destruction's wait give up while MediaCheck is still blocked.
    LateCalibrationLLD(HANDLE hEntered, HANDLE hGoOn, std::atomic<bool> &bDestroyed)
        : CScannerLLD(kSimPath), hEntered_(hEntered), hGoOn_(hGoOn), bDestroyed_(bDestroyed)
    {
        m_ulStatus = LLD_STATUS_LOCKED;
        m_Calibration.m_ulEndWait = 50;
    }
    ~LateCalibrationLLD() override { bDestroyed_ = true; }

    DWORD MediaCheck(BYTE *pbyStatus) override
    {
        // The go-on handle is read into a local before entered is signalled, so after that point
        // the wait touches no member of the object.
        const HANDLE hGoOn = hGoOn_;
        SetEvent(hEntered_);
        // The 60-second bound keeps a failing test from leaving the thread blocked forever.
        WaitForSingleObject(hGoOn, 60000);
        *pbyStatus = 0;
        return 0;
    }

private:
    HANDLE hEntered_;
    HANDLE hGoOn_;
    std::atomic<bool> &bDestroyed_;
};

/* The last hold of a closed entry lets go while the object's calibration thread outlives the
 * destruction's wait: the release returns, and the object is kept, not destroyed under the
 * thread, until the thread has ended. */
TEST_F(DeviceListTest, AClosedObjectIsKeptUntilItsLateCalibrationThreadEnds)
{
    using namespace std::chrono_literals;
    platform::UniqueKernelHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    platform::UniqueKernelHandle goOn(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> bDestroyed {false};
    auto *pLLD = new LateCalibrationLLD(entered.get(), goOn.get(), bDestroyed);
    LLDDeviceUse use;
    AddDevice(std::unique_ptr<CScannerLLD>(pLLD), use);
    BSTR document = nullptr;
    // The document StartCalibration answers is not needed and is freed at once.
    ASSERT_EQ(pLLD->StartCalibration(&document), 0u);
    SysFreeString(document);
    ASSERT_EQ(WaitForSingleObject(entered.get(), 30000), WAIT_OBJECT_0);

    bool bEmpty = false;
    ASSERT_TRUE(RemoveDevice(use, bEmpty));
    // Release runs on another thread so that a release which waits without end shows up as a
    // failure after 30 s instead of hanging the test.
    auto released = std::async(std::launch::async, [&] { use.Release(); });
    const bool bReturned = released.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(bReturned) << "the release waited for the calibration thread without end";
    EXPECT_FALSE(bDestroyed) << "destroyed under the calibration thread";

    SetEvent(goOn.get());
    released.get();
    // If the release never returned, the object's fate is unknown and the checks after this would
    // mean nothing.
    if (!bReturned)
        return;
    // The thread ends only after go-on is set, so it is polled for up to 30 s.
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !pLLD->CalibrationThreadEnded() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(pLLD->CalibrationThreadEnded());
    EXPECT_FALSE(bDestroyed) << "nothing has looked at the kept objects yet";
    LLDDeviceUse next;
    // An open (AddDevice) is the first step after the thread's end that looks at the kept objects,
    // and it destroys the one whose thread has ended.
    add(next);
    EXPECT_TRUE(bDestroyed) << "the next open did not destroy the object whose thread ended";
}

/* The API channel's lines, captured by a sink of this process. */
class ApiLogTest : public DeviceListTest
{
protected:
    // The sink records the API channel at error level. ResetApiLog is called after the sink is
    // installed, presumably so the API log picks it up.
    void SetUp() override
    {
        DeviceListTest::SetUp();
        sink_ = RecordingLogSink::install();
        RecordingLogSink::setLevel(u"PQMT LLD API", LOG_ENTRY_ERROR);
        ResetApiLog();
    }

    /* The lines logged since the last call. */
    std::vector<std::u16string> lines()
    {
        // Only lines added since the previous call are answered; seen_ remembers how many have
        // already been handed out.
        std::vector<std::u16string> texts = sink_->texts(u"PQMT LLD API");
        std::vector<std::u16string> fresh(texts.begin() + static_cast<long>(seen_), texts.end());
        seen_ = texts.size();
        return fresh;
    }

    std::shared_ptr<RecordingLogSink> sink_;
    size_t seen_ = 0;
};

TEST_F(ApiLogTest, DeviceListRefusalsLogTheirTexts)
{
    using Lines = std::vector<std::u16string>;
    LLDDeviceUse use;
    EXPECT_EQ(LockScannerClass(nullptr, false, use), LLD_ERR_INVALID_HANDLE);
    EXPECT_EQ(
        lines(),
        Lines {u"LockScannerClass failed because pvDevHandle or  g_lst_Devices is empty= NULL"});
    EXPECT_EQ(LockScannerClass(reinterpret_cast<PVOID>(0x1234), false, use),
              LLD_ERR_INVALID_HANDLE);
    // An unknown non-NULL handle is refused with no line logged, unlike a NULL handle.
    EXPECT_EQ(lines(), Lines {}) << "an unknown handle is refused silently";

    PVOID handle = addReleased();
    ASSERT_EQ(LockScannerClass(handle, false, use), 0u);
    LLDDeviceUse second;
    EXPECT_EQ(LockScannerClass(handle, false, second), LLD_ERR_IN_USE);
    EXPECT_EQ(lines(), Lines {u"LockScannerClass failed because device is used by other program"});

    bool bEmpty = false;
    ASSERT_TRUE(RemoveDevice(use, bEmpty));
    EXPECT_EQ(UnlockScannerClass(use), LLD_ERR_INVALID_HANDLE);
    EXPECT_EQ(lines(),
              Lines {u"UnlockScannerClass failed because pLLD is not in the g_lst_Devices"});
}

// Each case supplies one more valid argument than the one before, and exactly one line is logged:
// the first failed check. In the last case every check passes, but 0x5eed is not listed, so the
// refused lock logs the pLLD line.
TEST_F(ApiLogTest, ReadRefusalsLogTheFirstFailedCheckOnly)
{
    struct Case {
        bool handle, buffer, size, meta, boundary;
        SIZE_T capacity;
        const char16_t *line;
    };
    const Case cases[] = {
        {false, false, false, false, false, 0, u"Read failed because pvDevHandle = NULL"},
        {true, false, false, false, false, 0, u"Read failed because pbyBufferOut = NULL"},
        {true, true, false, false, false, 0, u"Read failed because pstActualSizeOut = NULL"},
        {true, true, true, false, false, 0, u"Read failed because bufSize = 0"},
        {true, true, true, false, false, 8, u"Read failed because pstrMetaOut = NULL"},
        {true, true, true, true, false, 8, u"Read failed because pdwBoundary = NULL"},
        {true, true, true, true, true, 8, u"Read failed because pLLD = NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.line));
        BYTE buffer[8] = {};
        // The size starts at the case's capacity, so a capacity of 0 fails the bufSize check once
        // a size pointer is passed.
        SIZE_T size = c.capacity;
        BSTR meta = nullptr;
        DWORD boundary = 0;
        EXPECT_FALSE(Read(c.handle ? reinterpret_cast<PVOID>(0x5eed) : nullptr,
                          c.buffer ? buffer : nullptr, c.size ? &size : nullptr,
                          c.meta ? &meta : nullptr, c.boundary ? &boundary : nullptr));
        EXPECT_EQ(lines(), std::vector<std::u16string> {c.line});
    }
}

} // namespace
