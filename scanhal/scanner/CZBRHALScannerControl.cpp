/*
 * raw_Control: the code word's fields, the argument checks every code shares, and the codes
 * the driver answers through the code table's shapes.
 */
#include "foundation/trace/FuncTrace.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/HALControlTable.h"
#include "scanhal/scanner/HALText.h"
#include "scanhal/scanner/HALVariant.h"
#include "scanhal/scanner/ZBRHALResults.h"

HRESULT CZBRHALScannerBase::raw_Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                        VARIANT *pvBufOut)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CZBRHALScannerBase::raw_Control");
    FUNC_TRACE_RETURN(SetReturnHR, &hr,
                      u"lCC = 0x%08X, strXMLIn = \"%s\", strXMLOut = 0x%08X, pvBufIn = 0x%08X, "
                      u"pvBufOut = 0x%08X",
                      lCC, TextOrNull(strXMLIn), strXMLOut, pvBufIn, pvBufOut);
    FUNC_TRACE_OUTPUT_PARAMS(u"hr = 0x%08X", &hr, FUNC_TRACE_PARAM_INT);

    if (!strXMLOut || !pvBufIn || !pvBufOut) {
        hr = E_FAIL;
        return hr;
    }
    if (lCC < 0) {
        hr = E_NOTIMPL;
        return hr;
    }
    // Only the low byte picks the code; the flags and value are only logged. For example,
    // 0x01002A10 gives CC 0x10, flags 0x01 and value 0x002A.
    const DWORD dwWord = static_cast<DWORD>(lCC);
    const BYTE cc = static_cast<BYTE>(dwWord & 0xFF);
    LOGDATA_INFO(u"STANDARD CONTROL CODE: CC: 0x%02X, Flags: 0x%02X, Value: 0x%04X", cc,
                 dwWord >> 24, (dwWord >> 8) & 0xFFFF);

    const HALControlCode *pCode = FindHALControlCode(cc);
    // A code the table lacks returns S_OK with nothing done, since hr is still S_OK here.
    if (!pCode)
        return hr;
    switch (pCode->kind) {
    case HALCodeKind::Nothing:
        break;
    case HALCodeKind::Driver:
        hr = ControlDriver(*pCode, strXMLIn, strXMLOut, pvBufIn, pvBufOut);
        break;
    case HALCodeKind::Open:
        hr = ControlOpen();
        break;
    case HALCodeKind::Close:
        hr = Disconnect();
        break;
    case HALCodeKind::AllocateRasterBlocks:
        hr = ControlAllocateRasterBlocks(strXMLIn, strXMLOut);
        break;
    // Releasing the raster blocks, like extracting help below, reports S_OK whatever happens
    // inside.
    case HALCodeKind::ReleaseRasterBlocks:
        ReleaseRasterBlocks();
        break;
    case HALCodeKind::AllocateVBuffer:
        hr = ControlAllocateVBuffer(strXMLIn);
        break;
    case HALCodeKind::ReleaseVBuffer:
        hr = ControlReleaseVBuffer(strXMLIn);
        break;
    case HALCodeKind::PassThrough:
        hr = ControlPassThrough(strXMLIn, strXMLOut, pvBufIn, pvBufOut);
        break;
    case HALCodeKind::DisableButtonThread:
        hr = ControlDisableButtonThread(pvBufIn);
        break;
    case HALCodeKind::EnableButtonThread:
        hr = ControlEnableButtonThread();
        break;
    case HALCodeKind::SetProcessId:
        hr = ControlSetProcessId(pvBufIn);
        break;
    case HALCodeKind::ExtractHelp:
        ControlExtractHelp(strXMLIn);
        break;
    }
    return hr;
}

