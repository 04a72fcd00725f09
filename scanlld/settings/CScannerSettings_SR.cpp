/*
 * CScannerSettings_SR: construction, the scanner's records (Init, the device-data tests, the
 * time-outs) and the scanner's values in the supported document (ApplyNvData).
 *
 * Decisions:
 * - Counters are written as unsigned decimals (they are 32-bit counts); the ADF total is summed
 *   in 64 bits.
 * - The time-out values are written only where SleepTimeout/Range/Value and
 *   OffTimeout/Range/Value exist: a missing path of several steps cannot be created.
 */
#include "scanlld/settings/CScannerSettings_SR.h"

#include "platform/text/wformat.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/settings/SettingsDeviceData.h"
#include "scanlld/settings/SettingsXml.h"
#include "scanlld/sorrel/SorrelRecord.h"

namespace {

/* A device text made safe for XML: characters XML 1.0 forbids become '?'. */
std::u16string xmlSafe(std::u16string text)
{
    // Only control characters are replaced; tab, line feed and carriage return are kept. Example:
    // a text holding a 0x01 byte comes back with '?' in its place and the same length.
    for (WCHAR &c : text)
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            c = u'?';
    return text;
}

// Unsigned formatting: a count of 0xFFFFFFFF prints as 4294967295, not -1.
std::u16string decimal(unsigned long long value)
{
    return platform::formatWide(u"%llu", value);
}

std::u16string date(WORD year, WORD month, WORD day)
{
    // Each field is zero-padded and separated by spaces: year 12, month 3, day 9 gives "0012 03
    // 09".
    return platform::formatWide(u"%4.4d %2.2d %2.2d", int(year), int(month), int(day));
}

} // namespace

CScannerSettings_SR::CScannerSettings_SR() = default;

CScannerSettings_SR::~CScannerSettings_SR() = default;

bool CScannerSettings_SR::HasDeviceData()
{
    // A zeroed inquiry or NV record, as left when no scanner answered, gives false.
    return g_InquiryCopy.get(SorrelInq::ProductQualifier) != 0
        && g_NvDataCopy.get(SorrelNVMData::BornDay) != 0;
}

bool CScannerSettings_SR::IsGamma16Bit()
{
    // The byte is read as signed. Raw values 128 and 129 (-128 and -127) mean 8-bit tables, and
    // every other value means 16-bit.
    return static_cast<signed char>(g_InquiryCopy.get(SorrelInq::ASICShadingTableType)) >= -126;
}

void CScannerSettings_SR::SetSleepTimeout(int minutes)
{
    // The minutes are truncated to 16 bits and stored only in the module-wide copy. Nothing here
    // sends them to the scanner.
    g_NvDataCopy.set(SorrelNVMData::PowerSavingTime, WORD(minutes));
}

void CScannerSettings_SR::SetOffTimeout(int minutes)
{
    g_NvDataCopy.set(kNvOffTimeout, WORD(minutes));
}

void CScannerSettings_SR::AdjustWindowDescription(WindowDescriptor &)
{
}

BSTR CScannerSettings_SR::GetCurrent(const WCHAR *, const WCHAR *, MSXML6StoreBSTR *)
{
    // Derived models override this to shape the document by source and side.
    return CZBRScannerSettingsBase::GetCurrent();
}

ScanParameterSet &CScannerSettings_SR::SelectedSet()
{
    // Set 3 wins over whatever the base would select only while its flag is set; ConvertDocument
    // clears that flag each time it commits.
    return m_bThirdSetSelected ? m_Set3 : CZBRScannerSettingsBase::SelectedSet();
}

BYTE *CScannerSettings_SR::GetWindowDescription()
{
    FUNC_TRACE(u"GetWindowDescription");
    // The bytes live inside the set, so a later conversion rewrites what the pointer shows.
    return SelectedSet().window.bytes;
}

bool CScannerSettings_SR::Init(const SorrelInq &inquiry, const SorrelNVMData &nvData,
                               const WCHAR *twainDSVersion, const WCHAR *driverVersion,
                               SettingsDriverHost *pLLD)
{
    // Overwrites the module-wide copies, which every settings object reads.
    g_InquiryCopy = inquiry;
    g_NvDataCopy = nvData;
    return InitFromCopies(twainDSVersion, driverVersion, pLLD);
}

