/*
 * The control dispatch of the driver object (which operation answers each device-bound code,
 * with the size checks made on the way and the wake-up event after the codes that set it),
 * the reopen of a device file closed by a session event, and the settings strings: supported,
 * current, set (with the changed power time-outs sent to the scanner) and reset.
 *
 * Decisions:
 * - A u32 is read from pIn only when pIn is not null and stSizeIn is at least 4 (the generic
 *   control then takes 0; the page number answers 0x8005); nothing is written to pOut beyond
 *   its capacity, and a null pOut counts as no capacity.
 * - The sensor and button polls set the size word to 0 on every failure, the size checks
 *   included; the status code leaves it alone when it refuses.
 * - A settings change whose values SetCurrent adjusted (0x800C) still sends its changed
 *   power time-outs, and answers 0x800C when they were sent.
 * - Every failure after the settings were merged rolls them back (documents and
 *   g_NvDataCopy), a failed temporary lock included, and a sleep time that was already sent
 *   is sent back to its old value, so the scanner, the cache and the documents agree. Other
 *   objects of the process change g_NvDataCopy meanwhile: the merge is read whole, the roll
 *   back puts back only the times this change stored, and a send that succeeded stores its
 *   times again.
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include <cstring>
#include <string_view>

#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/driver/DriverArguments.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"

namespace {

/* The wait of the temporary lock that sends a changed power time-out, ms. */
constexpr DWORD kSettingsLockWait = 1500;
constexpr const WCHAR *kSleepTimeFailure
    = u"SetScannerCurrentString failed because SendPowerSavingTime failed with %d";
constexpr const WCHAR *kOffTimeFailure
    = u"SetScannerCurrentString failed because SendPowerOffTime failed with %d";

void setSize(SIZE_T *pstActualSizeOut, SIZE_T size)
{
    if (pstActualSizeOut)
        *pstActualSizeOut = size;
}

} // namespace