// Checks run in a fixed order: driver present, output shape, device open, input shape, output
// type. Each check can refuse before the driver is called.
HRESULT CZBRHALScannerBase::ControlDriver(const HALControlCode &code, BSTR strXMLIn,
                                          BSTR *strXMLOut, VARIANT *pvBufIn, VARIANT *pvBufOut)
{
    if (!HasDriver())
        return E_FAIL;
    /* A 4-byte output goes into pvBufOut's data without changing its type: over a pointer it
     * holds, the VARIANT would point nowhere, and its clear would free that nowhere. */
    if (code.out == HALBufferOut::Dword && HoldsPointer(pvBufOut))
        return E_INVALIDARG;

    DWORD dwOut = 0;
    // A code that needs an open device zeroes the output's data and fails without calling the
    // driver.
    if ((code.rules & HAL_RULE_NEEDS_OPEN) && !m_bScannerOpened) {
        pvBufOut->ulVal = dwOut;
        LOG_ERROR(u"%s: Scanner is not opened", code.name);
        return E_FAIL;
    }

    PVOID pIn = nullptr;
    SIZE_T stSizeIn = 0;
    switch (code.in) {
    case HALBufferIn::None:
        break;
    // A Dword input must be a 4-byte value. An OptionalDword of any other type goes on with no
    // input at all.
    case HALBufferIn::Dword:
    case HALBufferIn::OptionalDword:
        if (IsDword(pvBufIn)) {
            pIn = &pvBufIn->ulVal;
            stSizeIn = sizeof pvBufIn->ulVal;
        } else if (code.in == HALBufferIn::Dword) {
            return E_FAIL;
        }
        break;
    case HALBufferIn::Int64:
        // Only VT_I8 is taken here; no other integer type is converted.
        if (pvBufIn->vt != VT_I8)
            return E_FAIL;
        pIn = &pvBufIn->llVal;
        stSizeIn = sizeof pvBufIn->llVal;
        break;
    case HALBufferIn::ByteArray: {
        BYTE *pData = nullptr;
        ULONG ulCount = 0;
        // The driver gets a pointer to the array's own data, with its element count as the size.
        if (!GetByteArray(pvBufIn, &pData, &ulCount))
            return E_FAIL;
        pIn = pData;
        stSizeIn = ulCount;
        break;
    }
    }

    // A CheckedDword output must already be typed VT_I4 or VT_UI4, so writing ulVal below matches
    // its type.
    if (code.out == HALBufferOut::CheckedDword && pvBufOut->vt != VT_I4 && pvBufOut->vt != VT_UI4)
        return E_INVALIDARG;
    SIZE_T stSizeOut = sizeof dwOut;
    const bool bOut = code.out != HALBufferOut::None;

    std::u16string strError;
    // The table entry decides whether the device handle, the XML in and the XML out reach the
    // driver; each one left out is passed as null. The driver always gets a 4-byte output buffer.
    const BOOL ok
        = CallLLD(code.deviceHandle ? m_pvDevHandle.load() : nullptr, code.lldCode,
                  code.xmlIn ? strXMLIn : nullptr, code.xmlOut ? strXMLOut : nullptr, pIn, stSizeIn,
                  bOut ? &dwOut : nullptr, bOut ? &stSizeOut : nullptr, &strError);
    // The driver's output is copied back even when the call failed.
    if (bOut)
        pvBufOut->ulVal = dwOut;
    const WCHAR *pszError = strError.empty() ? u"NULL" : strError.c_str();

    // A failure is ZBRHAL_RC_LLD_FAILED unless the code allows busy and the result document's
    // error code is the in-use code. A document without an error code reads as 0 and stays
    // LLD_FAILED.
    if (!ok) {
        HRESULT hr = ZBRHAL_RC_LLD_FAILED;
        if ((code.rules & HAL_RULE_BUSY_IN_USE)
            && ResultErrorCode(strError, 0) == ZBRHAL_LLD_ERROR_IN_USE)
            hr = ZBRHAL_RC_BUSY;
        // With this rule, the failure's result document becomes the client's XML out.
        if (code.rules & HAL_RULE_ERROR_TO_XML_OUT && !strError.empty())
            *strXMLOut = SysAllocStringLen(strError.data(), static_cast<UINT>(strError.size()));
        // Codes logged in the Control style log nothing on failure.
        if (code.log != HALLogStyle::Control)
            LOG_ERROR(u"%s Failed: \"%s\"", code.name, pszError);
        return hr;
    }

    // Counters are updated only after the driver call succeeded.
    if (code.rules & HAL_RULE_UPDATE_COUNTERS)
        UpdateCountersInRegistry(m_pvDevHandle);
    switch (code.log) {
    case HALLogStyle::Xml:
        LOGDATA_INFO(u"%s: \"%s\"", code.name, TextOrNull(*strXMLOut));
        break;
    case HALLogStyle::Dword:
        LOGDATA_INFO(u"%s: \"%d\"", code.name, static_cast<int>(dwOut));
        break;
    case HALLogStyle::NameOnly:
        LOGDATA_INFO(u"%s", code.name);
        break;
    case HALLogStyle::ResultDocument:
        // When the driver left no result document, this logs "NULL".
        LOGDATA_INFO(u"%s: \"%s\"", code.name, pszError);
        break;
    case HALLogStyle::Control:
        LOGDATA_INFO(u"ZBRHAL_CC_CONTROL: \"%s\"", TextOrNull(*strXMLOut));
        break;
    }
    return S_OK;
}
