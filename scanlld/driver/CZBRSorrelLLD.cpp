/*
 * The driver object's state machine: construction and destruction, open, close, lock,
 * unlock, status, hardware reset, cancel, the HAL's session events and the older driver's
 * lock.
 *
 * Decisions:
 * - The semaphore's count is given back only by the holder that took it (the open's own
 *   reserve, or a lock in state 2 and above), so it never exceeds 1 after a failure.
 * - The buttons-thread right and the older driver's lock are opened with EVENT_MODIFY_STATE
 *   and SYNCHRONIZE when creating them is refused for access: opened for waiting only, they
 *   could be taken but never given back.
 * - The opener looks at the process's buttons-thread slot before taking the device's right,
 *   so a second device of the process never takes a right it can't use.
 * - In state 5, unlock and close end the calibration thread first (bounded by 60 s, the
 *   destructor's wait), so no calibration step reaches the engine after the semaphore is
 *   given back. A run that outlives the wait keeps the scanner: the unlock answers 0x8002 and
 *   leaves the object calibrating, with the semaphore and the older driver's lock, until a
 *   later unlock or status query collects the run; the close, which must end the object,
 *   closes the device file first (after the run's current command), then gives both back.
 * - The older driver's event is held by the object that took it, not by the process: an
 *   object gives back only its own hold, always before the semaphore, so objects locking side
 *   by side (or opening without the semaphore) never give away another's hold.
 * - An open counts itself in and starts the buttons thread, and a close counts itself out
 *   and stops the thread of the last object, each under the process's open-instances hold:
 *   an open beside the last close then either keeps the thread running or starts its own
 *   after the stop, never finds it about to stop.
 * - An arrival decides between closing the file at once and leaving it to the first call
 *   outside a job by the status, under the command lock, and a lock turns the status and
 *   reopens a closed file under the same lock: an arrival beside a lock either closes the
 *   file before the lock reopens it or finds the object locked.
 * - A session event read from fewer than 4 bytes answers 0x8005.
 * - Cancel also ends a job that is prepared but not yet read (status still 2), releasing its
 *   page and unit, so no later call continues the abandoned job.
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include <mutex>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/synchapi.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/util/WaitWithMessageLoop.h"

#include "scanlld/driver/ButtonTable.h"
#include "scanlld/driver/ButtonsThread.h"
#include "scanlld/driver/DriverArguments.h"
#include "scanlld/driver/DriverProcessState.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"

namespace {

/* AbilityEx2: the scanner has buttons. */
constexpr BYTE kAbilityButtons = 0x04;
constexpr BYTE kControlRelease = 1;
constexpr BYTE kControlUnit = 2;

/* The letters and digits of a path, in order. */
std::u16string LettersAndDigits(const std::u16string &text)
{
    std::u16string result;
    for (char16_t c : text) {
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            result += c;
    }
    return result;
}

/* A named auto-reset event created signalled and inheritable; opened when creating it is
 * refused for access. */
HANDLE CreateSignalledNamedEvent(const std::u16string &name)
{
    SECURITY_ATTRIBUTES attributes {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE event = CreateEventW(&attributes, FALSE, TRUE, name.c_str());
    if (!event && ::GetLastError() == ERROR_ACCESS_DENIED)
        event = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
    return event;
}

} // namespace

CZBRSorrelLLD::CZBRSorrelLLD(const std::u16string &strSymbolicName)
    : CZBRBaseLLD(strSymbolicName), m_SettingsHost(*this, m_SorrelScanner.NewProtocolFlag()),
      m_pSettings(std::make_unique<CScannerSettings_SR>()),
      m_Calibration(*this,
                    {m_SorrelScanner, [this](BYTE *pbyStatus) { return MediaCheck(pbyStatus); }}),
      m_Firmware(*this, m_SorrelScanner), m_Indicators(*this, m_SorrelScanner)
{
    m_pSettings->SetResourceLoader(&m_SettingsHost);
    m_hButtonThreadEvent.reset(CreateSignalledNamedEvent(
        u"Global\\" + LettersAndDigits(m_strSymbolicName) + u"_ButtonThreadEvent"));
}

CZBRSorrelLLD::~CZBRSorrelLLD()
{
    EndCalibrationThread();
    CloseScanner();
    m_hButtonThreadEvent.reset();
    m_pSettings.reset();
}

