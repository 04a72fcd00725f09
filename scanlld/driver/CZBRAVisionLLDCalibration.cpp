/*
 * Calibration of CZBRAVisionLLD: the start, the calibration thread (wait for the sheet, read
 * the step count, one step per pause) and the status query, with their ZBRMaintenanceStatus
 * documents.
 *
 * Decisions:
 * - The thread is never killed. Its pauses wait on m_hCalibrationStopEvent, its engine commands
 *   carry the command time-out, and EndCalibrationThread sets the stop event, waits with the
 *   time-out and, should the thread still run, waits on until it has ended before the handle
 *   goes: nothing is left running on the object and the engine command lock is never left held.
 *   A run stopped that way before its last step ends with status 7 (canceled).
 * - A step count of 0 ends the run at once with status 6 and the engine code 1 (unknown
 *   error): such a run could never finish.
 * - In the locked state after a run, the query reports status 1 ("Calibrated") when the last
 *   run issued all its steps, status 0 when it did not; before any successful step it answers
 *   the engine's last error, and when that error tells of none (0, or 29 "no sense", which a
 *   media check of an empty feeder leaves) it builds the status 0 document.
 * - The status word is written only as far as the output's capacity: with fewer than four
 *   bytes those bytes are zeroed and the query answers 0x8005.
 * - The cancel request is read from pIn only when the thread waits for the sheet; the dispatch
 *   passes pIn only when it holds four bytes.
 * - The start clears the cancel request before the thread exists, so a request left from the
 *   previous run is never seen by the new one; it also sets the engine time-out the thread's
 *   commands use.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/util/StringUtil.h"
#include "foundation/util/WaitWithMessageLoop.h"

#include "scanlld/driver/CZBRAVisionLLD.h"
#include "scanlld/driver/DriverArguments.h"
#include "scanlld/lld/LLDError.h"

namespace {

/* A status query waits this many thread waits for a run's thread to end. */
constexpr DWORD kThreadEndWaits = 30;

struct CalibrationStatusText {
    const WCHAR *status;
    const WCHAR *text;
};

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
constexpr CalibrationStatusText kUndefinedStatus = {u"Undefined", u"Undefined Calibration Status"};

constexpr const WCHAR *kDefaultMaintenanceText
    = u"The scanner needs to be calibrated.\nThe calibration process has started "
      u"automatically.\nCalibration is finished when the status light is blue.";

constexpr const WCHAR *kErrorMessageText
    = u"An error occurred during the calibration.\n\n"
      u"Disconnect the USB cable, open the scanner, remove the page and then close the "
      u"scanner.\n"
      u"Reconnect the USB cable and then run the calibration utility again.\n"
      u"Click on OK before continuing.\n";

const CalibrationStatusText &statusText(ULONG status)
{
    return status < std::size(kStatusTexts) ? kStatusTexts[status] : kUndefinedStatus;
}

bool runEnded(ULONG status)
{
    return status == CALIBRATION_STATUS_COMPLETE || status == CALIBRATION_STATUS_COMPLETE_WITH_ERROR
        || status == CALIBRATION_STATUS_CANCELED;
}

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
    const CalibrationStatusText &texts = statusText(status);
    std::u16string document = FormatString(u"<ZBRMaintenanceStatus Code=\"%u\">", status);
    document += u"\n<Status>" + std::u16string(texts.status) + u"</Status>\n";
    if (status == CALIBRATION_STATUS_COMPLETE_WITH_ERROR) {
        document += FormatString(u"<ErrorCode>%u</ErrorCode>\n", error);
        document += u"<ErrorDescription>" + errorDescription + u"</ErrorDescription>\n";
    }
    if (status == CALIBRATION_STATUS_IN_PROGRESS)
        document += FormatString(u"<Progress>%u</Progress>\n", unsigned {progress});
    document += u"<StatusText>" + std::u16string(texts.text) + u"</StatusText>\n";
    if (status == CALIBRATION_STATUS_COMPLETE_WITH_ERROR && bShowErrMessage)
        document
            += u"<ErrMessageText>" + std::u16string(kErrorMessageText) + u"</ErrMessageText>\n";
    document += u"</ZBRMaintenanceStatus>";
    return document;
}

} /* namespace */