bool CScannerSettings_SR::InitFromCopies(const WCHAR *twainDSVersion, const WCHAR *driverVersion,
                                         SettingsDriverHost *pLLD)
{
    bool result = false;
    FUNC_TRACE(u"Init");
    FUNC_TRACE_RETURN(SetReturnBool, &result, u"ProductQualifier = %d, BornDay = %d",
                      int(g_InquiryCopy.get(SorrelInq::ProductQualifier)),
                      int(g_NvDataCopy.get(SorrelNVMData::BornDay)));
    m_pLLD = pLLD;
    // A null version string is stored as empty rather than dereferenced.
    m_strTWAINDSVersion = twainDSVersion ? twainDSVersion : u"";
    m_strDriverVersion = driverVersion ? driverVersion : u"";
    // On failure g_bConfigLoaded is left as it was and the trace reports false.
    if (!Reset()) {
        LOG_ERROR(u"Init failed because Reset() failed");
        return result;
    }
    g_bConfigLoaded = true;
    result = true;
    return result;
}

/* One HardwareSettings element, with the cursor on it. */
bool CScannerSettings_SR::ApplyHardwareSettings(MSXML6StoreBSTR &store,
                                                const PowerTimeoutLimits &limits)
{
    // One snapshot of each record, so every value written for this element comes from the same
    // state.
    const SorrelNVMData nv = g_NvDataCopy;
    const SorrelInq inquiry = g_InquiryCopy;
    struct TimeoutRange {
        const WCHAR *path;
        WORD minimum, maximum, byDefault, value;
    };
    const TimeoutRange ranges[] = {
        {u"SleepTimeout/Range/Value", limits.sleepMinimum, limits.sleepMaximum, limits.sleepDefault,
         nv.get(SorrelNVMData::PowerSavingTime)},
        {u"OffTimeout/Range/Value", limits.offMinimum, limits.offMaximum, limits.offDefault,
         nv.get(kNvOffTimeout)},
    };
    for (const TimeoutRange &range : ranges) {
        bool written = true;
        {
            ContextGuard guard(store);
            // A missing Range/Value is skipped, and the guard returns the cursor to the element
            // before the next path.
            if (!store.SelectNode(range.path))
                continue;
            store.SetAttributeInt(u"Minimum", range.minimum);
            store.SetAttributeInt(u"Maximum", range.maximum);
            store.SetAttributeInt(u"Default", range.byDefault);
            // Only the text write decides success; failed attribute writes are not checked.
            written = store.SetText(decimal(range.value).c_str());
        }
        if (written)
            continue;
        // A failed sleep value ends the call with false; a failed off value is only logged.
        if (&range == &ranges[0]) {
            LOG_ERROR(u"ApplyNvData failed to set PowerSavingTime = %d", int(range.value));
            return false;
        }
        LOG_ERROR(u"ApplyNvData failed to set PowerOffTime = %d", int(range.value));
    }

    struct Counter {
        const WCHAR *element;
        unsigned long long value;
        const WCHAR *message;
        bool required;
    };
    DWORD single = nv.get(SorrelNVMData::ADFSingleModeScanCount);
    DWORD duplex = nv.get(SorrelNVMData::ADFDuplexModeScanCount);
    const Counter counters[] = {
        {u"PadScanCount", nv.get(SorrelNVMData::PadScanCount),
         u"ApplyNvData failed to set PadScanCount = %d", true},
        {u"SeparationRollerScanCount", nv.get(SorrelNVMData::PadScanCount),
         u"ApplyNvData failed to set SeparationRollerScanCount = %d", true},
        {u"RollerScanCount", nv.get(SorrelNVMData::RollerCount),
         u"ApplyNvData failed to set RollerCount = %d", true},
        {u"ADFCount", (unsigned long long)single + duplex,
         u"ApplyNvData failed to set ADFCount = %d", true},
        {u"ADFSimplexCount", single, u"ApplyNvData failed to set ADFSingleModeScanCount = %d",
         true},
        {u"ADFDuplexCount", duplex, u"ApplyNvData failed to set ADFDuplexModeScanCount = %d", true},
        {u"ADFMultifeedCount", nv.get(SorrelNVMData::MultifeedCount),
         u"ApplyNvData failed to set MultifeedCount = %d", true},
        {u"ADFJamCount", nv.get(SorrelNVMData::JamCount),
         u"ApplyNvData failed to set JamCount = %d", true},
        {u"FlatbedScanCount", nv.get(SorrelNVMData::FlatbedScanCount),
         u"ApplyNvData failed to set FlatbedScanCount = %d", false},
    };
    for (const Counter &counter : counters) {
        // An element that is absent, or whose value reads as -1, is left unwritten, so models
        // without a counter get none.
        if (store.GetIntAt(counter.element, -1) == -1)
            continue;
        if (store.SetTextAt(counter.element, decimal(counter.value).c_str()))
            continue;
        LOG_ERROR(counter.message, int(counter.value));
        // Every counter but FlatbedScanCount is required; a failed flatbed write is logged and the
        // loop goes on.
        if (counter.required)
            return false;
    }

    struct Identity {
        const WCHAR *element;
        std::u16string value;
        const WCHAR *message;
    };
    const Identity identities[] = {
        {u"ProductName", m_strProductName, u"ApplyNvData failed to set ProductName = %s"},
        {u"VendorName", m_strVendorName, u"ApplyNvData failed to set VendorName = %s"},
        {u"ModelID", decimal(m_dwProductID), u"ApplyNvData failed to set ModelID = %s"},
        {u"VendorID", decimal(m_dwVendorID), u"ApplyNvData failed to set VendorID = %s"},
        {u"ScannerModel", m_strModelCode, u"ApplyNvData failed to set ModelName = %s"},
        {u"SerialNumber",
         xmlSafe(RecordText(nv.bytes + SorrelNVMData::SN.offset, SorrelNVMData::SN.length)),
         u"ApplyNvData failed to set SerialNumber = %s"},
        {u"FirmwareVersion",
         xmlSafe(RecordText(inquiry.bytes + SorrelInq::ProductReversion.offset,
                            SorrelInq::ProductReversion.length)),
         u"ApplyNvData failed to set FirmwareVersion = %s"},
        {u"DriverVersion", m_strDriverVersion, u"ApplyNvData failed to set DriverVersion = %s"},
        {u"TWAINDSVersion", m_strTWAINDSVersion, u"ApplyNvData failed to set TWAINDSVersion = %s"},
        {u"DateOfManufacture",
         date(nv.get(SorrelNVMData::BornYear), nv.get(SorrelNVMData::BornMonth),
              nv.get(SorrelNVMData::BornDay)),
         u"ApplyNvData failed to set DateOfManufacture = %s"},
        {u"DateOfFirstScan",
         date(nv.get(SorrelNVMData::FirstScanYear), nv.get(SorrelNVMData::FirstScanMonth),
              nv.get(SorrelNVMData::FirstScanDay)),
         u"ApplyNvData failed to set DateOfFirstScan = %s"},
    };
    for (const Identity &identity : identities) {
        // Every identity value is required; the first failed write ends the call with false.
        if (!store.SetTextAt(identity.element, identity.value.c_str())) {
            LOG_ERROR(identity.message, identity.value.c_str());
            return false;
        }
    }

    std::u16string defaultFirmware;
    // The result is not checked; the member takes what defaultFirmware holds afterwards.
    settings::TextAt(store, u"DefaultFirmwareVersion", defaultFirmware);
    m_strDefaultFirmwareVersion = defaultFirmware;
    // The write's result is ignored; the value is 1 or 0 from m_bCanUpdateFirmware.
    store.SetTextAt(u"CanUpdateFirmware", m_bCanUpdateFirmware ? u"1" : u"0");
    return true;
}

bool CScannerSettings_SR::ApplyNvData()
{
    bool result = false;
    FUNC_TRACE(u"ApplyNvData");
    FUNC_TRACE_RETURN(SetReturnBool, &result);
    // Without a host the limits are default-constructed.
    PowerTimeoutLimits limits = m_pLLD ? m_pLLD->GetPowerTimeoutLimits() : PowerTimeoutLimits();
    {
        ContextGuard guard(m_xmlSupported);
        if (m_xmlSupported.SelectNode(u"//HardwareSettings")) {
            do {
                // Each element gets its own guard, so the relative paths in ApplyHardwareSettings
                // start from that element. The restored cursor also lets MoveToNextSelected
                // continue the selection.
                ContextGuard element(m_xmlSupported);
                // The first failing element ends the call with false, and the host hook is not
                // run.
                if (!ApplyHardwareSettings(m_xmlSupported, limits))
                    return result;
            } while (m_xmlSupported.MoveToNextSelected());
        }
    }
    if (m_pLLD)
        m_pLLD->SettingsHook(m_xmlSupported);
    result = true;
    return result;
}
