/*
 * Calibration against the simulated scanner: the start and status documents, the thread's
 * run through the sheet wait and the steps, cancelling, failures, the collection of the
 * thread and the refusals of the status query.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanlld/driver/CalibrationRun.h"
#include "scanlld/driver/tests/devices/devices_fixture.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/sorrel/CSorrelInterface.h"
#include "scanlld/sorrel/SorrelErrors.h"

namespace scanlld::test {
namespace {

using namespace std::chrono_literals;

// The MaintenanceText that the start document carries with the model's own calibration text;
// clearing m_strCalibrationText gives the different default text expected in
// DriverDefaultsGiveTheDefaultStartDocument.
const std::u16string kModelInstructions
    = u"To maintain the scanner's quality it needs to be calibrated periodically.\n\n"
      u"Please insert the calibration page in the scanner as shown in the image.\n\n"
      u"Caution: do not attempt to calibrate the scanner with any other type of "
      u"document(i.e. white paper or a copy of the calibration page).";

// Appended to an error status document only when the run shows its error message, which
// ErrorStatus takes as withMessage.
const std::u16string kErrMessageText
    = u"<ErrMessageText>An error occurred during the calibration.\n\n"
      u"Disconnect the USB cable, open the scanner, remove the page and then close the scanner.\n"
      u"Reconnect the USB cable and then run the calibration utility again.\n"
      u"Click on OK before continuing.\n</ErrMessageText>\n";

// Builds the expected answer of StartCalibration: status code 2, the cancel ability (On with the
// wait for the sheet, Off without it, as the two start tests show) and the given maintenance text.
std::u16string StartDocument(const std::u16string &cancelAbility, const std::u16string &text)
{
    // The pieces are joined in the driver's exact order, newlines included, because the tests
    // compare whole documents and not single elements.
    return u"<ZBRMaintenanceStatus Code=\"2\"><CancelAbility>" + cancelAbility
        + u"</CancelAbility>\n<ScannerName>Damsur Orbit Scanner</ScannerName>\n"
          u"<OperationText>Scanner Calibration</OperationText>\n<MaintenanceText>"
        + text
        + u"</MaintenanceText>\n<StatusText>Waiting for scanner initialization to complete "
          u"...</StatusText>\n</ZBRMaintenanceStatus>";
}

/* A status document without error and progress parts. */
std::u16string PlainStatus(int code, const std::u16string &status, const std::u16string &text)
{
    // The code becomes one character by adding it to '0', so only codes 0 to 9 give a correct
    // attribute; 9, the undefined status, is the highest one used here.
    return u"<ZBRMaintenanceStatus Code=\"" + std::u16string(1, char16_t(u'0' + code))
        + u"\">\n<Status>" + status + u"</Status>\n<StatusText>" + text
        + u"</StatusText>\n</ZBRMaintenanceStatus>";
}

std::u16string ProgressStatus(int progress)
{
    // std::to_string gives ASCII digits only, so widening each char into a char16_t is exact; 42
    // gives u"42".
    std::string digits = std::to_string(progress);
    // Code 4 carries the progress as a decimal number between Status and StatusText.
    return u"<ZBRMaintenanceStatus Code=\"4\">\n<Status>Calibration In Progress</Status>\n"
           u"<Progress>"
        + std::u16string(digits.begin(), digits.end())
        + u"</Progress>\n<StatusText>Waiting for scanner calibration to complete "
          u"...</StatusText>\n</ZBRMaintenanceStatus>";
}

std::u16string ErrorStatus(int code, bool withMessage)
{
    std::string digits = std::to_string(code);
    // Code 6 with the numeric error code; the description comes from GetSorrelErrorString for the
    // same code, so the expectation follows whatever text that table holds.
    return u"<ZBRMaintenanceStatus Code=\"6\">\n<Status>Calibration Complete With "
           u"Error</Status>\n<ErrorCode>"
        + std::u16string(digits.begin(), digits.end()) + u"</ErrorCode>\n<ErrorDescription>"
        + GetSorrelErrorString(code)
        + u"</ErrorDescription>\n<StatusText>An error occurred during the calibration.\nPlease "
          u"run the calibration again.</StatusText>\n"
        + (withMessage ? kErrMessageText : u"") + u"</ZBRMaintenanceStatus>";
}

// The fixed documents a query answers: 5 at a successful end, 7 after a cancel, 3 while the sheet
// is missing.
const std::u16string kComplete
    = PlainStatus(5, u"Calibration Complete", u"Calibration completed successfully");
