/*
 * CalibrationRun: the start of a run and its thread, the thread's body, its end, and the
 * ZBRMaintenanceStatus documents.
 */
#include "scanlld/driver/CalibrationRun.h"

#include <cassert>
#include <iterator>
#include <string>
#include <utility>

#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

#include "foundation/util/StringUtil.h"
#include "foundation/util/WaitWithMessageLoop.h"

#include "scanlld/driver/EngineError.h"
#include "scanlld/result/LLDError.h"

namespace {

struct CalibrationStatusText {
    const WCHAR *status;
    const WCHAR *text;
};

// Indexed by status value, so entry i describes status i and the order must follow the status
// numbering; statusText falls back to kUndefinedStatus for any value past the end.
constexpr CalibrationStatusText kStatusTexts[] = {
    {u"Not Calibrated", u"Not Calibrated"},
    {u"Calibrated", u"Calibrated"},
    {u"Calibration Started", u"Initializing calibration ..."},
    {u"Waiting For Calibration Target", u"Waiting for calibration target ..."},
    {u"Calibration In Progress", u"Waiting for scanner calibration to complete ..."},
    {u"Calibration Complete", u"Calibration completed successfully"},
    {u"Calibration Complete With Error",
     u"An error occurred during the calibration.\nPlease run the calibration again."},
    {u"Calibration Canceled", u"Calibration Canceled"},
};
// Returned for every status at or beyond the size of kStatusTexts.
constexpr CalibrationStatusText kUndefinedStatus = {u"Undefined", u"Undefined Calibration Status"};

// Goes into the start document only when the configured calibration text is empty.
constexpr const WCHAR *kDefaultMaintenanceText
    = u"The scanner needs to be calibrated.\nThe calibration process has started "
      u"automatically.\nCalibration is finished when the status light is blue.";

// Added as ErrMessageText only when a run completed with error and showing error messages is
// enabled.
constexpr const WCHAR *kErrorMessageText
    = u"An error occurred during the calibration.\n\n"
      u"Disconnect the USB cable, open the scanner, remove the page and then close the "
      u"scanner.\n"
      u"Reconnect the USB cable and then run the calibration utility again.\n"
      u"Click on OK before continuing.\n";

// The bounds check keeps an unknown status from reading past the table: with eight entries, status
// 8 or above yields the Undefined pair.
const CalibrationStatusText &statusText(ULONG status)
{
    return status < std::size(kStatusTexts) ? kStatusTexts[status] : kUndefinedStatus;
}

// These are the three final states. Every return path in Run sets one of them last, so a reader
// that sees one knows the thread has no further updates to make.
bool runEnded(ULONG status)
{
    return status == CALIBRATION_STATUS_COMPLETE || status == CALIBRATION_STATUS_COMPLETE_WITH_ERROR
        || status == CALIBRATION_STATUS_CANCELED;
}

// Builds the document shown when a run starts, always with Code 2. StartDocument passes the
// wait-for-target setting as bCancelAbility, so cancelling is offered only when the run waits for
// a target.
std::u16string startDocument(bool bCancelAbility, const std::u16string &productName,
                             const std::u16string &calibrationText)
{
    std::u16string document = u"<ZBRMaintenanceStatus Code=\"2\">";
    document += u"<CancelAbility>";
    document += bCancelAbility ? u"On" : u"Off";
    document += u"</CancelAbility>\n";
    document += u"<ScannerName>" + productName + u"</ScannerName>\n";
    document += u"<OperationText>Scanner Calibration</OperationText>\n";
    document += u"<MaintenanceText>";
    document += calibrationText.empty() ? std::u16string(kDefaultMaintenanceText) : calibrationText;
    document += u"</MaintenanceText>\n";
    document += u"<StatusText>Waiting for scanner initialization to complete ...</StatusText>\n";
    document += u"</ZBRMaintenanceStatus>";
    return document;
}

/* The status document; errorDescription is used with status 6 only. */
std::u16string statusDocument(ULONG status, BYTE progress, ULONG error,
                              const std::u16string &errorDescription, bool bShowErrMessage)
{
    // The Code attribute carries the raw status number, while the Status and StatusText elements
    // come from the table, or from the Undefined pair when the number is out of range.
    const CalibrationStatusText &texts = statusText(status);
    std::u16string document = FormatString(u"<ZBRMaintenanceStatus Code=\"%u\">", status);
    document += u"\n<Status>" + std::u16string(texts.status) + u"</Status>\n";
    if (status == CALIBRATION_STATUS_COMPLETE_WITH_ERROR) {
        document += FormatString(u"<ErrorCode>%u</ErrorCode>\n", error);
        document += u"<ErrorDescription>" + errorDescription + u"</ErrorDescription>\n";
    }
    // Progress is reported only while steps run; the BYTE is widened to unsigned so that %u
    // receives an unsigned argument.
    if (status == CALIBRATION_STATUS_IN_PROGRESS)
        document += FormatString(u"<Progress>%u</Progress>\n", unsigned {progress});
    document += u"<StatusText>" + std::u16string(texts.text) + u"</StatusText>\n";
    if (status == CALIBRATION_STATUS_COMPLETE_WITH_ERROR && bShowErrMessage)
        document
            += u"<ErrMessageText>" + std::u16string(kErrorMessageText) + u"</ErrMessageText>\n";
    document += u"</ZBRMaintenanceStatus>";
    return document;
}

} // namespace