DWORD CZBRSorrelLLD::DoControlCode(DWORD dwControlCode, BSTR strIn, BSTR *pstrOut, PVOID pIn,
                                   SIZE_T stSizeIn, PVOID pOut, SIZE_T *pstActualSizeOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"DoControlCode");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"dwControlCode = %d", dwControlCode);
    const DriverCallScope scope(m_SorrelScanner);

    if ((dwControlCode & LLD_CC_FLAG_DEVICE) && dwControlCode != LLD_CC_SESSION_STATE_CHANGED)
        ReopenDeviceFileIfDue();

    const SIZE_T capacity = pOut && pstActualSizeOut ? *pstActualSizeOut : 0;
    bool bWakeUp = false;
    DWORD dwValue = 0;
    switch (dwControlCode) {
    case LLD_CC_UNLOCK_SCANNER:
        dwResult = UnlockScanner();
        break;
    case LLD_CC_RESET_HARDWARE:
        dwResult = ResetHardware();
        bWakeUp = true;
        break;
    case LLD_CC_CANCEL_OPERATION:
        dwResult = CancelOperation();
        bWakeUp = true;
        break;
    case LLD_CC_WRITE_DEFAULT_FIRMWARE:
        dwResult = WriteDefaultFirmware();
        bWakeUp = true;
        break;
    case LLD_CC_CONTROL:
        ReadControlU32(pIn, stSizeIn, dwValue);
        dwResult = ExecGenericControl(strIn, dwValue);
        break;
    case LLD_CC_STATUS:
        if (capacity < sizeof(DWORD)) {
            dwResult = LLD_ERR_INVALID_PARAMETER;
            break;
        }
        dwValue = GetStatus();
        std::memcpy(pOut, &dwValue, sizeof(dwValue));
        setSize(pstActualSizeOut, sizeof(DWORD));
        break;
    case LLD_CC_LOCK_SCANNER:
        dwResult = LockScanner(pIn, stSizeIn);
        break;
    case LLD_CC_WRITE_TO_LCD:
        dwResult = WriteToLCD(pIn, stSizeIn, strIn);
        break;
    case LLD_CC_SET_PAGE_NUMBER:
        if (ReadControlU32(pIn, stSizeIn, dwValue))
            m_Job.m_ulPageNumber = dwValue;
        else
            dwResult = LLD_ERR_INVALID_PARAMETER;
        break;
    case LLD_CC_SESSION_STATE_CHANGED:
        dwResult = SessionStateChanged(pIn, stSizeIn);
        break;
    case LLD_CC_INFO:
        dwResult = GetScannerInfoString(pstrOut);
        bWakeUp = true;
        break;
    case LLD_CC_GET_SUPPORTED:
        dwResult = GetScannerSupportedString(pstrOut);
        break;
    case LLD_CC_GET_CURRENT:
        dwResult = GetScannerCurrentString(pstrOut);
        break;
    case LLD_CC_RESET_SETTINGS:
        dwResult = ResetCurrentSettings(pstrOut);
        break;
    case LLD_CC_START_CALIBRATION:
        dwResult = StartCalibration(pstrOut);
        break;
    case LLD_CC_POLL_BUTTONS:
        dwResult = PollButtons(pstrOut);
        break;
    case LLD_CC_GET_CALIBRATION_STATUS:
        /* The operation reads a u32 from its input: only a whole one reaches it. */
        dwResult = GetCalibrationStatus(stSizeIn >= sizeof(DWORD) ? pIn : nullptr, pOut, capacity,
                                        pstrOut);
        setSize(pstActualSizeOut, dwResult == 0 ? sizeof(DWORD) : 0);
        break;
    case LLD_CC_SET_CURRENT:
        dwResult = SetScannerCurrentString(strIn);
        break;
    case LLD_CC_POLL_SENSOR:
        dwResult = capacity < sizeof(DWORD) ? LLD_ERR_INVALID_PARAMETER : PollSensor(pOut, strIn);
        setSize(pstActualSizeOut, dwResult == 0 ? sizeof(DWORD) : 0);
        bWakeUp = true;
        break;
    case LLD_CC_POLL_BUTTON:
        dwResult = capacity < sizeof(DWORD) ? LLD_ERR_INVALID_PARAMETER : PollButton(pOut, strIn);
        setSize(pstActualSizeOut, dwResult == 0 ? sizeof(DWORD) : 0);
        break;
    case LLD_CC_GET_INDICATOR:
        dwResult = GetIndicator(pOut, pstActualSizeOut, strIn);
        bWakeUp = true;
        break;
    case LLD_CC_WRITE_FIRMWARE:
        dwResult = WriteFirmware(pIn, stSizeIn, strIn);
        bWakeUp = true;
        break;
    case LLD_CC_SET_INDICATOR:
        dwResult = SetIndicator(pIn, stSizeIn, strIn);
        bWakeUp = true;
        break;
    case LLD_CC_EXEC_CONTROL:
        dwResult = ExecControl(pIn, stSizeIn, strIn);
        bWakeUp = true;
        break;
    case LLD_CC_RESET_SCANNER_COUNTER:
        dwResult = ResetScannerCounter(pIn, stSizeIn, strIn);
        bWakeUp = true;
        break;
    case LLD_CC_RESERVED_25:
        dwResult = ReservedControl(pIn, strIn);
        break;
    default:
        dwResult = CZBRBaseLLD::DoControlCode(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut,
                                              pstActualSizeOut);
        break;
    }
    if (bWakeUp && m_hWakeupEvent)
        SignalNamedEvent();
    return dwResult;
}

DWORD CZBRSorrelLLD::GetScannerSupportedString(BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"GetScannerSupportedString");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    *pstrOut = m_pSettings->GetSupported();
    if (!*pstrOut) {
        LOG_ERROR(u"GetScannerSupportedString failed because m_pSettings->GetSupported failed");
        return dwResult = LLD_ERR_UNEXPECTED;
    }
    return dwResult;
}

DWORD CZBRSorrelLLD::GetScannerCurrentString(BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"GetScannerCurrentString");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    *pstrOut = m_pSettings->GetCurrent();
    if (!*pstrOut) {
        LOG_ERROR(u"GetScannerCurrentString failed because m_pSettings->GetCurrent failed");
        return dwResult = LLD_ERR_UNEXPECTED;
    }
    return dwResult;
}