const std::u16string kCanceled = PlainStatus(7, u"Calibration Canceled", u"Calibration Canceled");
const std::u16string kWaiting
    = PlainStatus(3, u"Waiting For Calibration Target", u"Waiting for calibration target ...");
// Codes 0 and 1 are what a query answers once the object is locked again after a run: 0 when no
// run succeeded, 1 after a successful one.
const std::u16string kNotCalibrated = PlainStatus(0, u"Not Calibrated", u"Not Calibrated");
const std::u16string kCalibrated = PlainStatus(1, u"Calibrated", u"Calibrated");

// One GetCalibrationStatus answer: its return code, the status word it wrote, and the document
// text, or "(null)" when no BSTR came back.
struct Query {
    DWORD result;
    DWORD status;
    std::u16string document;
};

class CalibrationTest : public DevicesTest
{
protected:
    void SetUp() override
    {
        // Each test starts on an open and locked object with a cleared command log.
        OpenAndLock();
        // Short pauses between steps and between polls for the sheet keep a four-step run quick;
        // tests that must hold a run in the middle of a pause set 60000 instead.
        driver_->m_Calibration.m_ulCalibrationStepPause = 20;
        driver_->m_Calibration.m_ulTargetPollPause = 5;
    }

    DWORD Start(std::u16string *document = nullptr)
    {
        BSTR text = nullptr;
        // The BSTR goes through TakeText even when the caller wants no text, so it is freed either
        // way.
        DWORD result = driver_->StartCalibration(&text);
        std::u16string answer = TakeText(text);
        if (document)
            *document = answer;
        return result;
    }

    Query Status(DWORD cancel = 0)
    {
        BSTR text = nullptr;
        // All ones, so a query that never writes the status word shows in the expectations; cancel
        // is passed by address as the cancel word, and 1 asks for a cancel.
        DWORD status = 0xFFFFFFFF;
        // The status buffer is the local DWORD with a capacity of 4 bytes, the size that
        // StatusQueryRefusals shows is accepted.
        DWORD result = driver_->GetCalibrationStatus(&cancel, &status, sizeof status, &text);
        return {result, status, TakeText(text)};
    }

    /* Polls as the calibration tool does until a query reports the end of the run (and so
     * collects the thread); every document on the way goes to seen. */
    Query RunToEnd(DWORD cancel = 0, std::vector<Query> *seen = nullptr)
    {
        // Polls every millisecond for at most 60 s, as the calibration tool does.
        for (auto deadline = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < deadline;) {
            Query query = Status(cancel);
            // The first query with a non-zero result or a status at or above
            // CALIBRATION_STATUS_COMPLETE is the end; it is returned but not added to seen, so
            // seen holds only queries of a run still going.
            if (query.result != 0 || query.status >= CALIBRATION_STATUS_COMPLETE)
                return query;
            if (seen)
                seen->push_back(query);
            std::this_thread::sleep_for(1ms);
        }
        // On time-out the test fails and a zero Query is returned, so the caller's expectations
        // fail as well.
        ADD_FAILURE() << "the calibration did not end";
        return {};
    }