// The start event auto-resets and is signalled once by the thread as it begins. The stop event is
// manual-reset, so once set it stays signalled for every later pause and stopAsked check until
// Start clears it.
CalibrationRun::CalibrationRun(const CZBRBaseLLD &owner, Engine engine)
    : DriverLogUser(owner), engine_(std::move(engine)),
      m_hCalibrationStartEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hCalibrationStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

// Stops any thread still running, waiting up to m_ulEndWait milliseconds; the assert checks that
// no thread is left running afterwards.
CalibrationRun::~CalibrationRun()
{
    End(m_ulEndWait);
    assert(ThreadEnded());
}

// Returns 0 once the thread has signalled its start or has already exited within dwStartWait. It
// returns LLD_ERR_OUT_OF_MEMORY if an event or the thread could not be created, or if the start
// wait timed out.
DWORD CalibrationRun::Start(DWORD dwCommandTimeout, DWORD dwStartWait)
{
    if (!m_hCalibrationStartEvent || !m_hCalibrationStopEvent) {
        LOG_ERROR(u"StartCalibration failed because could not create the calibration thread");
        return LLD_ERR_OUT_OF_MEMORY;
    }

    // Shared state is reset before the thread exists, so neither the thread nor a status reader
    // sees values left over from an earlier run.
    m_ulCalibrationError = 0;
    m_byCalibrationProgress = 0;
    m_ulCalibrationStatus = CALIBRATION_STATUS_STARTED;
    m_bStepSucceeded = 0;
    m_bStepsDone = 0;
    m_bCancelCalibration = 0;
    // A stop event left signalled by an earlier End would otherwise make the new run cancel at its
    // first stopAsked check.
    ResetEvent(m_hCalibrationStartEvent.get());
    ResetEvent(m_hCalibrationStopEvent.get());
    m_dwCommandTimeout = dwCommandTimeout;

    // A lambda without captures converts to a thread routine pointer. Because this is passed as
    // the parameter, the object must outlive the thread, which the destructor ensures by calling
    // End.
    LPTHREAD_START_ROUTINE entry = [](LPVOID parameter) -> DWORD {
        static_cast<CalibrationRun *>(parameter)->Run();
        return 0;
    };
    m_hCalibrationThread.reset(CreateThread(nullptr, 0, entry, this, 0, nullptr));
    if (!m_hCalibrationThread) {
        LOG_ERROR(u"StartCalibration failed because could not create the calibration thread");
        return LLD_ERR_OUT_OF_MEMORY;
    }
    // The start counts as failed only if the start event was not seen and the thread is still
    // running; a thread that has already exited counts as started.
    if (WaitWithMessageLoop(m_hCalibrationStartEvent.get(), dwStartWait) != WAIT_OBJECT_0
        && WaitForSingleObject(m_hCalibrationThread.get(), 0) == WAIT_TIMEOUT) {
        LOG_ERROR(u"StartCalibration failed because the calibration thread did not start "
                  u"within %dmS",
                  dwStartWait);
        // End sets the stop event, so when the thread reaches its first stopAsked check it ends as
        // canceled instead of sending any command.
        End(dwStartWait);
        return LLD_ERR_OUT_OF_MEMORY;
    }
    return 0;
}

