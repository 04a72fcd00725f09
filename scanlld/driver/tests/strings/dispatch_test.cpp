/*
 * The control dispatch (size checks, the wake-up event, the reopen, codes without an
 * operation) and the settings strings, with the power time-outs sent to the simulated engine
 * and rolled back when they can't be.
 */
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/bstr.h"
#include "platform/text/wformat.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/tests/strings/StringsTestSupport.h"

namespace scanlld::test {
namespace {

platform::UniqueBstr bstr(const std::u16string &text)
{
    return platform::UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

std::u16string text(BSTR value)
{
    return value ? std::u16string(value, SysStringLen(value)) : std::u16string();
}

// Builds a settings document holding only the sleep time-out. The caller's text goes in unchanged,
// so non-numeric input such as "1e1" reaches the driver as written.
std::u16string sleepDocument(const char16_t *minutes)
{
    return platform::formatWide(u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>%s"
                                u"</Value></Range></SleepTimeout></HardwareSettings></Scanner>",
                                minutes);
}

// Same shape as the sleep document, but with only the off time-out, so that value can be sent on
// its own.
std::u16string offDocument(const char16_t *minutes)
{
    return platform::formatWide(u"<Scanner><HardwareSettings><OffTimeout><Range><Value>%s"
                                u"</Value></Range></OffTimeout></HardwareSettings></Scanner>",
                                minutes);
}

// Puts both time-outs in one document, sleep before off. The tests use it to see the order of the
// sends and the rollback of the first send when the second one fails.
std::u16string bothDocument(const char16_t *sleep, const char16_t *off)
{
    return platform::formatWide(
        u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>%s</Value></Range>"
        u"</SleepTimeout><OffTimeout><Range><Value>%s</Value></Range></OffTimeout>"
        u"</HardwareSettings></Scanner>",
        sleep, off);
}

/* An open object with its wake-up event opened by name, as another process would. */
class DispatchTest : public ::testing::Test
{
protected:
    // The error sink is captured before the driver is made, so the driver's messages are recorded.
    // The event is drained and the command log is cleared after the open, so each test sees only
    // the effects of its own calls.
    void SetUp() override
    {
        sink = captureDriverErrors();
        driver = bed.makeDriver<StringsTestLLD>();
        ASSERT_EQ(driver->OpenScanner(), 0u);
        wakeup = openWakeupEvent(bed);
        ASSERT_TRUE(wakeup);
        takeEvent(wakeup.get()); /* the open set it */
        bed.engine().clearCommandLog();
    }

    // Resets the driver explicitly, before the fixture's members are destroyed. This way it closes
    // while the wake-up handle and the test bed still exist.
    void TearDown() override { driver.reset(); }

    // Forwards to DoControlCode with the arguments reordered. Most calls give only the code and
    // the binary buffers; the string arguments come last and default to null.
    DWORD control(DWORD code, PVOID pIn = nullptr, SIZE_T sizeIn = 0, PVOID pOut = nullptr,
                  SIZE_T *size = nullptr, BSTR strIn = nullptr, BSTR *strOut = nullptr)
    {
        return driver->DoControlCode(code, strIn, strOut, pIn, sizeIn, pOut, size);
    }

    // Sends a document as the current settings. The temporary BSTR is freed when this returns.
    DWORD setCurrent(const std::u16string &document)
    {
        auto strIn = bstr(document);
        return control(LLD_CC_SET_CURRENT, nullptr, 0, nullptr, nullptr, strIn.get());
    }

    // Reads back the current settings document. A failing read is reported through EXPECT but
    // still returns text (empty for a null result), so the caller's own comparison fails as well
    // instead of the test aborting.
    std::u16string current()
    {
        BSTR out = nullptr;
        EXPECT_EQ(control(LLD_CC_GET_CURRENT, nullptr, 0, nullptr, nullptr, nullptr, &out), 0u);
        platform::UniqueBstr owned(out);
        return text(owned.get());
    }

    /* The sleep and off time-outs of the current document. */
    std::u16string currentTimeouts()
    {
        MSXML6StoreBSTR store;
        _bstr_t sleep;
        _bstr_t off;
        // Any failed step (parse, root selection or either value) yields the fixed text "no
        // time-outs". That text never equals a pair such as "15 240", so a broken document fails
        // the comparison.
        if (!store.LoadXML(current().c_str()) || !store.SelectNode(u"/*")
            || !store.GetTextAt(u"//SleepTimeout/Range/Value", sleep)
            || !store.GetTextAt(u"//OffTimeout/Range/Value", off))
            return u"no time-outs";
        // Joins the two values with one space: sleep 15 and off 240 give "15 240", the values the
        // rollback tests start from.
        return std::u16string(static_cast<const WCHAR *>(sleep), sleep.length()) + u" "
            + std::u16string(static_cast<const WCHAR *>(off), off.length());
    }

    // Makes the engine answer SR_OP_SEND_NEW of this data type with an invalid-parameter sense,
    // the failure the rollback tests provoke.
    void failCommand(uint16_t dataType)
    {
        bed.failCommand(SR_OP_SEND_NEW, dataType, sim::senses::invalidParameterField());
    }

    // Counts the sends of each time-out in the command log. SetUp clears that log, so each test
    // starts counting from zero.
    size_t sleepSends() { return commandsOfType(bed.engine(), SR_DTC_POWER_SAVING_TIME_NEW); }
    size_t offSends() { return commandsOfType(bed.engine(), SR_DTC_POWER_OFF_TIME_NEW); }

    std::shared_ptr<RecordingLogSink> sink;
    DriverTestBed bed;
    std::unique_ptr<StringsTestLLD> driver;
    // Handle to the wake-up event, opened by name. The tests check with takeEvent whether a code
    // set it since the last take.
    platform::UniqueKernelHandle wakeup;
};

// A capacity of 3 is refused, with the size and every byte left as they were. A capacity of 8 gets
// four bytes, the status 1 written little-endian, and the size is cut to 4 with the rest of the
// buffer untouched.
TEST_F(DispatchTest, StatusWritesFourBytesWhenTheyFit)
{
    BYTE out[8];
    std::memset(out, 0xEE, sizeof out);
    SIZE_T size = 3;
    EXPECT_EQ(control(LLD_CC_STATUS, nullptr, 0, out, &size), LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::vector<BYTE>(out, out + 8), std::vector<BYTE>(8, 0xEE));

    size = 8;
    EXPECT_EQ(control(LLD_CC_STATUS, nullptr, 0, out, &size), 0u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::vector<BYTE>(out, out + 8),
              (std::vector<BYTE> {1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    size = 8;
    // A null output buffer is refused even when the size says there is room.
    EXPECT_EQ(control(LLD_CC_STATUS, nullptr, 0, nullptr, &size), LLD_ERR_INVALID_PARAMETER);
}

// A two-byte input is refused, and so is a null pointer claiming four bytes; the page number keeps
// its initial 1. Only a whole DWORD sets it, here to 7.
TEST_F(DispatchTest, PageNumberNeedsFourBytes)
{
    DWORD page = 7;
    EXPECT_EQ(control(LLD_CC_SET_PAGE_NUMBER, &page, 2), LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(control(LLD_CC_SET_PAGE_NUMBER, nullptr, 4), LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(driver->m_Job.m_ulPageNumber, 1u);
    EXPECT_EQ(control(LLD_CC_SET_PAGE_NUMBER, &page, 4), 0u);
    EXPECT_EQ(driver->m_Job.m_ulPageNumber, 7u);
}

// Both polls refuse a capacity of 2 and set the size to 0, without writing a byte or sending a
// command.
TEST_F(DispatchTest, PollsRefuseASmallCapacityAndTheSensorStillWakes)
{
    auto item = bstr(u"//Sensor");
    BYTE out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    SIZE_T size = 2;
    EXPECT_EQ(control(LLD_CC_POLL_SENSOR, nullptr, 0, out, &size, item.get()),
              LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, 0u);
    // The sensor poll sets the wake-up event even though it refused the buffer; the button poll
    // below does not.
    EXPECT_TRUE(takeEvent(wakeup.get()));

    size = 2;
    EXPECT_EQ(control(LLD_CC_POLL_BUTTON, nullptr, 0, out, &size, item.get()),
              LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(takeEvent(wakeup.get()));
    EXPECT_EQ(std::vector<BYTE>(out, out + 4), std::vector<BYTE>(4, 0xEE));
    EXPECT_TRUE(bed.engine().commandLog().empty()) << bed.engine().commandLogText();
}

/* The calibration query reads a cancel request from its input: a short input never reaches it
 * (ASan would see the read past the caller's byte). */
TEST_F(DispatchTest, CalibrationStatusTakesOnlyAWholeCancelRequest)
{
    // Locks first, so the object is in a locked state. The refusal below then comes with the
    // one-byte input rather than with the state.
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    BYTE cancel = 1;
    BYTE out[4] = {};
    SIZE_T size = sizeof out;
    BSTR document = nullptr;
    EXPECT_EQ(control(LLD_CC_GET_CALIBRATION_STATUS, &cancel, 1, out, &size, nullptr, &document),
              LLD_ERR_INVALID_PARAMETER);
    // On refusal the size is zeroed and the output document stays null.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(document, nullptr);
}

// Each code here answers not implemented and leaves the output string null. This holds whether the
// input is present, absent, or a null pointer given with a size.
TEST_F(DispatchTest, CodesWithoutAnOperation)
{
    auto strIn = bstr(u"<x/>");
    BYTE in[4] = {1, 0, 0, 0};
    struct Case {
        const char *name;
        DWORD code;
        PVOID pIn;
        SIZE_T sizeIn;
    } cases[] = {
        {"unknown", 0x80000099, nullptr, 0},
        {"generic control", LLD_CC_CONTROL, in, 4},
        {"generic control without input", LLD_CC_CONTROL, nullptr, 4},
        {"reserved", LLD_CC_RESERVED_25, in, 4},
        {"cleaning status", LLD_CC_GET_CLEANING_STATUS, nullptr, 0},
        {"start cleaning", LLD_CC_START_CLEANING, nullptr, 0},
        {"LCD splash", LLD_CC_LCD_SPLASH, nullptr, 0},
        {"LCD colors", LLD_CC_SET_LCD_COLORS, in, 4},
        {"pass through", LLD_CC_PASS_THROUGH, nullptr, 0},
        {"DFD info", LLD_CC_GET_DFD_INFO, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BSTR out = nullptr;
        EXPECT_EQ(control(c.code, c.pIn, c.sizeIn, nullptr, nullptr, strIn.get(), &out),
                  LLD_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(out, nullptr);
    }
    // Checked once after every case, so no code in the table set the wake-up event.
    EXPECT_FALSE(takeEvent(wakeup.get()));

    /* The base's codes still answer. */
    BSTR version = nullptr;
    // The firmware version code is still served and matches the driver's stored version. The
    // refusals above are therefore per code, not a dispatch that refuses everything.
    EXPECT_EQ(control(LLD_CC_GET_FIRMWARE_VERSION, nullptr, 0, nullptr, nullptr, nullptr, &version),
              0u);
    platform::UniqueBstr owned(version);
    EXPECT_EQ(text(owned.get()), driver->m_strFirmwareVersion);
}

// Each code is sent in turn and the event is taken right after it, so every expectation sees only
// that code's wake-up. The refused firmware write and the refused counter reset still wake; the
// reads, the page number and the unlock do not.
TEST_F(DispatchTest, WakeUpEventAfterTheCodesThatSetIt)
{
    auto firmware = bstr(u"<Firmware/>");
    auto counterPath = bstr(u"/ZBRScanner/ADFJamCount");
    DWORD value = 0;
    struct Case {
        const char *name;
        DWORD code;
        PVOID pIn;
        SIZE_T sizeIn;
        BSTR strIn;
        bool wakes;
    } cases[] = {
        {"info", LLD_CC_INFO, nullptr, 0, nullptr, true},
        {"cancel", LLD_CC_CANCEL_OPERATION, nullptr, 0, nullptr, true},
        {"refused firmware", LLD_CC_WRITE_FIRMWARE, &value, 4, firmware.get(), true},
        {"default firmware", LLD_CC_WRITE_DEFAULT_FIRMWARE, nullptr, 0, nullptr, true},
        {"refused counter reset", LLD_CC_RESET_SCANNER_COUNTER, &value, 4, counterPath.get(), true},
        {"supported", LLD_CC_GET_SUPPORTED, nullptr, 0, nullptr, false},
        {"current", LLD_CC_GET_CURRENT, nullptr, 0, nullptr, false},
        {"page number", LLD_CC_SET_PAGE_NUMBER, &value, 4, nullptr, false},
        {"generic control", LLD_CC_CONTROL, nullptr, 0, nullptr, false},
        {"unknown", 0x80000099, nullptr, 0, nullptr, false},
        {"unlock", LLD_CC_UNLOCK_SCANNER, nullptr, 0, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BSTR out = nullptr;
        control(c.code, c.pIn, c.sizeIn, nullptr, nullptr, c.strIn, &out);
        // The output is freed whatever the result. SysFreeString accepts null, so codes that
        // return no string need no special case.
        SysFreeString(out);
        EXPECT_EQ(takeEvent(wakeup.get()), c.wakes);
    }
}

TEST_F(DispatchTest, ACodeAfterTheDeviceWentAwayReopensTheDeviceFile)
{
    // A device-arrival event leaves the device file closed. The next code reopens it before
    // running, and the info answer arrives with two NVRAM reads in the log and an ADF count of 0.
    ASSERT_EQ(SendSessionEvent(*driver, LLD_SESSION_DEVICE_ARRIVAL), 0u);
    ASSERT_FALSE(driver->m_ScannerDevice.IsOpen());
    BSTR out = nullptr;
    EXPECT_EQ(control(LLD_CC_INFO, nullptr, 0, nullptr, nullptr, nullptr, &out), 0u);
    platform::UniqueBstr info(out);
    EXPECT_TRUE(driver->m_ScannerDevice.IsOpen());
    EXPECT_EQ(commandsOfType(bed.engine(), SR_DTC_READ_NVRAM), 2u);
    EXPECT_NE(text(info.get()).find(u"<ADFCount>0</ADFCount>"), std::u16string::npos);

    /* Without the reopen switch the file stays closed. */
    ASSERT_EQ(SendSessionEvent(*driver, LLD_SESSION_DEVICE_ARRIVAL), 0u);
    // With m_bReopenAfterEvent cleared, a page-number code still succeeds but leaves the file
    // closed.
    driver->m_bReopenAfterEvent = 0;
    DWORD page = 2;
    EXPECT_EQ(control(LLD_CC_SET_PAGE_NUMBER, &page, 4), 0u);
    EXPECT_FALSE(driver->m_ScannerDevice.IsOpen());
}

// The supported document lists the sleep time-out. After 20 is set, a reset answers exactly the
// document now current.
TEST_F(DispatchTest, SettingsDocuments)
{
    BSTR supported = nullptr;
    ASSERT_EQ(control(LLD_CC_GET_SUPPORTED, nullptr, 0, nullptr, nullptr, nullptr, &supported), 0u);
    platform::UniqueBstr owned(supported);
    EXPECT_NE(text(owned.get()).find(u"<SleepTimeout>"), std::u16string::npos);

    ASSERT_EQ(setCurrent(sleepDocument(u"20")), 0u);
    ASSERT_NE(current().find(u"20"), std::u16string::npos);
    BSTR reset = nullptr;
    ASSERT_EQ(control(LLD_CC_RESET_SETTINGS, nullptr, 0, nullptr, nullptr, nullptr, &reset), 0u);
    platform::UniqueBstr resetDocument(reset);
    EXPECT_EQ(text(resetDocument.get()), current());

    // While scanning, reset and set both refuse with wrong sequence, and each logs the status
    // value 4.
    driver->m_ulStatus = LLD_STATUS_SCANNING;
    // A non-null sentinel shows that the refusal writes null into the output rather than leaving
    // it as it was.
    reset = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(control(LLD_CC_RESET_SETTINGS, nullptr, 0, nullptr, nullptr, nullptr, &reset),
              LLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(reset, nullptr);
    EXPECT_EQ(setCurrent(sleepDocument(u"30")), LLD_ERR_WRONG_SEQUENCE);
    EXPECT_TRUE(logged(*sink, u"ResetCurrentSettings failed because m_ulStatus is 4"));
    EXPECT_TRUE(logged(*sink, u"SetScannerCurrentString failed because m_ulStatus is 4"));
    // Puts the status back to open before teardown.
    driver->m_ulStatus = LLD_STATUS_OPEN;
}

// On an open, unlocked object, setting 30 sends one sleep-time command and no off-time command.
// The value lands in the engine and in g_NvDataCopy, the status returns to open, and the event is
// set.
TEST_F(DispatchTest, ASleepTimeChangeIsSentUnderATemporaryLock)
{
    ASSERT_EQ(setCurrent(sleepDocument(u"30")), 0u);
    EXPECT_EQ(sleepSends(), 1u);
    EXPECT_EQ(offSends(), 0u);
    EXPECT_EQ(engineNvram16(bed.engine(), 70), 30);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), 30);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
    EXPECT_TRUE(takeEvent(wakeup.get()));

    /* The same value again sends nothing. */
    ASSERT_EQ(setCurrent(sleepDocument(u"30")), 0u);
    EXPECT_EQ(sleepSends(), 1u);

    /* Locked by the client: sent without a lock of its own; off time too. */
    ASSERT_EQ(LockWithWait(*driver, 0), 0u);
    // While the client holds the lock, both values are sent and the status stays locked instead of
    // falling back to open.
    ASSERT_EQ(setCurrent(bothDocument(u"45", u"90")), 0u);
    EXPECT_EQ(engineNvram16(bed.engine(), 70), 45);
    EXPECT_EQ(engineNvram16(bed.engine(), 122), 90);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_LOCKED);
}

// A document without time-outs is accepted, yet nothing is sent and the event is not set.
TEST_F(DispatchTest, AChangeWithoutTimeoutsSendsNothingAndDoesNotWake)
{
    ASSERT_EQ(setCurrent(u"<Scanner/>"), 0u);
    EXPECT_TRUE(bed.engine().commandLog().empty()) << bed.engine().commandLogText();
    EXPECT_FALSE(takeEvent(wakeup.get()));
}

TEST_F(DispatchTest, AnAdjustedValueIsStillSent)
{
    // "1e1" is read as 10. The call answers value adjusted, yet 10 still reaches both the engine
    // and the cached copy, so this warning result does not stop the send.
    EXPECT_EQ(setCurrent(sleepDocument(u"1e1")), LLD_ERR_VALUE_ADJUSTED);
    EXPECT_EQ(engineNvram16(bed.engine(), 70), 10);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), 10);
}

// With the sleep send failing, the result is the engine's last error, and the log message carries
// that same number. The document values, the whole cached NVRAM copy and the engine value stay at
// 15 and 240, the status returns to open, and the event is still set.
TEST_F(DispatchTest, AFailedSendRollsBackDocumentsAndCache)
{
    ASSERT_EQ(currentTimeouts(), u"15 240");
    const SorrelNVMData nvBefore = g_NvDataCopy;
    failCommand(SR_DTC_POWER_SAVING_TIME_NEW);
    DWORD result = setCurrent(sleepDocument(u"30"));
    EXPECT_NE(result, 0u);
    EXPECT_EQ(result, DWORD(driver->m_SorrelScanner.LastError()));
    EXPECT_TRUE(logged(*sink,
                       platform::formatWide(u"SetScannerCurrentString failed because "
                                            u"SendPowerSavingTime failed with %d",
                                            result)));
    EXPECT_EQ(currentTimeouts(), u"15 240");
    const SorrelNVMData nvAfter = g_NvDataCopy;
    EXPECT_EQ(std::memcmp(nvAfter.bytes, nvBefore.bytes, sizeof nvBefore.bytes), 0);
    EXPECT_EQ(engineNvram16(bed.engine(), 70), 15);
    EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
    EXPECT_TRUE(takeEvent(wakeup.get()));
}

// The sleep time goes out first and succeeds, then the off time fails. A second sleep send
// restores 15, which is why two sleep sends appear, with the engine, the cache and the document
// all back at 15 and 240.
TEST_F(DispatchTest, AFailedOffTimeTakesBackTheSleepTimeAlreadySent)
{
    ASSERT_EQ(currentTimeouts(), u"15 240");
    failCommand(SR_DTC_POWER_OFF_TIME_NEW);
    DWORD result = setCurrent(bothDocument(u"30", u"90"));
    EXPECT_NE(result, 0u);
    EXPECT_TRUE(logged(*sink,
                       platform::formatWide(u"SetScannerCurrentString failed because "
                                            u"SendPowerOffTime failed with %d",
                                            result)));
    EXPECT_EQ(sleepSends(), 2u);
    EXPECT_EQ(engineNvram16(bed.engine(), 70), 15);
    EXPECT_EQ(engineNvram16(bed.engine(), 122), 240);
    EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), 15);
    EXPECT_EQ(g_NvDataCopy.get(kNvOffTimeout), 240);
    EXPECT_EQ(currentTimeouts(), u"15 240");
}

TEST_F(DispatchTest, WithTheScannerHeldByAnotherProcessTheChangeIsRolledBack)
{
    ASSERT_EQ(currentTimeouts(), u"15 240");
    // Another process holds the scanner, so each send answers in use. For sleep alone and for off
    // alone, the document, the cache and the status are all restored.
    ScannerHeldElsewhere holder(bed.path());
    ASSERT_TRUE(holder.holds());
    // Cleared after the holder is set up, so the final check covers only the two documents.
    bed.engine().clearCommandLog();
    struct Case {
        const char *name;
        std::u16string document;
        std::u16string text;
    } cases[] = {
        {"sleep time", sleepDocument(u"30"),
         u"SetScannerCurrentString failed because SendPowerSavingTime failed with 32776"},
        {"off time alone", offDocument(u"90"),
         u"SetScannerCurrentString failed because SendPowerOffTime failed with 32776"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setCurrent(c.document), LLD_ERR_IN_USE);
        EXPECT_TRUE(logged(*sink, c.text));
        EXPECT_EQ(currentTimeouts(), u"15 240");
        EXPECT_EQ(g_NvDataCopy.get(SorrelNVMData::PowerSavingTime), 15);
        EXPECT_EQ(g_NvDataCopy.get(kNvOffTimeout), 240);
        EXPECT_EQ(driver->m_ulStatus, LLD_STATUS_OPEN);
    }
    EXPECT_TRUE(bed.engine().commandLog().empty()) << bed.engine().commandLogText();
}

} // namespace
} // namespace scanlld::test