DWORD CZBRAVisionLLD::StartCalibration(BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"StartCalibration");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED && !m_hCalibrationThread,
                      u"StartCalibration"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    if (!pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    if (!m_hCalibrationStartEvent || !m_hCalibrationStopEvent) {
        LOG_ERROR(u"StartCalibration failed because could not create the calibration thread");
        return dwResult = LLD_ERR_OUT_OF_MEMORY;
    }

    m_ulCalibrationError = 0;
    m_byCalibrationProgress = 0;
    m_ulCalibrationStatus = CALIBRATION_STATUS_STARTED;
    m_bStepSucceeded = 0;
    m_bStepsDone = 0;
    m_bCancelCalibration = 0;
    ResetEvent(m_hCalibrationStartEvent.get());
    ResetEvent(m_hCalibrationStopEvent.get());
    m_AvisionScanner.SetTimeout(m_ulTimeout);

    /* A lambda of a member function may reach the protected thread body. */
    LPTHREAD_START_ROUTINE entry = [](LPVOID parameter) -> DWORD {
        static_cast<CZBRAVisionLLD *>(parameter)->RunCalibration();
        return 0;
    };
    m_hCalibrationThread.reset(CreateThread(nullptr, 0, entry, this, 0, nullptr));
    if (!m_hCalibrationThread) {
        LOG_ERROR(u"StartCalibration failed because could not create the calibration thread");
        dwResult = LLD_ERR_OUT_OF_MEMORY;
    } else if (WaitWithMessageLoop(m_hCalibrationStartEvent.get(), m_ulThreadWait) != WAIT_OBJECT_0
               && WaitForSingleObject(m_hCalibrationThread.get(), 0) == WAIT_TIMEOUT) {
        LOG_ERROR(u"StartCalibration failed because the calibration thread did not start "
                  u"within %dmS",
                  m_ulThreadWait);
        EndCalibrationThread(m_ulThreadWait);
        dwResult = LLD_ERR_OUT_OF_MEMORY;
    }

    m_ulStatus = dwResult == 0 ? LLD_STATUS_CALIBRATING : LLD_STATUS_LOCKED;
    if (dwResult != 0)
        return dwResult;
    return dwResult = StoreBstr(startDocument(m_bWaitForTarget != 0, m_pSettings->m_strProductName,
                                              m_strCalibrationText),
                                pstrOut);
}

