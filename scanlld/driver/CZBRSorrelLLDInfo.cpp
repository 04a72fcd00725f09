/*
 * Scanner information and counters: the ZBRScanner document (identity, versions, dates, power
 * time-outs and usage counters from the NVRAM record) and the reset of one counter, written
 * back to the scanner with the whole record.
 *
 * Decisions:
 * - A failed NVRAM read whose record still has a day of manufacture is shown (and cached) as
 *   before, but a counter reset writes back only a record that was read without error in the
 *   same call and is valid (BornDay not 0); otherwise it answers the engine's error (0x8002
 *   when there is none) and sends nothing, so a doubtful record never overwrites the
 *   scanner's. The reset sends that record with its one counter changed and stores only that
 *   counter in the process's copy: the copy may hold another object's power time that the
 *   scanner has not taken (yet, or ever).
 * - Texts in the document stand in CDATA sections: a "]]>" inside one is split over two
 *   sections and characters XML forbids (controls, lone surrogates, U+FFFE and U+FFFF) become
 *   '?', so device and registry texts can't break the document or add elements to it.
 * - The counter path is evaluated on that document only; whatever it selects must be one of
 *   the counter elements by name (a text node, the root or a derived element answers 0x8006).
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include "platform/oleaut/comutil.h"
#include "platform/text/wformat.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/DriverArguments.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"

namespace {

bool isHighSurrogate(WCHAR c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(WCHAR c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

/* A text made safe for a CDATA section. */
std::u16string cdataText(const std::u16string &text)
{
    std::u16string safe = text;
    for (size_t i = 0; i < safe.size(); ++i) {
        WCHAR &c = safe[i];
        if (isHighSurrogate(c) && i + 1 < safe.size() && isLowSurrogate(safe[i + 1]))
            ++i;
        else if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF
                 || isHighSurrogate(c) || isLowSurrogate(c))
            c = u'?';
    }
    const std::u16string end = u"]]>";
    const std::u16string split = u"]]]]><![CDATA[>";
    for (size_t at = safe.find(end); at != std::u16string::npos;
         at = safe.find(end, at + split.size())) {
        safe.replace(at, end.size(), split);
    }
    return safe;
}

std::u16string textLine(const WCHAR *name, const std::u16string &value)
{
    return platform::formatWide(u"\t<%s><![CDATA[%s]]></%s>\r\n", name, cdataText(value).c_str(),
                                name);
}

std::u16string numberLine(const WCHAR *name, int value)
{
    return platform::formatWide(u"\t<%s>%d</%s>\r\n", name, value, name);
}

std::u16string dateText(WORD year, WORD month, WORD day)
{
    return platform::formatWide(u"%4.4d %2.2d %2.2d", int(year), int(month), int(day));
}

/* The counter fields a reset may write, by element name. */
struct CounterField {
    const WCHAR *name;
    RecordField<DWORD> field;
};

constexpr CounterField kCounterFields[] = {
    {u"PadScanCount", SorrelNVMData::PadScanCount},
    {u"SeparationRollerScanCount", SorrelNVMData::PadScanCount},
    {u"RollerScanCount", SorrelNVMData::RollerCount},
    {u"ADFSimplexCount", SorrelNVMData::ADFSingleModeScanCount},
    {u"ADFDuplexCount", SorrelNVMData::ADFDuplexModeScanCount},
    {u"ADFMultifeedCount", SorrelNVMData::MultifeedCount},
    {u"ADFJamCount", SorrelNVMData::JamCount},
    {u"FlatbedScanCount", SorrelNVMData::FlatbedScanCount},
};

} // namespace