    /* Waits until the thread reports the status (the thread keeps running). */
    void AwaitStatus(ULONG status)
    {
        // Reads the member directly instead of querying, so the ended thread is not collected here
        // and the run goes on after the wait.
        for (auto deadline = std::chrono::steady_clock::now() + 60s;
             driver_->m_Calibration.m_ulCalibrationStatus != status
             && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(driver_->m_Calibration.m_ulCalibrationStatus, status);
    }

    void NoSheet()
    {
        // Both the paper flag and the sheet flag go down, so the run finds no calibration sheet
        // until calibrationSheet(true) is called.
        bed_.engine().editState([](sim::ScannerState &s) { s.paper = false; });
        bed_.engine().calibrationSheet(false);
    }

    // The engine's count of calibration steps begun, which the tests compare after each run.
    uint32_t StepsStarted() { return bed_.engine().state().stepsStarted; }
};

TEST_F(CalibrationTest, RunGoesThroughItsStepsToComplete)
{
    /* The progress the driver shows while the engine runs each step. */
    std::mutex lock;
    std::vector<int> progressAtStep;
    DevicesLLD *driver = driver_.get();
    // The handler answers each step's status read with eight zero bytes and records the driver's
    // progress member at that moment; the mutex guards the vector between the engine's side and
    // the test thread.
    bed_.engine().setHandler(SR_OP_READ_NEW, SR_DTC_CALIBRATION_STATUS,
                             [&](const sim::Command &, std::span<const uint8_t>) {
                                 std::lock_guard guard(lock);
                                 progressAtStep.push_back(
                                     driver->m_Calibration.m_byCalibrationProgress);
                                 sim::Reply reply;
                                 reply.data.assign(8, 0);
                                 return reply;
                             });

    std::u16string document;
    ASSERT_EQ(Start(&document), 0u);
    // The model's text with CancelAbility On, since the wait for the sheet is on by default.
    EXPECT_EQ(Narrow(document), Narrow(StartDocument(u"On", kModelInstructions)));
    // StartCalibration moves the object from locked to calibrating; the final query moves it back.
    EXPECT_EQ(driver_->m_ulStatus, LLD_STATUS_CALIBRATING);

    std::vector<Query> seen;
    Query end = RunToEnd(0, &seen);
    EXPECT_EQ(end.result, 0u);
    EXPECT_EQ(end.status, DWORD {CALIBRATION_STATUS_COMPLETE});
    EXPECT_EQ(Narrow(end.document), Narrow(kComplete));
    EXPECT_EQ(driver_->m_ulStatus, LLD_STATUS_LOCKED);
    // The ending query collected the thread, so no handle is left.
    EXPECT_FALSE(driver_->m_Calibration.HasThread());
    {
        std::lock_guard guard(lock);
        // With four steps the progress read during step k is 25 times k: 0, 25, 50 and 75.
        EXPECT_EQ(progressAtStep, (std::vector<int> {0, 25, 50, 75}));
    }
    EXPECT_EQ(StepsStarted(), 4u);
    /* What the tool saw on the way: the start, then progress, at most 99. */
    for (const Query &query : seen) {
        SCOPED_TRACE(Narrow(query.document));
        // The ending query is not in seen, so every entry must be the started or the in-progress
        // status.
        ASSERT_TRUE(query.status == CALIBRATION_STATUS_STARTED
                    || query.status == CALIBRATION_STATUS_IN_PROGRESS);
        if (query.status == CALIBRATION_STATUS_IN_PROGRESS) {
            bool known = false;
            for (int progress : {0, 25, 50, 75, 99})
                known = known || query.document == ProgressStatus(progress);
            EXPECT_TRUE(known);
        }
    }

    /* Locked again, the query reports the finished calibration. */
    Query after = Status();
    EXPECT_EQ(after.result, 0u);
    // Once a run succeeded, the locked query answers status 1.
    EXPECT_EQ(after.status, DWORD {CALIBRATION_STATUS_CALIBRATED});
    EXPECT_EQ(Narrow(after.document), Narrow(kCalibrated));
}

TEST_F(CalibrationTest, RunWaitsForTheSheet)
{
    NoSheet();
    ASSERT_EQ(Start(), 0u);
    // While the sheet is missing the run stays in the waiting status and starts no step.
    AwaitStatus(CALIBRATION_STATUS_WAITING_FOR_TARGET);
    Query waiting = Status();
    EXPECT_EQ(Narrow(waiting.document), Narrow(kWaiting));
    EXPECT_EQ(StepsStarted(), 0u);

    // Putting the sheet in lets the same run go on through all four steps.
    bed_.engine().calibrationSheet(true);
    EXPECT_EQ(Narrow(RunToEnd().document), Narrow(kComplete));
    EXPECT_EQ(StepsStarted(), 4u);
}

/* The LCD takes writes while the run goes on; each write answers its own engine error, and the
 * run's media checks and steps never see one. */
TEST_F(CalibrationTest, LcdWritesWhileTheRunGoesOn)
{
    // With 0 as the last argument the failure meets every LCD write, as the forty failing writes
    // below require; clearRules lifts it at the end.
    bed_.failCommand(SR_OP_SEND_NEW, SR_DTC_LCD_DISPLAY_DATA, sim::makeSense(5, 0x26, 0x00), 0);
    // 1086 bytes is the data of one record; with the ten header bytes the engine holds a 1096-byte
    // block.
    std::vector<BYTE> display(1086, 0x42);
    platform::UniqueBstr function(SysAllocString(u"F1"));
    const auto writeLcd
        = [&] { return driver_->WriteToLCD(display.data(), display.size(), function.get()); };
    NoSheet();
    ASSERT_EQ(Start(), 0u);
    AwaitStatus(CALIBRATION_STATUS_WAITING_FOR_TARGET);
    // Twenty writes while the run waits for the sheet, and twenty more while the steps run; each
    // answers the injected error.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(writeLcd(), DWORD {SR_ERR_INVALID_PARAM_FIELD});
    bed_.engine().calibrationSheet(true);
    AwaitStatus(CALIBRATION_STATUS_IN_PROGRESS);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(writeLcd(), DWORD {SR_ERR_INVALID_PARAM_FIELD});
    // The failing writes leave the object calibrating.
    EXPECT_EQ(driver_->m_ulStatus, LLD_STATUS_CALIBRATING);
    EXPECT_EQ(Narrow(RunToEnd().document), Narrow(kComplete));
    EXPECT_EQ(StepsStarted(), 4u);

    bed_.engine().clearRules();
    // Once the rule is gone the same write is accepted and its block reaches the engine.
    EXPECT_EQ(writeLcd(), 0u);
    const auto block = bed_.engine().block(SR_DTC_LCD_DISPLAY_DATA);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->size(), 1096u);
}