bool CZBRSorrelLLD::StatePermits(bool bPermitted, const WCHAR *szOperation)
{
    if (!bPermitted)
        LOG_ERROR(u"%s failed because m_ulStatus is %d", szOperation, m_ulStatus.load());
    return bPermitted;
}

std::u16string CZBRSorrelLLD::GetLastErrorString(DWORD dwErrorCode)
{
    FUNC_TRACE(u"GetLastErrorString");
    std::u16string strResult = GetSorrelErrorString(static_cast<int>(dwErrorCode));
    FUNC_TRACE_RETURN(SetReturnString, &strResult, u"ErrorCode = 0x%X", dwErrorCode);
    return strResult;
}

ULONG CZBRSorrelLLD::GetStatus()
{
    FUNC_TRACE(u"GetStatus");
    if (m_ulStatus != LLD_STATUS_LOCKED)
        return m_ulStatus;
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    if (m_SorrelScanner.TestUnitReadyAuto() || m_SorrelScanner.LastError() == SR_ERR_NO_DOCUMENT)
        return LLD_STATUS_LOCKED;
    if (m_SorrelScanner.LastError() == static_cast<int>(LLD_ERR_LAMP_WARMING))
        return LLD_STATUS_WARMING_UP;
    return LLD_STATUS_OPEN;
}

DWORD CZBRSorrelLLD::LockScanner(PVOID pIn, SIZE_T stSizeIn)
{
    FUNC_TRACE(u"LockScanner");
    if (m_ulStatus == LLD_STATUS_LOCKED)
        return 0;
    if (m_ulStatus != LLD_STATUS_OPEN) {
        LOG_ERROR(u"LockScanner failed because m_ulStatus=%d", m_ulStatus.load());
        return LLD_ERR_WRONG_SEQUENCE;
    }
    DWORD dwWait = 0;
    if (!ReadControlU32(pIn, stSizeIn, dwWait))
        return LLD_ERR_INVALID_PARAMETER;
    DWORD dwResult = ReserveNamedSemaphore(dwWait);
    if (dwResult != 0)
        return dwResult;
    if (LoadOldLLDSyncObject()) {
        ReleaseOldLLDSyncObject();
        if (!AcquireOldLLDSyncObject(dwWait)) {
            LOG_ERROR(u"LockScanner failed because reserving LockOldLLDSyncObject() failed");
            ReleaseSemaphore(m_hSemaphore.get(), 1, nullptr);
            return LLD_ERR_IN_USE;
        }
    }
    m_ulJobState = LLD_JOB_STATE_ENDED;
    /* An arrival closes the file only while the object is not locked, deciding under the
     * command lock: the object turns locked and looks at the file again under it, so the job
     * never starts on a file an arrival closed after the dispatch looked. */
    std::lock_guard lock(CSorrelInterface::CommandLock());
    m_ulStatus = LLD_STATUS_LOCKED;
    ReopenDeviceFileIfDue();
    return 0;
}

DWORD CZBRSorrelLLD::UnlockScanner()
{
    FUNC_TRACE(u"UnlockScanner");
    if (m_ulStatus <= LLD_STATUS_OPEN) {
        LOG_ERROR(u"UnlockScanner failed because is not locked");
        return 0;
    }
    if (m_ulStatus == LLD_STATUS_CALIBRATING && !m_Calibration.End(m_Calibration.m_ulEndWait)) {
        LOG_ERROR(u"UnlockScanner failed because the calibration thread is still running");
        return LLD_ERR_UNEXPECTED;
    }
    CancelOperation();
    GiveBackLock();
    return 0;
}

void CZBRSorrelLLD::GiveBackLock()
{
    /* Unlocked before the event goes and the event before the semaphore: an older driver
     * that gets the event finds no object of the process locked, and a lock of another object
     * can't come between the two. */
    m_ulStatus = LLD_STATUS_OPEN;
    ReleaseOldLLDSyncObject();
    ReleaseSemaphore(m_hSemaphore.get(), 1, nullptr);
}