void CZBRAVisionLLD::RunCalibration()
{
    /* The error goes first, so a reader that sees the final status sees its error. */
    auto endRun = [this](ULONG status, ULONG error) {
        m_ulCalibrationError = error;
        m_ulCalibrationStatus = status;
    };
    /* True when the pause was cut short by the stop event. */
    auto pause = [this](DWORD milliseconds) {
        return WaitForSingleObject(m_hCalibrationStopEvent.get(), milliseconds) == WAIT_OBJECT_0;
    };

    SetEvent(m_hCalibrationStartEvent.get());
    /* A start that gave up on this thread has asked it to stop already. */
    if (pause(0)) {
        endRun(CALIBRATION_STATUS_CANCELED, 0);
        return;
    }

    if (m_bWaitForTarget) {
        for (;;) {
            BYTE sheet = 0;
            const DWORD check = MediaCheck(&sheet);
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
            if (m_bCancelCalibration || stopped) {
                endRun(CALIBRATION_STATUS_CANCELED, 0);
                return;
            }
            if (sheet != 0)
                break;
        }
    }

    DWORD steps = 0;
    if (!m_AvisionScanner.ReadCalibrationStepCountNew(&steps)) {
        LOG_ERROR(u"CalibrationThread failed because ReadCalibrationStepCountNew failed with %d",
                  m_AvisionScanner.LastError());
        endRun(CALIBRATION_STATUS_COMPLETE_WITH_ERROR, EngineError());
        return;
    }
    if (steps == 0) {
        LOG_ERROR(u"CalibrationThread failed because the step count is 0");
        endRun(CALIBRATION_STATUS_COMPLETE_WITH_ERROR, AV_ERR_UNKNOWN);
        return;
    }

    m_byCalibrationProgress = 0;
    m_ulCalibrationStatus = CALIBRATION_STATUS_IN_PROGRESS;
    DWORD counter = 100;
    for (DWORD step = 0;;) {
        if (step < steps) {
            if (!m_AvisionScanner.CalibrationStepNew()) {
                LOG_ERROR(u"CalibrationThread failed because CalibrationStepNew failed with %d",
                          m_AvisionScanner.LastError());
                endRun(CALIBRATION_STATUS_COMPLETE_WITH_ERROR, EngineError());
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

bool CZBRAVisionLLD::EndCalibrationThread(DWORD dwMilliseconds)
{
    if (!m_hCalibrationThread)
        return true;
    SetEvent(m_hCalibrationStopEvent.get());
    const bool ended
        = WaitWithMessageLoop(m_hCalibrationThread.get(), dwMilliseconds) == WAIT_OBJECT_0;
    if (!ended) {
        LOG_ERROR(u"The calibration thread did not end within %dmS; waiting for it to end",
                  dwMilliseconds);
        WaitForSingleObject(m_hCalibrationThread.get(), INFINITE);
    }
    m_hCalibrationThread.reset();
    return ended;
}

DWORD CZBRAVisionLLD::GetCalibrationStatus(PVOID pIn, PVOID pOut, SIZE_T stOutBuffSize,
                                           BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"GetCalibrationStatus");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"stOutBuffSize = %d",
                      static_cast<int>(stOutBuffSize));
    if (!pOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    std::memset(pOut, 0, std::min<SIZE_T>(stOutBuffSize, sizeof(DWORD)));
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED || m_ulStatus == LLD_STATUS_CALIBRATING,
                      u"GetCalibrationStatus"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    if (stOutBuffSize < sizeof(DWORD)) {
        LOG_ERROR(u"GetCalibrationStatus failed because stOutBuffSize = %d",
                  static_cast<int>(stOutBuffSize));
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }
    if (!pstrOut) {
        LOG_ERROR(u"GetCalibrationStatus failed because pstrOut is NULL ");
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }
    *pstrOut = nullptr;
    if (m_bWaitForTarget && !pIn) {
        LOG_ERROR(u"GetCalibrationStatus failed because pIn is NULL ");
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }

    if (m_ulStatus == LLD_STATUS_CALIBRATING) {
        if (m_bWaitForTarget && m_ulCalibrationStatus == CALIBRATION_STATUS_WAITING_FOR_TARGET) {
            DWORD cancel = 0;
            std::memcpy(&cancel, pIn, sizeof cancel);
            if (cancel != 0)
                m_bCancelCalibration = 1;
        }
        if (runEnded(m_ulCalibrationStatus)) {
            EndCalibrationThread(kThreadEndWaits * m_ulThreadWait);
            m_ulStatus = LLD_STATUS_LOCKED;
        }
    } else {
        EndCalibrationThread(kThreadEndWaits * m_ulThreadWait);
        if (!IsCalibrated()) {
            const DWORD error = static_cast<DWORD>(m_AvisionScanner.LastError());
            if (error != 0 && error != AV_ERR_NO_SENSE) {
                LOG_ERROR(u"GetCalibrationStatus failed because "
                          u"g_AVisionOEMScanner.IsCalibrated failed with %d",
                          error);
                return dwResult = error;
            }
        }
        m_ulCalibrationStatus = IsCalibrationDone() ? CALIBRATION_STATUS_CALIBRATED
                                                    : CALIBRATION_STATUS_NOT_CALIBRATED;
        m_byCalibrationProgress = 0;
        m_ulCalibrationError = 0;
    }

    const ULONG status = m_ulCalibrationStatus;
    const ULONG error = m_ulCalibrationError;
    std::u16string description;
    if (status == CALIBRATION_STATUS_COMPLETE_WITH_ERROR)
        description = GetLastErrorString(error);
    if ((dwResult = StoreBstr(statusDocument(status, m_byCalibrationProgress, error, description,
                                             m_bShowErrMessage != 0),
                              pstrOut))
        != 0)
        return dwResult;
    std::memcpy(pOut, &status, sizeof status);
    return dwResult;
}

bool CZBRAVisionLLD::IsCalibrated()
{
    return m_bStepSucceeded != 0;
}

bool CZBRAVisionLLD::IsCalibrationDone()
{
    return m_bStepsDone != 0;
}