/* A run's command that times out leaves an LCD write beside it its own time-out: the short
 * wait after a time-out belongs to the one that met it. The write comes while the run waits
 * for the step count, which never comes in time; the engine takes longer with the write than
 * that short wait, well within the write's own time-out. */
TEST_F(CalibrationTest, ARunThatTimesOutShortensNoLcdWriteBesideIt)
{
    // The driver's command time-out; the step count read is held 1000 ms past it, so that read
    // times out.
    constexpr DWORD kTimeout = 4000;
    driver_->m_ulTimeout = kTimeout;
    auto delay = [&](uint16_t dataType, uint32_t ms) {
        sim::InjectionRule rule;
        rule.opcode = dataType == SR_DTC_LCD_DISPLAY_DATA ? SR_OP_SEND_NEW : SR_OP_READ_NEW;
        rule.dataType = dataType;
        rule.action.kind = sim::Action::Kind::Delay;
        rule.action.value = ms;
        bed_.engine().addRule(rule);
    };
    delay(SR_DTC_CALIBRATION_STEPS, kTimeout + 1000);
    // The LCD write is held for twice the silent engine time-out, which passes only while the
    // write keeps its own full time-out.
    delay(SR_DTC_LCD_DISPLAY_DATA, 2 * CSorrelInterface::kSilentEngineTimeout);

    ASSERT_EQ(Start(), 0u);
    // Waits until the run has sent the step count read, so the write that follows overlaps that
    // delayed exchange.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::pair<uint8_t, uint16_t>> commands = Commands();
        return std::find(commands.begin(), commands.end(),
                         std::pair<uint8_t, uint16_t> {SR_OP_READ_NEW, SR_DTC_CALIBRATION_STEPS})
            != commands.end();
    }));
    std::vector<BYTE> display(1086, 0x42);
    platform::UniqueBstr function(SysAllocString(u"F1"));
    // The write goes through DoControlCode with the LCD control code rather than through
    // WriteToLCD, and must answer 0.
    EXPECT_EQ(driver_->DoControlCode(LLD_CC_WRITE_TO_LCD, function.get(), nullptr, display.data(),
                                     display.size(), nullptr, nullptr),
              0u);
    const Query end = RunToEnd();
    EXPECT_EQ(end.status, DWORD {CALIBRATION_STATUS_COMPLETE_WITH_ERROR});
    // The run's time-out shows as LLD_ERR_TIMEOUT in the error document; the message part appears
    // though the test never sets m_bShowErrMessage.
    EXPECT_EQ(Narrow(end.document), Narrow(ErrorStatus(LLD_ERR_TIMEOUT, true)));
}

TEST_F(CalibrationTest, CancelEndsTheWaitForTheSheet)
{
    NoSheet();
    ASSERT_EQ(Start(), 0u);
    // Every query carries cancel 1; while the run waits for the sheet this ends it canceled,
    // before any step.
    Query end = RunToEnd(1);
    EXPECT_EQ(end.status, DWORD {CALIBRATION_STATUS_CANCELED});
    EXPECT_EQ(Narrow(end.document), Narrow(kCanceled));
    EXPECT_EQ(StepsStarted(), 0u);
    EXPECT_EQ(driver_->m_ulStatus, LLD_STATUS_LOCKED);

    /* No step succeeded and the engine reported no error: the query reports status 0. */
    Query after = Status();
    EXPECT_EQ(after.result, 0u);
    EXPECT_EQ(Narrow(after.document), Narrow(kNotCalibrated));
}

