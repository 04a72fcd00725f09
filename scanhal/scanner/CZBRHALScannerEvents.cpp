/*
 * Device, power and session events, and the start and stop of the service-owned object's
 * button-poll thread.
 *
 * Decisions:
 * - The thread is never killed. A thread that does not stop within the wait, or that missed
 *   its start, is told to stop and left to end by itself, with the two events it uses left
 *   open for it; a missed start is not waited for a second time. A start that times out
 *   closes the device but keeps the driver loaded, since the thread may still be inside it;
 *   the next arrival or resume tries again.
 */
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/trace/FuncTrace.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/ZBRHALEvents.h"
#include "scanhal/scanner/ZBRHALResults.h"

namespace {

constexpr DWORD kThreadWait = 60000;

DWORD WINAPI ButtonThreadEntry(LPVOID pScanner)
{
    return static_cast<IZBRHALScannerBase *>(pScanner)->ButtonThreadProc();
}

} // namespace

HRESULT CZBRHALScannerBase::SessionStateChanged(DWORD dwEventCode)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CZBRHALScannerBase::SessionStateChanged");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"dwEventType = 0x%X", dwEventCode);

    if (!m_bServiceOwned) {
        if (!HasDriver())
            return hr;
        std::lock_guard<std::recursive_mutex> lock(m_cs);
        if (m_pvDevHandle) {
            std::u16string strError;
            if (!CallLLD(m_pvDevHandle, LLD_CC_SESSION_STATE_CHANGED, nullptr, nullptr,
                         &dwEventCode, sizeof dwEventCode, nullptr, nullptr, &strError)) {
                hr = ZBRHAL_RC_LLD_FAILED;
                LOG_ERROR(u"ccSessionStateChanged Failed: \"%s\"",
                          strError.empty() ? u"NULL" : strError.c_str());
            }
        }
        return hr;
    }

    const bool bResume = dwEventCode == ZBRHAL_EVENT_RESUME_CRITICAL
        || dwEventCode == ZBRHAL_EVENT_RESUME_AUTOMATIC;
    if ((dwEventCode == ZBRHAL_EVENT_DEVICE_ARRIVAL || bResume) && !m_hButtonThread)
        StartButtonThread();
    if ((dwEventCode == ZBRHAL_EVENT_SERVICE_STOP || dwEventCode == ZBRHAL_EVENT_SUSPEND
         || dwEventCode == ZBRHAL_EVENT_DEVICE_REMOVAL)
        && m_hButtonThread)
        StopButtonThread();
    if (bResume && m_pvDevHandle) {
        DWORD dwClear = ZBRHAL_EVENT_CLEAR_BUTTONS;
        CallLLD(m_pvDevHandle, LLD_CC_SESSION_STATE_CHANGED, nullptr, nullptr, &dwClear,
                sizeof dwClear, nullptr, nullptr, nullptr);
    }
    return hr;
}

void CZBRHALScannerBase::StartButtonThread()
{
    m_hStopEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hStartedEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_hStopEvent || !m_hStartedEvent || !OpenScanner()) {
        m_hStopEvent.reset();
        m_hStartedEvent.reset();
        return;
    }
    ResetEvent(m_hStopEvent.get());
    ResetEvent(m_hStartedEvent.get());
    m_bThreadStarted = true;
    m_hButtonThread.reset(CreateThread(nullptr, 0, ButtonThreadEntry,
                                       static_cast<IZBRHALScannerBase *>(this), 0, nullptr));
    if (m_hButtonThread && WaitForSingleObject(m_hStartedEvent.get(), kThreadWait) == WAIT_OBJECT_0
        && m_bThreadStarted)
        return;

    LeaveButtonThread(0);
    CloseScanner();
}

void CZBRHALScannerBase::StopButtonThread()
{
    LeaveButtonThread(kThreadWait);
    CloseScanner();
}

void CZBRHALScannerBase::LeaveButtonThread(DWORD dwWait)
{
    if (m_hStopEvent)
        SetEvent(m_hStopEvent.get());
    const bool bEnded
        = !m_hButtonThread || WaitForSingleObject(m_hButtonThread.get(), dwWait) == WAIT_OBJECT_0;
    m_hButtonThread.reset();
    if (!bEnded) {
        (void)m_hStopEvent.release();
        (void)m_hStartedEvent.release();
        return;
    }
    m_hStopEvent.reset();
    m_hStartedEvent.reset();
}