void CalibrationRun::Run()
{
    /* The error goes first, so a reader that sees the final status sees its error. */
    auto endRun = [this](ULONG status, ULONG error) {
        m_ulCalibrationError = error;
        m_ulCalibrationStatus = status;
    };
    /* A command and the read of its error as one exchange, with the run's own time-out: a
     * client call that sends while the run goes on (WriteToLCD) can come neither between them
     * nor into the time-out. */
    auto exchange = [this](const auto &command) {
        // The hold lasts exactly as long as the command call, which covers the command and the
        // read of its error.
        const CommandExchange hold(engine_.scanner, m_dwCommandTimeout);
        return command();
    };
    /* True when the pause was cut short by the stop event. */
    auto pause = [this](DWORD milliseconds) {
        return WaitForSingleObject(m_hCalibrationStopEvent.get(), milliseconds) == WAIT_OBJECT_0;
    };

    /* Asked before every command: a run told to stop sends no further one, since the scanner
     * may have another holder by then. */
    auto stopAsked = [&] {
        if (!pause(0))
            return false;
        endRun(CALIBRATION_STATUS_CANCELED, 0);
        return true;
    };

    // The start is signalled before any scanner command, so Start's wait does not depend on how
    // long the scanner takes to answer.
    SetEvent(m_hCalibrationStartEvent.get());
    /* A start that gave up on this thread has asked it to stop already. */
    if (stopAsked())
        return;

    // Polls the media check until a sheet is present. While no sheet is found, the status reads as
    // waiting and each poll is followed by a pause of m_ulTargetPollPause milliseconds, which the
    // stop event can cut short.
    if (m_bWaitForTarget) {
        for (;;) {
            BYTE sheet = 0;
            const DWORD check = exchange([&] { return engine_.mediaCheck(&sheet); });
            if (check != 0) {
                LOG_ERROR(u"CalibrationThread failed because MediaCheck failed with %d", check);
                endRun(CALIBRATION_STATUS_COMPLETE_WITH_ERROR, check);
                return;
            }
            bool stopped = false;
            if (sheet == 0) {
                m_ulCalibrationStatus = CALIBRATION_STATUS_WAITING_FOR_TARGET;
                stopped = pause(m_ulTargetPollPause);
            }
            // Cancellation is checked after every media check, even one that found a sheet, so a
            // cancel flag set during the check takes priority over starting the steps.
            if (m_bCancelCalibration || stopped) {
                endRun(CALIBRATION_STATUS_CANCELED, 0);
                return;
            }
            if (sheet != 0)
                break;
        }
    }

    if (stopAsked())
        return;
    DWORD steps = 0;
    const DWORD stepCountError = exchange([&]() -> DWORD {
        if (engine_.scanner.ReadCalibrationStepCountNew(&steps))
            return 0;
        LOG_ERROR(u"CalibrationThread failed because ReadCalibrationStepCountNew failed with %d",
                  engine_.scanner.LastError());
        return EngineErrorOf(engine_.scanner);
    });
    if (stepCountError != 0) {
        endRun(CALIBRATION_STATUS_COMPLETE_WITH_ERROR, stepCountError);
        return;
    }
    // A step count of zero would make the progress division below divide by zero, so it ends the
    // run with SR_ERR_UNKNOWN instead.
    if (steps == 0) {
        LOG_ERROR(u"CalibrationThread failed because the step count is 0");
        endRun(CALIBRATION_STATUS_COMPLETE_WITH_ERROR, SR_ERR_UNKNOWN);
        return;
    }

    m_byCalibrationProgress = 0;
    m_ulCalibrationStatus = CALIBRATION_STATUS_IN_PROGRESS;
    // Counter equals 100 times the number of steps done, so progress is counter/steps. For
    // example, with 4 steps progress reads 25, 50 and 75; the last step gives 400/4 = 100, which
    // sets m_bStepsDone and shows 99 until the final pause.
    DWORD counter = 100;
    // The step index stops at steps, but m_bStepsDone is set on the last step, so the loop always
    // ends after the pause that follows that step.
    for (DWORD step = 0;;) {
        if (step < steps) {
            if (stopAsked())
                return;
            const DWORD stepError = exchange([&]() -> DWORD {
                if (engine_.scanner.CalibrationStepNew())
                    return 0;
                LOG_ERROR(u"CalibrationThread failed because CalibrationStepNew failed with %d",
                          engine_.scanner.LastError());
                return EngineErrorOf(engine_.scanner);
            });
            if (stepError != 0) {
                endRun(CALIBRATION_STATUS_COMPLETE_WITH_ERROR, stepError);
                return;
            }
            m_bStepSucceeded = 1;
            if (counter / steps < 100) {
                m_byCalibrationProgress = static_cast<BYTE>(counter / steps);
            } else {
                m_bStepsDone = 1;
                m_byCalibrationProgress = 99;
            }
            counter += 100;
            ++step;
        }
        // A pause follows every step, including the last. Because m_bStepsDone is checked first, a
        // stop during the final pause still ends the run as complete.
        const bool stopped = pause(m_ulCalibrationStepPause);
        if (m_bStepsDone) {
            m_byCalibrationProgress = 100;
            m_ulCalibrationStatus = CALIBRATION_STATUS_COMPLETE;
            return;
        }
        if (stopped) {
            endRun(CALIBRATION_STATUS_CANCELED, 0);
            return;
        }
    }
}