TEST_F(CalibrationTest, CancelIsIgnoredOnceTheStepsRun)
{
    ASSERT_EQ(Start(), 0u);
    // Once the steps run, cancel 1 in each query no longer stops the run: all four steps run and
    // it completes.
    AwaitStatus(CALIBRATION_STATUS_IN_PROGRESS);
    Query end = RunToEnd(1);
    EXPECT_EQ(Narrow(end.document), Narrow(kComplete));
    EXPECT_EQ(StepsStarted(), 4u);
}

TEST_F(CalibrationTest, EngineFailuresEndTheRunWithError)
{
    // The sense the driver turns into SR_ERR_ITEM_JAMMED, as the cases' error codes show.
    const sim::Sense jam = sim::makeSense(3, 0x80, 0x01);
    // When stateTwoDocument is null, the locked query after the run is not checked.
    struct Case {
        const char *name;
        std::function<void()> setUp;
        bool showErrMessage;
        int errorCode;
        uint32_t steps;
        const std::u16string *stateTwoDocument; /* the next query, locked */
    };
    // The 2 in the second-step case lets the failure meet the second step's send, so one step
    // counts as started; a step count of 0 ends the run with SR_ERR_UNKNOWN before any step.
    const Case cases[] = {
        {"media check while waiting for the sheet",
         [&] { bed_.failCommand(SR_OP_MEDIA_CHECK_NEW, std::nullopt, jam); }, true,
         SR_ERR_ITEM_JAMMED, 0, nullptr},
        {"step count read",
         [&] { bed_.failCommand(SR_OP_READ_NEW, SR_DTC_CALIBRATION_STEPS, jam); }, false,
         SR_ERR_ITEM_JAMMED, 0, nullptr},
        {"second step", [&] { bed_.failCommand(SR_OP_SEND_NEW, SR_DTC_CALIBRATION, jam, 2); }, true,
         SR_ERR_ITEM_JAMMED, 1, &kNotCalibrated},
        {"a step count of 0",
         [&] { bed_.engine().editState([](sim::ScannerState &s) { s.calibrationSteps = 0; }); },
         true, SR_ERR_UNKNOWN, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from cleared rules, four steps and a zero step counter, since the
        // previous case's failure rule and counts would otherwise carry over.
        bed_.engine().clearRules();
        bed_.engine().editState([](sim::ScannerState &s) {
            s.calibrationSteps = 4;
            s.stepsStarted = 0;
        });
        c.setUp();
        // Each case sets the message flag itself, so the error document is expected with or
        // without the message part.
        driver_->m_Calibration.m_bShowErrMessage = c.showErrMessage ? 1 : 0;
        ASSERT_EQ(Start(), 0u);
        Query end = RunToEnd();
        EXPECT_EQ(end.result, 0u);
        EXPECT_EQ(end.status, DWORD {CALIBRATION_STATUS_COMPLETE_WITH_ERROR});
        EXPECT_EQ(Narrow(end.document), Narrow(ErrorStatus(c.errorCode, c.showErrMessage)));
        EXPECT_EQ(StepsStarted(), c.steps);
        if (c.stateTwoDocument) {
            // After the second step failed, the locked query answers status 0, not calibrated.
            EXPECT_EQ(Narrow(Status().document), Narrow(*c.stateTwoDocument));
        }
    }
}

TEST_F(CalibrationTest, StatusDocumentsOfEachStatus)
{
    /* No thread runs: the query reports what the members hold. */
    driver_->m_ulStatus = LLD_STATUS_CALIBRATING;
    struct Case {
        ULONG status;
        BYTE progress;
        std::u16string document;
    };
    // Status 9 is none of the known ones: the document keeps its number and says Undefined.
    const Case cases[] = {
        {CALIBRATION_STATUS_STARTED, 0,
         PlainStatus(2, u"Calibration Started", u"Initializing calibration ...")},
        {CALIBRATION_STATUS_WAITING_FOR_TARGET, 0, kWaiting},
        {CALIBRATION_STATUS_IN_PROGRESS, 42, ProgressStatus(42)},
        {9, 0, PlainStatus(9, u"Undefined", u"Undefined Calibration Status")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        driver_->m_Calibration.m_ulCalibrationStatus = c.status;
        driver_->m_Calibration.m_byCalibrationProgress = c.progress;
        Query query = Status();
        EXPECT_EQ(query.result, 0u);
        EXPECT_EQ(query.status, DWORD {c.status});
        EXPECT_EQ(Narrow(query.document), Narrow(c.document));
        // A query with no thread to collect leaves the object calibrating.
        EXPECT_EQ(driver_->m_ulStatus, LLD_STATUS_CALIBRATING);
    }
}

TEST_F(CalibrationTest, DriverDefaultsGiveTheDefaultStartDocument)
{
    // With m_bWaitForTarget 0 the start document says CancelAbility Off, and with the text cleared
    // it shows the driver's default maintenance text.
    driver_->m_Calibration.m_bWaitForTarget = 0;
    driver_->m_Calibration.m_strCalibrationText.clear();
    NoSheet(); /* not looked at without the wait for the sheet */
    std::u16string document;
    ASSERT_EQ(Start(&document), 0u);
    EXPECT_EQ(Narrow(document),
              Narrow(StartDocument(u"Off",
                                   u"The scanner needs to be calibrated.\nThe "
                                   u"calibration process has started automatically.\n"
                                   u"Calibration is finished when the status light is "
                                   u"blue.")));
    /* Without the wait for the sheet the query needs no cancel word. */
    BSTR text = nullptr;
    DWORD status = 0;
    // A null cancel pointer is accepted here, while StatusQueryRefusals shows it refused when the
    // wait for the sheet is on.
    EXPECT_EQ(driver_->GetCalibrationStatus(nullptr, &status, sizeof status, &text), 0u);
    TakeText(text);
    EXPECT_EQ(Narrow(RunToEnd().document), Narrow(kComplete));
}

TEST_F(CalibrationTest, StatusQueryRefusals)
{
    // Five bytes of 0xAA, so the bytes past the three of capacity show whether the driver wrote
    // beyond them.
    BYTE out[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    BSTR text = reinterpret_cast<BSTR>(&out); /* a marker: must stay untouched */
    DWORD cancel = 0;
    /* Three bytes of capacity: those three are zeroed, nothing beyond. */
    EXPECT_EQ(driver_->GetCalibrationStatus(&cancel, out, 3, &text), LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE> {0, 0, 0, 0xAA, 0xAA}));
    // The capacity refusal leaves the text pointer as it was.
    EXPECT_EQ(text, reinterpret_cast<BSTR>(&out));

    DWORD status = 0xFFFFFFFF;
    // A null text pointer is refused.
    EXPECT_EQ(driver_->GetCalibrationStatus(&cancel, &status, 4, nullptr),
              LLD_ERR_INVALID_PARAMETER);
    // A null cancel pointer is refused while the wait for the sheet is on; this refusal sets the
    // text pointer to null, unlike the capacity refusal.
    EXPECT_EQ(driver_->GetCalibrationStatus(nullptr, &status, 4, &text), LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(text, nullptr);
    // A null status buffer is refused.
    EXPECT_EQ(driver_->GetCalibrationStatus(&cancel, nullptr, 4, &text), LLD_ERR_INVALID_PARAMETER);

    ASSERT_EQ(driver_->UnlockScanner(), 0u);
    status = 0xFFFFFFFF;
    text = nullptr;
    // Once unlocked the query answers wrong sequence, and still zeroes the status word and sets
    // the text to null.
    EXPECT_EQ(driver_->GetCalibrationStatus(&cancel, &status, 4, &text), LLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(text, nullptr);
}

TEST_F(CalibrationTest, StartRefusals)
{
    // A null document pointer is refused before the status changes, so the object stays locked.
    EXPECT_EQ(driver_->StartCalibration(nullptr), LLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(driver_->m_ulStatus, LLD_STATUS_LOCKED);

    ASSERT_EQ(Start(), 0u);
    // A second start while a run is going is refused.
    EXPECT_EQ(Start(), LLD_ERR_WRONG_SEQUENCE);
    AwaitStatus(CALIBRATION_STATUS_COMPLETE);
    /* Locked again while the ended run was not collected: no new run before it is. */
    driver_->m_ulStatus = LLD_STATUS_LOCKED;
    EXPECT_EQ(Start(), LLD_ERR_WRONG_SEQUENCE);
    // The query collects the ended thread and answers the calibrated document; only after that
    // does Start succeed again.
    Query collected = Status();
    EXPECT_EQ(Narrow(collected.document), Narrow(kCalibrated));
    EXPECT_FALSE(driver_->m_Calibration.HasThread());
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(Narrow(RunToEnd().document), Narrow(kComplete));

    ASSERT_EQ(driver_->UnlockScanner(), 0u);
    // An unlocked object takes no start.
    EXPECT_EQ(Start(), LLD_ERR_WRONG_SEQUENCE);
}

TEST_F(CalibrationTest, StatusBeforeAnyRunAnswersTheEngineError)
{
    /* A failed command leaves its code: before any step the query answers it. */
    bed_.failCommand(SR_OP_MEDIA_CHECK_NEW, std::nullopt, sim::makeSense(3, 0x80, 0x01));
    BYTE sheet = 0;
    // The failing media check leaves the driver's error code.
    ASSERT_NE(driver_->MediaCheck(&sheet), 0u);
    Query query = Status();
    EXPECT_EQ(query.result, DWORD {SR_ERR_ITEM_JAMMED});
    // No document comes back, so TakeText gives "(null)".
    EXPECT_EQ(query.document, u"(null)");
}

TEST_F(CalibrationTest, UnlockEndsARunningCalibration)
{
    // A 60000 pause after the first step holds the run between steps, so the unlock must end it
    // there: one step started and the status canceled.
    driver_->m_Calibration.m_ulCalibrationStepPause = 60000;
    ASSERT_EQ(Start(), 0u);
    AwaitStatus(CALIBRATION_STATUS_IN_PROGRESS);
    ASSERT_EQ(driver_->UnlockScanner(), 0u);
    EXPECT_FALSE(driver_->m_Calibration.HasThread());
    EXPECT_EQ(StepsStarted(), 1u);
    EXPECT_EQ(driver_->m_Calibration.m_ulCalibrationStatus, ULONG {CALIBRATION_STATUS_CANCELED});
}

/* A thread that does not stop within the wait is reported and kept, never waited for without
 * end: End answers false at its time-out, the thread stays the run's, and a later End collects
 * it once it has ended. The media check here blocks until the test lets it go on. */
TEST_F(CalibrationTest, AStopThatOutlastsItsWaitKeepsTheThreadUntilItEnds)
{
    std::promise<void> entered;
    std::promise<void> goOn;
    const std::shared_future<void> letGo = goOn.get_future().share();
    CSorrelInterface scanner;
    // The run gets its own interface object and a media check that signals entered and then blocks
    // on letGo, so its thread stays inside the check until goOn is set.
    CalibrationRun run(*driver_, {scanner, [&](BYTE *pbyStatus) {
                                      entered.set_value();
                                      letGo.wait();
                                      *pbyStatus = 0;
                                      return DWORD {0};
                                  }});
    run.m_bWaitForTarget = 1;
    ASSERT_EQ(run.Start(1000, 10000), 0u);
    ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);

    // End(50) runs on another thread so the test can bound its wait at 30 s; goOn is set later in
    // any case, so even an End that blocks returns before the future is destroyed.
    auto end = std::async(std::launch::async, [&] { return run.End(50); });
    const bool returned = end.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the stop waited for the thread past its time-out";
    if (returned) {
        // End answers false when the thread outlasts its 50 ms.
        EXPECT_FALSE(end.get());
        EXPECT_TRUE(run.HasThread()) << "the thread's handle went while it ran";
    }
    goOn.set_value();
    // Once released the thread ends; End then answers true, drops the handle and leaves the
    // canceled status.
    EXPECT_TRUE(run.End(30000));
    EXPECT_FALSE(run.HasThread());
    EXPECT_EQ(run.m_ulCalibrationStatus, ULONG {CALIBRATION_STATUS_CANCELED});
}

TEST_F(CalibrationTest, DestroyingTheDriverEndsARunningCalibration)
{
    // The run is held in the long pause after its first step when the driver is destroyed, so
    // exactly one step counts as started.
    driver_->m_Calibration.m_ulCalibrationStepPause = 60000;
    ASSERT_EQ(Start(), 0u);
    AwaitStatus(CALIBRATION_STATUS_IN_PROGRESS);
    driver_.reset();
    EXPECT_EQ(StepsStarted(), 1u);
}

TEST_F(CalibrationTest, DestroyingTheDriverEndsTheWaitForTheSheet)
{
    NoSheet();
    // A 60000 poll pause holds the run in its wait for the sheet; destroying the driver must end
    // it with no step begun.
    driver_->m_Calibration.m_ulTargetPollPause = 60000;
    ASSERT_EQ(Start(), 0u);
    AwaitStatus(CALIBRATION_STATUS_WAITING_FOR_TARGET);
    driver_.reset();
    EXPECT_EQ(StepsStarted(), 0u);
}

} // namespace
} // namespace scanlld::test

namespace scanlld::test {
namespace {

/* A driver whose media check, once armed, waits until the test lets it go: the calibration
 * thread is then inside an engine exchange that outlasts the unlock's wait. */
class HeldCheckLLD : public DevicesLLD
{
public:
    using DevicesLLD::DevicesLLD;

    // exchange(false) lets only the first media check after arming block, so entered is set just
    // once, as a promise allows.
    std::atomic<bool> armed {false};
    std::promise<void> entered;
    std::promise<void> goOn;

    DWORD MediaCheck(BYTE *pbyStatus) override
    {
        if (armed.exchange(false)) {
            entered.set_value();
            // wait_for bounds the hold at 60 s, should the test never set goOn.
            goOn.get_future().wait_for(60s);
        }
        return DevicesLLD::MediaCheck(pbyStatus);
    }
};

/* Two objects of the model: the first locked, its calibration run held in the media check;
 * the second open beside it. */
class OutlivedRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(calibrating->OpenScanner(), 0u);
        ASSERT_EQ(other->OpenScanner(), 0u);
        ASSERT_EQ(LockWithWait(*calibrating, 0), 0u);
        // A 50 ms end wait makes the unlock's wait for the thread run out while the media check is
        // held.
        calibrating->m_Calibration.m_ulEndWait = 50;
        calibrating->m_Calibration.m_ulCalibrationStepPause = 20;
        // Armed before the start, so the run's first media check is the one held.
        calibrating->armed = true;
        BSTR document = nullptr;
        ASSERT_EQ(calibrating->StartCalibration(&document), 0u);
        SysFreeString(document);
        // SetUp returns only once the thread is inside the held check.
        ASSERT_EQ(calibrating->entered.get_future().wait_for(30s), std::future_status::ready);
    }

    void TearDown() override
    {
        // goOn can be set once only; letGo records that LetGo already set it, and otherwise the
        // thread is released here so it can end.
        if (!letGo)
            calibrating->goOn.set_value();
    }

    void LetGo()
    {
        letGo = true;
        calibrating->goOn.set_value();
    }

    /* Whether the other object gets the lock within 2 s. */
    bool OtherLocksMeanwhile()
    {
        // Tries every 10 ms for 2 s and answers true at the first lock that succeeds.
        for (auto end = std::chrono::steady_clock::now() + 2s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms))
            if (LockWithWait(*other, 0) == 0)
                return true;
        return false;
    }

    // bed is declared before the two drivers so it is built first and makeDriver can use it in
    // their initialisers; destruction runs in reverse, so the drivers go first.
    DriverTestBed bed;
    std::unique_ptr<HeldCheckLLD> calibrating = bed.makeDriver<HeldCheckLLD>();
    std::unique_ptr<TestScannerLLD> other = bed.makeDriver();
    bool letGo = false;
};

TEST_F(OutlivedRunTest, AnUnlockKeepsTheScannerUntilTheRunEnds)
{
    // The 50 ms wait runs out while the thread is held: the unlock answers LLD_ERR_UNEXPECTED, and
    // the object stays calibrating and keeps the scanner.
    EXPECT_EQ(calibrating->UnlockScanner(), DWORD {LLD_ERR_UNEXPECTED});
    EXPECT_EQ(calibrating->m_ulStatus, LLD_STATUS_CALIBRATING);
    EXPECT_FALSE(OtherLocksMeanwhile()) << "another job beside the running calibration";

    LetGo();
    // Once the thread has ended, a new unlock succeeds, the object is open, and the other object
    // gets the lock.
    ASSERT_TRUE(WaitUntil([&] { return calibrating->CalibrationThreadEnded(); }));
    EXPECT_EQ(calibrating->UnlockScanner(), 0u);
    EXPECT_EQ(calibrating->m_ulStatus, LLD_STATUS_OPEN);
    EXPECT_EQ(LockWithWait(*other, 0), 0u);
}

TEST_F(OutlivedRunTest, ACloseCutsTheRunOffTheEngineBeforeItGivesTheScannerBack)
{
    // CloseScanner runs on another thread because it waits for the held run; during that wait the
    // other object must not get the lock.
    auto close = std::async(std::launch::async, [&] { return calibrating->CloseScanner(); });
    EXPECT_FALSE(OtherLocksMeanwhile()) << "another job beside the running calibration";

    LetGo();
    ASSERT_EQ(close.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(close.get(), 0u);
    EXPECT_EQ(calibrating->m_ulStatus, LLD_STATUS_CLOSED);
    ASSERT_TRUE(WaitUntil([&] { return calibrating->CalibrationThreadEnded(); }));
    // No step began after the close, so the released run did not go on to use the engine.
    EXPECT_EQ(bed.engine().state().stepsStarted, 0u) << "a step after the close";
    EXPECT_EQ(LockWithWait(*other, 0), 0u);
}

} // namespace
} // namespace scanlld::test