DWORD CZBRSorrelLLD::OpenScanner()
{
    FUNC_TRACE(u"OpenScanner");
    const DriverCallScope scope(m_SorrelScanner);
    m_Job.m_ulReadTimeout = m_ulTimeout;
    m_Job.m_bUnitReserved = 0;
    m_Job.m_ulPageNumber = 1;

    if (m_ulStatus != LLD_STATUS_CLOSED) {
        LOG_ERROR(u"OpenScanner failed because scanner is already open");
        return LLD_ERR_WRONG_SEQUENCE;
    }

    DWORD dwResult = OpenNamedSemaphore(m_strObjectPrefix);
    if (dwResult != 0)
        return dwResult;
    bool bHeld = false;
    dwResult = ReserveNamedSemaphore(m_ulTimeout);
    if (dwResult == 0) {
        bHeld = true;
    } else if (dwResult != LLD_ERR_IN_USE) {
        ReleaseNamedSemaphore();
        UnLoadOldLLDSyncObject();
        return dwResult;
    } else if (!g_bConfigLoaded) {
        ReleaseNamedSemaphore();
        return dwResult;
    }

    if (LoadOldLLDSyncObject()) {
        ReleaseOldLLDSyncObject();
        if (bHeld && !AcquireOldLLDSyncObject(m_ulTimeout)) {
            ReleaseSemaphore(m_hSemaphore.get(), 1, nullptr);
            bHeld = false;
            if (!g_bConfigLoaded) {
                LOG_ERROR(u"OpenScanner failed to reserve the OldLLDNamedMutex");
                ReleaseNamedSemaphore();
                UnLoadOldLLDSyncObject();
                return LLD_ERR_IN_USE;
            }
        }
    }
    const bool bTalkToDevice = bHeld;

    dwResult = 0;
    m_ScannerDevice.SetUniqueName(m_strSymbolicName);
    if (!m_ScannerDevice.OpenWithFlush(bTalkToDevice ? TRUE : FALSE)) {
        LOG_ERROR(u"OpenScanner failed because m_ScannerDevice.Open() failed");
        dwResult = LLD_ERR_CANNOT_CONNECT;
    }
    if (dwResult == 0) {
        SorrelInq cachedInquiry = g_InquiryCopy;
        if (!m_SorrelScanner.SetDevice(&m_ScannerDevice, bTalkToDevice ? nullptr : &cachedInquiry,
                                       0)) {
            LOG_ERROR(u"OpenScanner failed because m_SorrelScanner.SetDevice() failed");
            dwResult = LLD_ERR_CANNOT_CONNECT;
        }
    }
    if (dwResult == 0) {
        dwResult = GetScannerCfg(bTalkToDevice);
        if (dwResult != 0)
            LOG_ERROR(u"OpenScanner failed because GetScannerCfg() failed with error %d", dwResult);
    }
    if (bHeld) {
        ReleaseOldLLDSyncObject();
        ReleaseSemaphore(m_hSemaphore.get(), 1, nullptr);
    }

    if (dwResult != 0) {
        if (m_ScannerDevice.IsOpen())
            m_ScannerDevice.Close();
        ReleaseNamedSemaphore();
        UnLoadOldLLDSyncObject();
        return dwResult;
    }

    OpenNamedEvent(m_strObjectPrefix);
    SignalNamedEvent();
    {
        auto hold = HoldOpenInstances();
        AddOpenInstance();
        StartButtonsThreadIfFree();
    }
    m_ulStatus = LLD_STATUS_OPEN;
    return 0;
}

void CZBRSorrelLLD::StartButtonsThreadIfFree()
{
    if (!(g_InquiryCopy.get(SorrelInq::AbilityEx2) & kAbilityButtons) || !m_hButtonThreadEvent
        || IsButtonsThreadRunning()
        || WaitForSingleObject(m_hButtonThreadEvent.get(), 0) != WAIT_OBJECT_0)
        return;
    ButtonsStartOutcome outcome
        = StartButtonsThread(m_strSymbolicName, m_hButtonThreadEvent.get(), m_ulButtonThreadWait);
    switch (outcome.failure) {
    case ButtonsStartFailure::None:
        break;
    case ButtonsStartFailure::EndEvent:
        LOG_ERROR(u"OpenScanner failed to create m_hThreadEndEvent");
        break;
    case ButtonsStartFailure::StartEvent:
        LOG_ERROR(u"OpenScanner failed to create m_hThreadStartEvent");
        break;
    case ButtonsStartFailure::CreateThread:
        LOG_ERROR(u"OpenScanner failed because CreateThread failed with %d", outcome.dwSystemError);
        break;
    case ButtonsStartFailure::NotResponding:
        LOG_ERROR(u"OpenScanner failed because button thread is not responding for %dmS",
                  m_ulButtonThreadWait);
        break;
    }
}

bool CZBRSorrelLLD::StopProcessButtonsThread()
{
    if (StopButtonsThread(m_ulButtonThreadWait))
        return true;
    LOG_ERROR(u"Button thread was terminated after waiting for %dmS", m_ulButtonThreadWait);
    return false;
}

