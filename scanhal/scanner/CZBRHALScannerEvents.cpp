/*
 * Device, power and session events, and the start and stop of the service-owned object's
 * button-poll thread.
 *
 * Decisions:
 * - The thread is never killed. A thread that does not stop within the wait, or that missed
 *   its start, is told to stop, reported, and left to end by itself: the stop leaves it its
 *   events and the open device, and the thread closes them as it ends. Until then no new
 *   thread starts, and the object outlives its owner's delete (the thread's end destroys
 *   it), so the thread never runs on a freed object or a closed handle. The thread's end
 *   closes under the object's lock, which the resume's clear of pending presses takes too,
 *   so the clear never reaches the device while it is being closed. A missed start
 *   keeps the driver loaded, since the thread may still be inside it; the next arrival or
 *   resume tries again.
 */
#include <new>

#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/trace/FuncTrace.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/ZBRHALEvents.h"
#include "scanhal/scanner/ZBRHALResults.h"

DWORD WINAPI CZBRHALScannerBase::ButtonThreadEntry(LPVOID pScanner)
{
    auto *scanner = static_cast<CZBRHALScannerBase *>(pScanner);
    const DWORD rc = scanner->ButtonThreadProc();
    scanner->ButtonThreadEnded();
    return rc;
}

void CZBRHALScannerBase::operator delete(CZBRHALScannerBase *pScanner, std::destroying_delete_t)
{
    {
        std::lock_guard hold(pScanner->m_csThreadHold);
        if (pScanner->m_bThreadHolds) {
            pScanner->m_bOwnerReleased = true;
            /* A thread left by its stop was told already and closes its events itself. */
            if (!pScanner->m_bThreadLeft)
                SetEvent(pScanner->m_hStopEvent.get());
            return;
        }
    }
    Destroy(pScanner);
}

void CZBRHALScannerBase::Destroy(CZBRHALScannerBase *pScanner)
{
    void *block = dynamic_cast<void *>(pScanner);
    pScanner->~CZBRHALScannerBase();
    ::operator delete(block);
}

bool CZBRHALScannerBase::ThreadHolds()
{
    std::lock_guard hold(m_csThreadHold);
    return m_bThreadHolds;
}

void CZBRHALScannerBase::ButtonThreadEnded()
{
    /* A stop may time out and leave the thread while it is ending here: the mark is looked
     * at again under the lock that ends the hold, so what the stop left is always closed. It
     * is cleared only once the close is done, so that a release of the owner meanwhile does
     * not signal the stop event the close is letting go of. */
    bool bDestroy = false;
    for (;;) {
        {
            std::lock_guard hold(m_csThreadHold);
            if (!m_bThreadLeft) {
                m_bThreadHolds = false;
                bDestroy = m_bOwnerReleased;
                break;
            }
        }
        LOG_INFO(u"The button thread left by its stop has ended");
        CloseAfterButtonThread();
        std::lock_guard hold(m_csThreadHold);
        m_bThreadLeft = false;
    }
    if (bDestroy)
        Destroy(this);
}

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
    if (bResume) {
        /* A thread left by its stop closes the device as it ends, under m_cs: the clear goes
         * to a device that stays open until it is done, or to none. */
        std::lock_guard<std::recursive_mutex> lock(m_cs);
        if (const PVOID pvDevHandle = m_pvDevHandle) {
            DWORD dwClear = ZBRHAL_EVENT_CLEAR_BUTTONS;
            CallLLD(pvDevHandle, LLD_CC_SESSION_STATE_CHANGED, nullptr, nullptr, &dwClear,
                    sizeof dwClear, nullptr, nullptr, nullptr);
        }
    }
    if (dwEventCode == ZBRHAL_EVENT_DEVICE_ARRIVAL || dwEventCode == ZBRHAL_EVENT_CONSOLE_CONNECT
        || dwEventCode == ZBRHAL_EVENT_SESSION_LOGON) {
        /* A user may now be in the console session, where an update or a calibration would
         * be started. This model wants neither: both answer false, and their answers start
         * nothing. */
        IsFirmwareUpdateWanted();
        IsCalibrationWanted();
    }
    return hr;
}

void CZBRHALScannerBase::StartButtonThread()
{
    if (ThreadHolds()) {
        LOG_ERROR(u"The button thread of the last start has not ended: no new one starts");
        return;
    }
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
    {
        std::lock_guard hold(m_csThreadHold);
        m_bThreadHolds = true;
    }
    m_hButtonThread.reset(CreateThread(nullptr, 0, ButtonThreadEntry, this, 0, nullptr));
    if (!m_hButtonThread) {
        std::lock_guard hold(m_csThreadHold);
        m_bThreadHolds = false;
    }
    if (m_hButtonThread
        && WaitForSingleObject(m_hStartedEvent.get(), m_dwThreadWait) == WAIT_OBJECT_0
        && m_bThreadStarted)
        return;

    LeaveButtonThread(0);
}

void CZBRHALScannerBase::StopButtonThread()
{
    LeaveButtonThread(m_dwThreadWait);
}

void CZBRHALScannerBase::LeaveButtonThread(DWORD dwWait)
{
    if (m_hStopEvent)
        SetEvent(m_hStopEvent.get());
    const bool bEnded
        = !m_hButtonThread || WaitForSingleObject(m_hButtonThread.get(), dwWait) == WAIT_OBJECT_0;
    m_hButtonThread.reset();
    if (!bEnded) {
        std::lock_guard hold(m_csThreadHold);
        if (m_bThreadHolds) {
            m_bThreadLeft = true;
            LOG_ERROR(u"The button thread did not end within %u ms: it is left to end by itself, "
                      u"and the device is closed when it has",
                      dwWait);
            return;
        }
    }
    CloseAfterButtonThread();
}

void CZBRHALScannerBase::CloseAfterButtonThread()
{
    /* Run by a left thread's end beside the events: a resume's clear must not reach the
     * device while it is closed; it goes to a device that stays open until it is done, or
     * to none. */
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    if (m_hStopEvent)
        ResetEvent(m_hStopEvent.get());
    m_hStopEvent.reset();
    m_hStartedEvent.reset();
    CloseScanner();
}