DWORD CZBRSorrelLLD::GetScannerInfoString(BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"GetScannerInfoString");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"pstrOut = 0x%X",
                      static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pstrOut)));
    m_FreshNvData.reset();
    if (!pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    FUNC_TRACE_OUTPUT_PARAMS(u"*pstrOut = \r\n%s", pstrOut, FUNC_TRACE_PARAM_PTR);
    *pstrOut = nullptr;
    if (!StatePermits(m_ulStatus != LLD_STATUS_CLOSED, u"GetScannerInfoString"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;

    bool bTemporaryLock = false;
    if (m_ulStatus == LLD_STATUS_OPEN) {
        DWORD dwWait = 0;
        bTemporaryLock = LockScanner(&dwWait, sizeof(dwWait)) == 0;
    }
    if (m_ulStatus == LLD_STATUS_LOCKED) {
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        SorrelNVMData nvData;
        BOOL bRead = m_SorrelScanner.ReadNVRAMAuto(nvData);
        WORD wBornDay = nvData.get(SorrelNVMData::BornDay);
        if (!bRead && wBornDay == 0) {
            dwResult = EngineError();
            LOG_ERROR(u"GetScannerInfoString failed because SorrelNVMData.BornDay=%d", wBornDay);
            if (bTemporaryLock)
                UnlockScanner();
            return dwResult;
        }
        g_NvDataCopy = nvData;
        if (bRead && wBornDay != 0)
            m_FreshNvData = nvData;
    }
    if (bTemporaryLock)
        UnlockScanner();

    const SorrelNVMData &nv = g_NvDataCopy;
    const CScannerSettings_SR &settings = *m_pSettings;
    const DWORD dwAdfSimplex = nv.get(SorrelNVMData::ADFSingleModeScanCount);
    const DWORD dwAdfDuplex = nv.get(SorrelNVMData::ADFDuplexModeScanCount);
    std::u16string text = u"<ZBRScanner>\r\n";
    text += textLine(u"ProductName", settings.m_strProductName);
    text += textLine(u"VendorName", settings.m_strVendorName);
    text += textLine(u"ModelID", platform::formatWide(u"%.4X", settings.m_dwProductID));
    text += textLine(u"VendorID", platform::formatWide(u"%.4X", settings.m_dwVendorID));
    text += textLine(u"ScannerModel", settings.m_strModelCode);
    text += textLine(u"SerialNumber", m_strSerialNumber);
    text += textLine(u"FirmwareVersion", m_strFirmwareVersion);
    text += textLine(u"DriverVersion", m_strDriverVersion);
    text += textLine(u"TWAINDSVersion", m_strTWAINDSVersion);
    text += textLine(u"DateOfManufacture",
                     dateText(nv.get(SorrelNVMData::BornYear), nv.get(SorrelNVMData::BornMonth),
                              nv.get(SorrelNVMData::BornDay)));
    text += textLine(u"DateOfFirstScan",
                     dateText(nv.get(SorrelNVMData::FirstScanYear),
                              nv.get(SorrelNVMData::FirstScanMonth),
                              nv.get(SorrelNVMData::FirstScanDay)));
    text += numberLine(u"PowerSaveTimeout", nv.get(SorrelNVMData::PowerSavingTime));
    if (IsPowerTimeSupported(g_InquiryCopy))
        text += numberLine(u"PowerOffTimeout", nv.get(kNvOffTimeout));
    text += numberLine(u"PadScanCount", static_cast<int>(nv.get(SorrelNVMData::PadScanCount)));
    text += numberLine(u"RollerScanCount", static_cast<int>(nv.get(SorrelNVMData::RollerCount)));
    text += numberLine(u"ADFCount", static_cast<int>(dwAdfSimplex + dwAdfDuplex));
    text += numberLine(u"ADFSimplexCount", static_cast<int>(dwAdfSimplex));
    text += numberLine(u"ADFDuplexCount", static_cast<int>(dwAdfDuplex));
    text += numberLine(u"ADFMultifeedCount",
                       static_cast<int>(nv.get(SorrelNVMData::MultifeedCount)));
    text += numberLine(u"ADFJamCount", static_cast<int>(nv.get(SorrelNVMData::JamCount)));
    text += numberLine(u"FlatbedScanCount",
                       static_cast<int>(nv.get(SorrelNVMData::FlatbedScanCount)));
    text += numberLine(u"CanUpdateFirmware", settings.m_bCanUpdateFirmware ? 1 : 0);
    text += textLine(u"DefaultFirmwareVersion", settings.m_strDefaultFirmwareVersion);
    text += u"</ZBRScanner>\r\n";

    return dwResult = StoreBstr(text, pstrOut);
}

DWORD CZBRSorrelLLD::ResetScannerCounter(PVOID pIn, SIZE_T stSizeIn, BSTR strIn)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"ResetScannerCounter");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"ResetScannerCounter"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    DWORD dwValue = 0;
    if (!ReadControlU32(pIn, stSizeIn, dwValue)) {
        LOG_ERROR(u"ResetScannerCounter failed because stSizeIn = %d", static_cast<int>(stSizeIn));
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }
    const WCHAR *path = strIn ? strIn : u"";

    BSTR info = nullptr;
    dwResult = GetScannerInfoString(&info);
    platform::UniqueBstr document(info);
    if (dwResult != 0) {
        LOG_ERROR(u"ResetScannerCounter failed because GetScannerInfoString failed");
        return dwResult;
    }
    MSXML6StoreBSTR store;
    if (!store.LoadXML(document.get())) {
        LOG_ERROR(u"ResetScannerCounter failed because ParseXML failed");
        return dwResult = LLD_ERR_UNEXPECTED;
    }
    if (!strIn || !store.SelectNode(strIn)) {
        LOG_ERROR(u"ResetScannerCounter failed because SetContext failed - %s", path);
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    _bstr_t name;
    if (!store.GetNodeName(name)) {
        LOG_ERROR(u"ResetScannerCounter failed because GetCurrentNodeName failed - %s", path);
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    const std::u16string nodeName = name.length()
        ? std::u16string(static_cast<const WCHAR *>(name), name.length())
        : std::u16string();
    const CounterField *counter = nullptr;
    for (const CounterField &candidate : kCounterFields)
        if (nodeName == candidate.name)
            counter = &candidate;
    if (!counter) {
        LOG_ERROR(u"ResetScannerCounter failed because of unsupported counter - %s",
                  nodeName.c_str());
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    if (!m_FreshNvData) {
        LOG_ERROR(u"ResetScannerCounter failed because ReadNVRAM failed");
        return dwResult = EngineError();
    }

    SorrelNVMData nvData = *m_FreshNvData;
    nvData.set(counter->field, dwValue);
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    SorrelNVMData sent = nvData; /* the classic command reorders its record in place */
    BOOL bSent = m_SorrelScanner.SendNVRAMAuto(sent);
    if (!bSent) {
        LOG_ERROR(u"ResetScannerCounter failed because SendNVRAM failed");
        return dwResult = EngineError();
    }
    g_NvDataCopy.set(counter->field, dwValue);
    return dwResult;
}