DWORD CZBRSorrelLLD::ResetCurrentSettings(BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"ResetCurrentSettings");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    *pstrOut = nullptr;
    if (!StatePermits(m_ulStatus == LLD_STATUS_OPEN || m_ulStatus == LLD_STATUS_LOCKED,
                      u"ResetCurrentSettings"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    m_MetaDataCache.Invalidate();
    if (!m_pSettings->Reset()) {
        LOG_ERROR(u"ResetCurrentSettings failed m_pSettings->Reset() failed");
        return dwResult = LLD_ERR_UNEXPECTED;
    }
    *pstrOut = m_pSettings->GetCurrent();
    if (!*pstrOut) {
        LOG_ERROR(u"ResetCurrentSettings failed m_pSettings->GetCurrent() failed");
        return dwResult = LLD_ERR_UNEXPECTED;
    }
    return dwResult;
}

DWORD CZBRSorrelLLD::SetScannerCurrentString(BSTR strIn)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"SetScannerCurrentString");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!StatePermits(m_ulStatus == LLD_STATUS_OPEN || m_ulStatus == LLD_STATUS_LOCKED,
                      u"SetScannerCurrentString"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    const std::u16string_view request = strIn ? std::u16string_view(strIn) : std::u16string_view();
    const bool bMentionsTimeout = request.find(u"SleepTimeout") != std::u16string_view::npos
        || request.find(u"OffTimeout") != std::u16string_view::npos;
    platform::UniqueBstr savedCurrent(m_pSettings->GetCurrent());

    m_MetaDataCache.Invalidate();
    /* The times before and after the merge, with no other object's store between. */
    auto hold = g_NvDataCopy.Hold();
    const SorrelNVMData snapshot = g_NvDataCopy;
    const DWORD dwSetResult = m_pSettings->SetCurrent(strIn);
    const SorrelNVMData merged = g_NvDataCopy;
    hold.unlock();
    if (dwSetResult != 0 && dwSetResult != LLD_ERR_VALUE_ADJUSTED) {
        LOG_ERROR(u"SetScannerCurrentString failed because m_pSettings->SetCurrent failed with %d",
                  dwSetResult);
        return dwResult = dwSetResult;
    }
    if (!bMentionsTimeout)
        return dwResult = dwSetResult;

    const WORD wOldSleep = snapshot.get(SorrelNVMData::PowerSavingTime);
    const WORD wNewSleep = merged.get(SorrelNVMData::PowerSavingTime);
    const bool bSleepChanged = wNewSleep != wOldSleep;
    const WORD wOldOff = snapshot.get(kNvOffTimeout);
    const WORD wNewOff = merged.get(kNvOffTimeout);
    const bool bOffChanged = IsPowerTimeSupported(g_InquiryCopy) && wNewOff != wOldOff;

    DWORD dwSendResult = 0;
    bool bTemporaryLock = false;
    if (bSleepChanged || bOffChanged) {
        const WCHAR *failure = bSleepChanged ? kSleepTimeFailure : kOffTimeFailure;
        bool bSleepSent = false;
        if (m_ulStatus == LLD_STATUS_OPEN) {
            DWORD dwWait = kSettingsLockWait;
            dwSendResult = LockScanner(&dwWait, sizeof(dwWait));
            bTemporaryLock = dwSendResult == 0;
        }
        if (dwSendResult == 0 && bSleepChanged) {
            bSleepSent = SendPowerSavingTime(wNewSleep);
            if (!bSleepSent)
                dwSendResult = EngineError();
        }
        if (dwSendResult == 0 && bOffChanged) {
            failure = kOffTimeFailure;
            if (!SendPowerOffTime(wNewOff))
                dwSendResult = EngineError();
        }
        if (dwSendResult != 0) {
            if (bSleepSent)
                SendPowerSavingTime(wOldSleep);
            RollBackSettings(savedCurrent.get(), merged, snapshot);
            LOG_ERROR(failure, dwSendResult);
        } else {
            /* What the scanner took, over an information read that came between. */
            if (bSleepChanged)
                g_NvDataCopy.set(SorrelNVMData::PowerSavingTime, wNewSleep);
            if (bOffChanged)
                g_NvDataCopy.set(kNvOffTimeout, wNewOff);
        }
    }
    if (bTemporaryLock)
        UnlockScanner();
    if (m_hWakeupEvent)
        SignalNamedEvent();
    return dwResult = dwSendResult != 0 ? dwSendResult : dwSetResult;
}

void CZBRSorrelLLD::RollBackSettings(BSTR strSaved, const SorrelNVMData &merged,
                                     const SorrelNVMData &snapshot)
{
    auto hold = g_NvDataCopy.Hold();
    const SorrelNVMData before = g_NvDataCopy;
    if (strSaved)
        m_pSettings->SetCurrent(strSaved);
    /* A time this change stored goes back to its old value; one another object stored since
     * stays. */
    for (RecordField<WORD> field : {SorrelNVMData::PowerSavingTime, kNvOffTimeout}) {
        const WORD wNow = before.get(field);
        g_NvDataCopy.set(field, wNow == merged.get(field) ? snapshot.get(field) : wNow);
    }
}

DWORD CZBRSorrelLLD::ExecGenericControl(BSTR /*strIn*/, DWORD /*dwArgument*/)
{
    return LLD_ERR_NOT_IMPLEMENTED;
}

DWORD CZBRSorrelLLD::ReservedControl(PVOID /*pIn*/, BSTR /*strIn*/)
{
    return LLD_ERR_NOT_IMPLEMENTED;
}