// Returns true when there is no thread or it ended within dwMilliseconds. On a time-out the handle
// is kept and the stop event stays set, so a later End or ThreadEnded can check again.
bool CalibrationRun::End(DWORD dwMilliseconds)
{
    if (!m_hCalibrationThread)
        return true;
    SetEvent(m_hCalibrationStopEvent.get());
    if (WaitWithMessageLoop(m_hCalibrationThread.get(), dwMilliseconds) != WAIT_OBJECT_0) {
        LOG_ERROR(u"The calibration thread did not end within %dmS", dwMilliseconds);
        return false;
    }
    m_hCalibrationThread.reset();
    return true;
}

// Does not block: a zero-millisecond wait only tests whether the thread has already exited.
bool CalibrationRun::ThreadEnded() const
{
    return !m_hCalibrationThread
        || WaitForSingleObject(m_hCalibrationThread.get(), 0) == WAIT_OBJECT_0;
}

bool CalibrationRun::Ended() const
{
    return runEnded(m_ulCalibrationStatus);
}

// Lets callers test a status value they hold, using the same three final states as Ended.
bool CalibrationRun::IsEndStatus(ULONG status)
{
    return runEnded(status);
}

std::u16string CalibrationRun::StartDocument(const std::u16string &productName) const
{
    return startDocument(m_bWaitForTarget != 0, productName, m_strCalibrationText);
}

// The status and error come from the caller, but progress and the error-message setting come from
// this run's members.
std::u16string CalibrationRun::StatusDocument(ULONG status, ULONG error,
                                              const std::u16string &errorDescription) const
{
    return statusDocument(status, m_byCalibrationProgress, error, errorDescription,
                          m_bShowErrMessage != 0);
}