DWORD CZBRSorrelLLD::CloseScanner()
{
    FUNC_TRACE(u"CloseScanner");
    const DriverCallScope scope(m_SorrelScanner);
    if (m_ulStatus == LLD_STATUS_CLOSED) {
        LOG_ERROR(u"CloseScanner failed because scanner is not open");
        return LLD_ERR_WRONG_SEQUENCE;
    }
    if (UnlockScanner() != 0) {
        /* The calibration run outlived the unlock's wait: cut off from the engine first, so no
         * step of it can come beside the next holder's job. */
        CloseDeviceFile();
        GiveBackLock();
    }
    auto hold = HoldOpenInstances();
    ULONG ulOpen = RemoveOpenInstance();
    if (m_Job.m_bUnitReserved) {
        m_Job.m_bUnitReserved = 0;
        m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
        m_SorrelScanner.ReleaseUnitAuto(kControlUnit);
    }
    if (ulOpen == 0) {
        StopProcessButtonsThread();
        FreeLcdStringData();
    }
    hold.unlock();
    CloseDeviceFile();
    ReleaseNamedSemaphore();
    UnLoadOldLLDSyncObject();
    m_ulStatus = LLD_STATUS_CLOSED;
    return 0;
}

void CZBRSorrelLLD::CloseDeviceFile()
{
    /* A session event may close the file beside a running call: never under its command. */
    std::lock_guard lock(CSorrelInterface::CommandLock());
    if (m_ScannerDevice.IsOpen())
        m_ScannerDevice.Close();
}

void CZBRSorrelLLD::ReopenDeviceFile()
{
    /* The calibration thread and the buttons poll send commands beside the caller: the drain
     * must not take a command's answer. */
    std::lock_guard lock(CSorrelInterface::CommandLock());
    if (m_ScannerDevice.IsOpen())
        m_ScannerDevice.Close();
    m_ScannerDevice.OpenWithFlush(TRUE);
}

void CZBRSorrelLLD::ReopenDeviceFileIfDue()
{
    if (!m_bReopenAfterEvent || m_ulStatus == LLD_STATUS_CLOSED)
        return;
    const ULONG ulStatus = m_ulStatus;
    const bool bJobRuns = ulStatus == LLD_STATUS_SCANNING || ulStatus == LLD_STATUS_CALIBRATING;
    const bool bArrived = !bJobRuns && m_bArrivalPending.exchange(false);
    /* A session event closes the file beside this call, under the command lock: the file is
     * looked at under it too. */
    std::lock_guard lock(CSorrelInterface::CommandLock());
    if (bArrived || !m_ScannerDevice.IsOpen())
        ReopenDeviceFile();
}

DWORD CZBRSorrelLLD::ResetHardware()
{
    FUNC_TRACE(u"ResetHardware");
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"ResetHardware"))
        return LLD_ERR_WRONG_SEQUENCE;
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    if (m_SorrelScanner.ResetUnitAuto())
        return 0;
    LOG_ERROR(u"ResetHardware failed because m_SorrelScanner.ResetUnit() failed with %d",
              m_SorrelScanner.LastError());
    return static_cast<DWORD>(m_SorrelScanner.LastError());
}

DWORD CZBRSorrelLLD::CancelOperation()
{
    FUNC_TRACE(u"CancelOperation");
    /* A job whose first piece was a header, or whose start answered 77, is prepared while the
     * status still says locked: it holds a fed sheet and must not go on in a later call. */
    const bool bPrepared = m_ulStatus == LLD_STATUS_LOCKED
        && (m_ulJobState == LLD_BOUNDARY_DATA || m_ulJobState == LLD_BOUNDARY_SIDE
            || m_ulJobState == LLD_BOUNDARY_PAGE);
    const bool bJob = m_ulStatus == LLD_STATUS_SCANNING || bPrepared;
    if (bJob) {
        m_ulStatus = LLD_STATUS_LOCKED;
        m_ulJobState = LLD_JOB_STATE_ENDED;
        m_Job.m_bHeaderPending = false;
    }
    if (m_Job.m_bMultifedPageHeld)
        return AbortMultifedPage();
    if (!bJob) {
        LOG_INFO(u"Cancel operation no work to do, m_ulStatus is %d", m_ulStatus.load());
        return 0;
    }
    if (m_Job.m_errDFDErrWait != 0)
        return 0;
    return AbortUnit();
}

