/*
 * The configuration read at open: the identification and NVRAM records (or the process's
 * copies of them), the LCD string table once per process, the power time-outs held inside
 * the process's limits, and the hand-over to the settings object.
 *
 * Decisions:
 * - A failure whose engine error is 0 answers 0x8002, so a failed read never passes as
 *   success with records that were not read.
 * - A power time that could not be sent stays as the NVRAM holds it; the open goes on.
 * - Without the device the settings are built on the copies as they are: the records taken
 *   from them are not stored back, so what another object stored meanwhile stays.
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/trace/FuncTrace.h"

#include "scanlld/driver/DriverProcessState.h"
#include "scanlld/driver/EngineError.h"
#include "scanlld/lld/LLDUtilities.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"
#include "scanlld/sorrel/SorrelRecord.h"

namespace {

// Byte 149 of the inquiry record must carry both of these bits before the power-off time is
// touched; kInquiryLcdByte and kHasLcd decide whether the LCD string table is read.
constexpr size_t kInquiryPowerTimeByte = 149;
constexpr BYTE kPowerTimeBits = 0x01 | 0x04;
constexpr size_t kInquiryLcdByte = 164;
constexpr BYTE kHasLcd = 0x01;
// Offsets into the 20-byte LCD header (the value handed to SetLcdStringData, and the entry count),
// and the sizes that turn that count into the length of the table to read.
constexpr size_t kLcdHeaderValueOffset = 4;
constexpr size_t kLcdHeaderCountOffset = 8;
constexpr WORD kLcdEntryBytes = 260;
constexpr WORD kLcdTableBytes = 267;

} // namespace

DWORD CZBRSorrelLLD::EngineError() const
{
    return EngineErrorOf(m_SorrelScanner);
}

// Works only on the new protocol: reads the header, sizes the table from its entry count, reads
// the whole table, then hands it, with the header's value, to SetLcdStringData; any failed read
// answers the engine error and stores nothing.
DWORD CZBRSorrelLLD::ReadLcdStringData()
{
    BYTE header[20];
    if (!m_SorrelScanner.IsNewProtocol() || !m_SorrelScanner.ReadLCDStringInfoHeaderNew(header)) {
        LOG_ERROR(u"ReadLCDStringInfoHeader failed\n");
        return EngineError();
    }
    WORD wEntries = 0;
    std::memcpy(&wEntries, header + kLcdHeaderCountOffset, sizeof wEntries);
    // The first entry takes the table size and each further one adds an entry size: 3 entries give
    // 2 × 260 + 267 = 787 bytes.
    const WORD wSize = static_cast<WORD>((wEntries - 1) * kLcdEntryBytes + kLcdTableBytes);
    std::vector<BYTE> table(wSize);
    if (!m_SorrelScanner.ReadLCDSpecifyStringDataAllNew(table.data(), wSize)) {
        LOG_ERROR(u"ReadLCDSpecifyStringDataAll failed\n");
        return EngineError();
    }
    DWORD dwValue = 0;
    std::memcpy(&dwValue, header + kLcdHeaderValueOffset, sizeof dwValue);
    SetLcdStringData(std::move(table), dwValue);
    return 0;
}

// Writes the clamped time into nvData only when a send succeeds; if the send is refused, the NVRAM
// value stays. Example with off range 10..240 and sleep 15: off 5 rises to 10, then to 15 so the
// device never powers off before it sleeps, and 15 is sent.
void CZBRSorrelLLD::HoldPowerTimesInLimits(const SorrelInq &inquiry, SorrelNVMData &nvData)
{
    const DWORD dwFlags = GetPowerTimeoutLimits();
    const PowerTimeoutLimits limits = GetProcessPowerTimeoutLimits();

    WORD wSleep = nvData.get(SorrelNVMData::PowerSavingTime);
    // The maximum is tested before the minimum, so if the limits cross, the minimum wins.
    if (dwFlags & POWER_LIMITS_SLEEP_RANGE) {
        if (wSleep > limits.sleepMaximum && SendPowerSavingTime(limits.sleepMaximum))
            wSleep = limits.sleepMaximum;
        if (wSleep < limits.sleepMinimum && SendPowerSavingTime(limits.sleepMinimum))
            wSleep = limits.sleepMinimum;
        nvData.set(SorrelNVMData::PowerSavingTime, wSleep);
    }

    // Devices without both power-time bits keep their off time as it is; the sleep clamp above
    // still applies.
    if (!IsPowerTimeSupported(inquiry))
        return;
    const WORD wOff = nvData.get(kNvOffTimeout);
    WORD wTarget = wOff;
    if (IsPowerOffDisabled()) {
        wTarget = 0;
    } else if (dwFlags & POWER_LIMITS_OFF_RANGE) {
        // A value above the maximum takes the maximum; otherwise it is raised to at least the
        // minimum.
        wTarget = wOff > limits.offMaximum ? limits.offMaximum : std::max(wOff, limits.offMinimum);
        // A target of 0 is left alone and not raised to the sleep time.
        if (wTarget != 0 && (dwFlags & POWER_LIMITS_SLEEP_RANGE))
            wTarget = std::max(wTarget, wSleep);
    }
    if (wTarget != wOff && SendPowerOffTime(wTarget))
        nvData.set(kNvOffTimeout, wTarget);
}

// With the device, the records are read fresh and the power times are held in limits; without it,
// the process copies are used. Either way the settings object is rebuilt, and the serial number
// and firmware text are taken from the records used.
DWORD CZBRSorrelLLD::GetScannerCfg(bool bTalkToDevice)
{
    FUNC_TRACE(u"GetScannerCfg");
    SorrelInq inquiry;
    SorrelNVMData nvData;
    if (!bTalkToDevice) {
        inquiry = g_InquiryCopy;
        nvData = g_NvDataCopy;
    } else {
        // Inquiry gets five short time-outs; the power sends later reset the time-out to
        // m_ulTimeout.
        m_SorrelScanner.SetTimeout(5 * m_ulShortTimeout);
        BOOL read = m_SorrelScanner.InquiryAuto(inquiry);
        const BYTE qualifier = inquiry.get(SorrelInq::ProductQualifier);
        // A failed read whose record still names the scanner type is accepted and the open goes
        // on.
        if (!read && qualifier != SorrelInq::kScannerType) {
            LOG_ERROR(u"GetScannerCfg failed because SorrelInq.ProductQualifier=%d", qualifier);
            return EngineError();
        }
        // The table belongs to the process, so it is read only once, the first time a device
        // reports an LCD.
        if ((inquiry.bytes[kInquiryLcdByte] & kHasLcd) && !HasLcdStringData()) {
            DWORD dwResult = ReadLcdStringData();
            if (dwResult != 0)
                return dwResult;
        }
        read = m_SorrelScanner.ReadNVRAMAuto(nvData);
        const WORD wBornDay = nvData.get(SorrelNVMData::BornDay);
        // As with the inquiry, a failed NVRAM read goes on whenever BornDay is nonzero.
        if (!read && wBornDay == 0) {
            LOG_ERROR(u"GetScannerCfg failed because SorrelNVMData.BornDay=%d", wBornDay);
            return EngineError();
        }
        HoldPowerTimesInLimits(inquiry, nvData);
    }

    m_pSettings->m_bCanUpdateFirmware = CanUpdateFirmware();
    m_MetaDataCache.Invalidate();
    const WCHAR *szTWAINDSVersion = m_strTWAINDSVersion.c_str();
    const WCHAR *szDriverVersion = m_strDriverVersion.c_str();
    if (!(bTalkToDevice
              ? m_pSettings->Init(inquiry, nvData, szTWAINDSVersion, szDriverVersion,
                                  &m_SettingsHost)
              : m_pSettings->InitFromCopies(szTWAINDSVersion, szDriverVersion, &m_SettingsHost))) {
        LOG_ERROR(u"GetScannerCfg failed because Init() failed");
        return LLD_ERR_UNEXPECTED;
    }
    m_pSettings->m_nDuplexLineMultiple = static_cast<int>(m_ulDuplexLineMultiple);
    m_pSettings->m_nSimplexLineMultiple = static_cast<int>(m_ulSimplexLineMultiple);
    m_pSettings->m_nDuplexJpegLineMultiple = static_cast<int>(m_ulDuplexJpegLineMultiple);
    m_pSettings->m_nSimplexJpegLineMultiple = static_cast<int>(m_ulSimplexJpegLineMultiple);
    m_strSerialNumber
        = RecordText(nvData.bytes + SorrelNVMData::SN.offset, SorrelNVMData::SN.length);
    m_strFirmwareVersion = RecordText(inquiry.bytes + SorrelInq::ProductReversion.offset,
                                      SorrelInq::ProductReversion.length);
    return 0;
}

bool CZBRSorrelLLD::SendPowerSavingTime(WORD wMinutes)
{
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    return m_SorrelScanner.SendPowerSavingTimeAuto(wMinutes);
}

bool CZBRSorrelLLD::SendPowerOffTime(WORD wMinutes)
{
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    return m_SorrelScanner.SendPowerOffTimeAuto(wMinutes);
}

// Both bits must be set; one alone answers false.
bool CZBRSorrelLLD::IsPowerTimeSupported(const SorrelInq &inquiry)
{
    return (inquiry.bytes[kInquiryPowerTimeByte] & kPowerTimeBits) == kPowerTimeBits;
}
