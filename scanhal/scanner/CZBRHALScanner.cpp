/*
 * CZBRHALScanner: this model's button-poll thread. Every 500 ms between jobs it takes the
 * driver's lock for an instant, asks for the pending presses and sets the consumer's events
 * for those the DisableButtons mask keeps.
 */
#include "scanhal/scanner/CZBRHALScanner.h"

#include "platform/com/objbase.h"
#include "platform/kernel/synchapi.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanhal/scanner/HALButtons.h"
#include "scanhal/scanner/IHALScannerParent.h"

namespace {

// Normal wait between polls; a press that set an event stretches the next wait to kBackOff.
constexpr DWORD kPollInterval = 500;
constexpr DWORD kBackOff = 2000;
// With no device handle, the thread sleeps this long and then still waits kPollInterval, so about
// 600 ms pass per idle cycle.
constexpr DWORD kNoHandleSleep = 100;
constexpr DWORD kPollLockTimeout = 500;

} // namespace

CZBRHALScanner::CZBRHALScanner(IHALScannerParent *pParent, const std::u16string &strSymbolicName,
                               const std::u16string &strLLDName,
                               const std::u16string &strFirmwareUpdater, bool bServiceOwned)
    : CZBRHALScannerBase(pParent, strSymbolicName, strLLDName, strFirmwareUpdater, bServiceOwned)
{
    // Makes CloseScanner send the before-close session event to the driver ahead of LLD_CC_CLOSE.
    m_bNotifyBeforeClose = 1;
}

bool CZBRHALScanner::IsFirmwareUpdateWanted()
{
    return false;
}

DWORD CZBRHALScanner::ButtonThreadProc()
{
    const HANDLE hStop = m_hStopEvent.get();
    const HANDLE hStarted = m_hStartedEvent.get();
    // Stays false until COM is initialised and the mask is read; hStarted is signalled both here
    // on start and again on exit.
    m_bThreadStarted = false;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const DWORD dwMask = GetDisableButtonsMask(ZBRHAL_MODEL_CODE);
    if (m_pParent)
        m_pParent->ReleaseDeadClients();
    m_bThreadStarted = true;
    SetEvent(hStarted);

    bool bSuspended = false;
    DWORD dwTimeout = kPollInterval;
    // Each wait uses the timeout returned by the previous poll, and any result other than a
    // timeout ends the loop.
    while (WaitForSingleObject(hStop, dwTimeout) == WAIT_TIMEOUT)
        dwTimeout = PollButtonsOnce(dwMask, bSuspended);

    SetEvent(hStarted);
    CoUninitialize();
    return 0;
}

DWORD CZBRHALScanner::PollButtonsOnce(DWORD dwMask, bool &bSuspended)
{
    DWORD dwTimeout = kPollInterval;
    const PVOID pvHandle = m_pvDevHandle;
    if (!pvHandle) {
        Sleep(kNoHandleSleep);
        return dwTimeout;
    }
    if (!m_bButtonsEnabled) {
        // Remembers that the buttons were disabled, so the first poll after they are enabled again
        // is drained and discarded.
        bSuspended = true;
        return dwTimeout;
    }
    if (!m_bScannerOpened)
        return dwTimeout;

    DWORD dwLockTimeout = kPollLockTimeout;
    // The driver lock is held only around the poll, with a 500 ms wait; if it cannot be taken,
    // dead clients are released and this cycle is skipped.
    if (!CallLLD(pvHandle, LLD_CC_LOCK_SCANNER, nullptr, nullptr, &dwLockTimeout,
                 sizeof dwLockTimeout, nullptr, nullptr, nullptr)) {
        if (m_pParent)
            m_pParent->ReleaseDeadClients();
        return dwTimeout;
    }
    platform::UniqueBstr empty(SysAllocString(u""));
    BSTR buttons = nullptr;
    const BOOL ok = CallLLD(pvHandle, LLD_CC_POLL_BUTTONS, empty.get(), &buttons, nullptr, 0,
                            nullptr, nullptr, nullptr);
    platform::UniqueBstr document(buttons);
    // Unlocks before parsing, whether the poll succeeded or not, so the lock covers just the
    // driver calls.
    CallLLD(pvHandle, LLD_CC_UNLOCK_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
            nullptr);
    const std::vector<HALButtonPress> presses
        = ok ? ParseButtons(document.get()) : std::vector<HALButtonPress> {};

    // The presses read in this cycle piled up while the buttons were disabled, so they are
    // dropped.
    if (bSuspended) {
        bSuspended = false;
        return dwTimeout;
    }
    const std::u16string strFriendlyName = GetFriendlyName();
    for (const HALButtonPress &press : presses) {
        if (!IsButtonKept(press, dwMask))
            continue;
        // A long press raises the configure event in addition to its function event.
        if (press.longPress)
            SetNamedEvent(ConfigureEventName(strFriendlyName));
        // One function event that is set is enough to back off: the next wait becomes 2000 ms
        // instead of 500.
        if (SetNamedEvent(FunctionEventName(strFriendlyName, press)))
            dwTimeout = kBackOff;
    }
    return dwTimeout;
}