DWORD CZBRSorrelLLD::AbortMultifedPage()
{
    if (!m_Job.m_bMultifedPageHeld)
        return 0;
    m_Job.m_bMultifedPageHeld = false;
    m_Job.m_errDFDErrWait = 0;
    /* The abort comes inside a reservation of the unit, as a job's does; its release ends
     * the reservation. */
    if (m_SorrelScanner.IsNewProtocol() && !m_Job.m_bUnitReserved) {
        m_SorrelScanner.SetTimeout(m_ulReserveTimeout);
        m_SorrelScanner.ReserveUnitNew(kControlUnit);
    }
    return AbortUnit();
}

DWORD CZBRSorrelLLD::AbortUnit()
{
    m_SorrelScanner.SetTimeout(m_ulReleaseTimeout);
    DWORD dwResult = 0;
    if (!m_SorrelScanner.ReleaseUnitAuto(kControlRelease)) {
        dwResult = static_cast<DWORD>(m_SorrelScanner.LastError());
        if (dwResult != 0 && dwResult != SR_ERR_CANCELED) {
            LOG_ERROR(u"CancelOperation failed because m_SorrelScanner.ReleaseUnit(1) failed "
                      u"with %d",
                      dwResult);
            return dwResult;
        }
    }
    if (m_SorrelScanner.IsNewProtocol() && m_Job.m_bUnitReserved) {
        m_Job.m_bUnitReserved = 0;
        if (!m_SorrelScanner.ReleaseUnitNew(kControlUnit)) {
            dwResult = static_cast<DWORD>(m_SorrelScanner.LastError());
            LOG_ERROR(u"CancelOperation failed because m_SorrelScanner.ReleaseUnit(1) failed "
                      u"with %d",
                      dwResult);
        }
    }
    return dwResult;
}

DWORD CZBRSorrelLLD::SessionStateChanged(PVOID pIn, SIZE_T stSizeIn)
{
    FUNC_TRACE(u"SessionStateChanged");
    DWORD dwEvent = 0;
    if (!ReadControlU32(pIn, stSizeIn, dwEvent))
        return LLD_ERR_INVALID_PARAMETER;
    switch (dwEvent) {
    case LLD_SESSION_CLEAR_BUTTONS:
        ProcessButtonTable().Clear();
        return 0;
    case LLD_SESSION_DEVICE_ARRIVAL: {
        if (!m_bReopenAfterEvent)
            return 0;
        /* An arrival of the device a client has locked (a replug, a resume) must not pull the
         * file from under its job and the sheet being read: the first call outside a job
         * reopens it, and a transfer that finds the device really gone reopens it at once. A
         * lock turns the status under the command lock. */
        std::lock_guard lock(CSorrelInterface::CommandLock());
        if (m_ulStatus >= LLD_STATUS_LOCKED)
            m_bArrivalPending = true;
        else
            CloseDeviceFile();
        return 0;
    }
    case LLD_SESSION_DEVICE_REMOVED:
        if (m_bReopenAfterEvent)
            CloseDeviceFile();
        return StopProcessButtonsThread() ? 0u : DWORD {LLD_ERR_UNEXPECTED};
    default:
        return 0;
    }
}

bool CZBRSorrelLLD::LoadOldLLDSyncObject()
{
    if (m_hOldDriverSyncObject)
        return true;
    m_hOldDriverSyncObject.reset(
        CreateSignalledNamedEvent(m_strOldDriverObjectName + LettersAndDigits(m_strSymbolicName)));
    return static_cast<bool>(m_hOldDriverSyncObject);
}

bool CZBRSorrelLLD::UnLoadOldLLDSyncObject()
{
    m_hOldDriverSyncObject.reset();
    return true;
}

bool CZBRSorrelLLD::ReleaseOldLLDSyncObject()
{
    if (!m_hOldDriverSyncObject || !m_bOldDriverLockHeld)
        return false;
    m_bOldDriverLockHeld = false;
    SetEvent(m_hOldDriverSyncObject.get());
    return true;
}

bool CZBRSorrelLLD::AcquireOldLLDSyncObject(DWORD dwMilliseconds)
{
    if (!m_hOldDriverSyncObject
        || WaitWithMessageLoop(m_hOldDriverSyncObject.get(), dwMilliseconds) != WAIT_OBJECT_0)
        return false;
    m_bOldDriverLockHeld = true;
    return true;
}
