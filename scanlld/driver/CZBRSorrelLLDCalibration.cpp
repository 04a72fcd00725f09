/*
 * Calibration of CZBRSorrelLLD: the start and the status query of a run (CalibrationRun),
 * with the driver states they pass through.
 *
 * Decisions:
 * - In the locked state after a run, the query reports status 1 ("Calibrated") when the last
 *   run issued all its steps, status 0 when it did not; before any successful step it answers
 *   the engine's last error, and when that error tells of none (0, or 29 "no sense", which a
 *   media check of an empty feeder leaves) it builds the status 0 document.
 * - The status word is written only as far as the output's capacity: with fewer than four
 *   bytes those bytes are zeroed and the query answers 0x8005.
 * - The cancel request is read from pIn only when the thread waits for the sheet; the dispatch
 *   passes pIn only when it holds four bytes.
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/trace/FuncTrace.h"

#include "scanlld/driver/DriverArguments.h"
#include "scanlld/result/LLDError.h"

namespace {

/* A status query waits this many thread waits for a run's thread to end. */
constexpr DWORD kThreadEndWaits = 30;

} // namespace

DWORD CZBRSorrelLLD::StartCalibration(BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"StartCalibration");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED && !m_Calibration.HasThread(),
                      u"StartCalibration"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    if (!pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    dwResult = m_Calibration.Start(m_ulTimeout, m_ulThreadWait);
    m_ulStatus = dwResult == 0 ? LLD_STATUS_CALIBRATING : LLD_STATUS_LOCKED;
    if (dwResult != 0)
        return dwResult;
    return dwResult
        = StoreBstr(m_Calibration.StartDocument(m_pSettings->m_strProductName), pstrOut);
}

DWORD CZBRSorrelLLD::GetCalibrationStatus(PVOID pIn, PVOID pOut, SIZE_T stOutBuffSize,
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
    if (m_Calibration.m_bWaitForTarget && !pIn) {
        LOG_ERROR(u"GetCalibrationStatus failed because pIn is NULL ");
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }

    /* One reading of the run's status for both the answer and the state: a second one could
     * report the end while the object stays calibrating. */
    ULONG status = m_Calibration.m_ulCalibrationStatus;
    if (m_ulStatus == LLD_STATUS_CALIBRATING) {
        if (m_Calibration.m_bWaitForTarget && status == CALIBRATION_STATUS_WAITING_FOR_TARGET) {
            DWORD cancel = 0;
            std::memcpy(&cancel, pIn, sizeof cancel);
            if (cancel != 0)
                m_Calibration.m_bCancelCalibration = 1;
        }
        if (CalibrationRun::IsEndStatus(status)) {
            m_Calibration.End(kThreadEndWaits * m_ulThreadWait);
            m_ulStatus = LLD_STATUS_LOCKED;
        }
    } else {
        m_Calibration.End(kThreadEndWaits * m_ulThreadWait);
        if (!IsCalibrated()) {
            const DWORD error = static_cast<DWORD>(m_SorrelScanner.LastError());
            if (error != 0 && error != SR_ERR_NO_SENSE) {
                LOG_ERROR(u"GetCalibrationStatus failed because "
                          u"g_SorrelOEMScanner.IsCalibrated failed with %d",
                          error);
                return dwResult = error;
            }
        }
        m_Calibration.m_ulCalibrationStatus = IsCalibrationDone()
            ? CALIBRATION_STATUS_CALIBRATED
            : CALIBRATION_STATUS_NOT_CALIBRATED;
        m_Calibration.m_byCalibrationProgress = 0;
        m_Calibration.m_ulCalibrationError = 0;
        status = m_Calibration.m_ulCalibrationStatus;
    }

    const ULONG error = m_Calibration.m_ulCalibrationError;
    std::u16string description;
    if (status == CALIBRATION_STATUS_COMPLETE_WITH_ERROR)
        description = GetLastErrorString(error);
    if ((dwResult = StoreBstr(m_Calibration.StatusDocument(status, error, description), pstrOut))
        != 0)
        return dwResult;
    std::memcpy(pOut, &status, sizeof status);
    return dwResult;
}

bool CZBRSorrelLLD::IsCalibrated()
{
    return m_Calibration.m_bStepSucceeded != 0;
}

bool CZBRSorrelLLD::IsCalibrationDone()
{
    return m_Calibration.m_bStepsDone != 0;
}

bool CZBRSorrelLLD::EndCalibrationThread()
{
    return m_Calibration.End(m_Calibration.m_ulEndWait);
}

bool CZBRSorrelLLD::CalibrationThreadEnded() const
{
    return m_Calibration.ThreadEnded();
}
