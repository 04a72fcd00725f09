/*
 * The forwarding side of CZBRHALScannerInProc: lock, unlock, Control with the binding of
 * code 14 and the local answer to code 0, Read, and SendHALControl.
 */
#include "scanhalip/inproc/CZBRHALScannerInProc.h"

#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comerror.h"
#include "platform/oleaut/guid.h"

#include "interfaces/hal/ZBRHALClassIds.h"
#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/trace/PointerBits.h"
#include "foundation/util/StringUtil.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanhalip/inproc/BracedGuidText.h"

namespace {

// A run of spaces written before each HALGUID element and before the closing tag of the list.
constexpr const WCHAR *kHALIDListSpacing = u"                               ";

} // namespace

// Each of the ten class-id texts is made from the matching CLSID_ZBRHALPQMT entry in braced
// upper-case form, so that table must have at least as many entries as m_strHALClassIds.
CZBRHALScannerInProc::CZBRHALScannerInProc()
    : m_strModelName(u"PQMT"), m_strOwnFileName(u"scanhalip.dll"),
      m_strPanelFileName(u"scanpanel.dll")
{
    for (size_t i = 0; i < m_strHALClassIds.size(); ++i)
        m_strHALClassIds[i] = BracedGuidText(CLSID_ZBRHALPQMT[i]);
}

CZBRHALScannerInProc::~CZBRHALScannerInProc() = default;

// Hands back its own reference taken under m_halGuard, so the caller keeps a live HAL even if
// another thread binds meanwhile.
platform::ComPtr<IZBRHAL> CZBRHALScannerInProc::BoundHAL()
{
    std::lock_guard guard(m_halGuard);
    return m_pHAL;
}

HRESULT CZBRHALScannerInProc::raw_LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout)
{
    LOG_INFO(u"LockScanner Entered");
    LOG_INFO(u"LockScanner Params: PID = 0x%08X, DWORD dwTimeout = %d", lPID, dwTimeout);
    // A zero PID or a null status pointer is refused before the binding is looked at; an unbound
    // object then answers E_NOTIMPL.
    if (lPID == 0 || !lpStatus)
        return E_INVALIDARG;
    platform::ComPtr<IZBRHAL> hal = BoundHAL();
    if (!hal)
        return E_NOTIMPL;

    std::lock_guard lock(m_cs);
    *lpStatus = 0;
    // Set before the HAL answers and kept whatever it answers. It is reached only after a bound
    // HAL was found, which is what lets raw_Read call BoundHAL() without a null check.
    m_bLocked = true;
    const HRESULT hr = hal->LockScanner(lPID, lpStatus, dwTimeout);
    if (FAILED(hr))
        LOG_ERROR(u"CZBRHALScannerInProc::raw_LockScanner HAL Service threw exception 0x%08X on "
                  u"LockScanner",
                  hr);
    LOG_INFO(u"LockScanner Exit. [0x%08X]", *lpStatus);
    return hr;
}

HRESULT CZBRHALScannerInProc::raw_UnlockScanner(LONG *lpStatus)
{
    LOG_INFO(u"UnlockScanner Entered");
    if (!lpStatus)
        return E_INVALIDARG;
    // Without a prior lock attempt, the unlock is refused locally and never reaches the HAL.
    if (!m_bLocked)
        return E_FAIL;
    platform::ComPtr<IZBRHAL> hal = BoundHAL();
    if (!hal)
        return E_NOTIMPL;

    std::lock_guard lock(m_cs);
    *lpStatus = 0;
    const HRESULT hr = hal->UnlockScanner(lpStatus);
    // The flag is cleared only when the HAL's unlock succeeded; after a failure Read and Unlock
    // still go to the HAL.
    if (SUCCEEDED(hr))
        m_bLocked = false;
    else
        LOG_ERROR(u"CZBRHALScannerInProc::raw_UnlockScanner HAL Service threw exception 0x%08X "
                  u"on UnlockScanner",
                  hr);
    return hr;
}

HRESULT CZBRHALScannerInProc::raw_Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut,
                                          VARIANT *pvBufIn, VARIANT *pvBufOut)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"raw_Control");
    FUNC_TRACE_RETURN(SetReturnHR, &hr,
                      u"lCC = 0x%08X, strXMLIn = \"%s\", strXMLOut = 0x%08X, pvBufIn = 0x%08X, "
                      u"pvBufOut = 0x%08X",
                      lCC, strXMLIn, PointerBits(strXMLOut), PointerBits(pvBufIn),
                      PointerBits(pvBufOut));
    // The output string and both buffers are required; strXMLIn may be null.
    if (!strXMLOut || !pvBufIn || !pvBufOut) {
        LOG_ERROR(u"NULL argument error");
        hr = E_FAIL;
        return hr;
    }

    const auto code = static_cast<DWORD>(lCC);
    const bool bStandard = lCC >= 0;
    // Negative codes have the top bit set. Those that also carry bit 30 are refused: 0xC0000001
    // gets E_NOTIMPL, while 0x80000001 is forwarded.
    if (!bStandard && (code & 0x40000000u)) {
        hr = E_NOTIMPL;
        return hr;
    }
    if (bStandard) {
        // The low byte is the code, the top byte the flags and bits 8–23 the value; for 0x0102030E
        // that is code 0x0E, flags 0x01 and value 0x0203.
        const DWORD cc = code & 0xFFu;
        LOG_INFO(u"STANDARD CONTROL CODE: CC = 0x%02X, Flags = 0x%02X, Value = 0x%04X", cc,
                 code >> 24, (code >> 8) & 0xFFFFu);
        // The list is answered from the object's own class ids, with no HAL needed; the caller
        // owns the returned BSTR.
        if (cc == ZBRHAL_CC_GET_SCANNERS) {
            *strXMLOut = SysAllocString(ComposeHALIDList().c_str());
            hr = *strXMLOut ? S_OK : E_OUTOFMEMORY;
            return hr;
        }
        if (cc == ZBRHAL_CC_OPEN) {
            hr = OpenHAL(lCC, strXMLIn, strXMLOut, pvBufIn, pvBufOut);
            return hr;
        }
    }

    platform::ComPtr<IZBRHAL> hal = BoundHAL();
    if (!hal) {
        if (!bStandard)
            LOG_ERROR(u"No HAL Service opened");
        // Without a binding, a standard code answers E_NOTIMPL silently, while a non-standard one
        // is logged and answers E_FAIL.
        hr = bStandard ? E_NOTIMPL : E_FAIL;
        return hr;
    }
    hr = hal->Control(lCC, strXMLIn, strXMLOut, pvBufIn, pvBufOut);
    if (FAILED(hr))
        LOG_ERROR(u"CZBRHALScannerInProc::raw_Control HAL Service threw exception 0x%08X on "
                  u"Control",
                  hr);
    return hr;
}

HRESULT CZBRHALScannerInProc::OpenHAL(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *pvBufOut)
{
    // The open request's XML must have a root whose text parses as a CLSID, for example a braced
    // GUID; any failing step answers E_FAIL without touching the binding.
    MSXML6StoreSTL store;
    if (!store.Initialize()) {
        LOG_ERROR(u"Couldn't create an IXMLObj");
        return E_FAIL;
    }
    std::u16string strClsid;
    if (!strXMLIn || !store.LoadXML(strXMLIn) || !store.MoveToRoot() || !store.GetText(strClsid)) {
        LOG_ERROR(u"Couldn't seek to XML root");
        return E_FAIL;
    }
    CLSID clsid {};
    if (FAILED(CLSIDFromString(strClsid.c_str(), &clsid))) {
        LOG_ERROR(u"Couldn't parse a CLSID from XML");
        return E_FAIL;
    }

    {
        // m_cs covers the check, the creation and code 35 together, so two concurrent opens bind
        // once. m_halGuard is a separate mutex taken inside, only around m_pHAL, so this nesting
        // never self-deadlocks.
        std::lock_guard lock(m_cs);
        HRESULT hr = S_OK;
        if (!BoundHAL())
            hr = BindHAL(clsid, strClsid);
        else if (!m_bProcessIdSent)
            hr = SendProcessId(BoundHAL(), strClsid);
        // Only S_OK counts: a success such as S_FALSE from creation or code 35 stops the open with
        // that value.
        if (hr != S_OK)
            return hr;
    }

    LOG_INFO(u"HAL Service Opened - \"%s\"", strClsid.c_str());
    // The open request itself is forwarded outside m_cs, with the caller's own XML and buffers.
    const HRESULT hr = BoundHAL()->Control(lCC, strXMLIn, strXMLOut, pvBufIn, pvBufOut);
    if (FAILED(hr))
        LOG_ERROR(u"CZBRHALScannerInProc::raw_Control HAL Service threw exception 0x%08X on "
                  u"Control",
                  hr);
    return hr;
}

HRESULT CZBRHALScannerInProc::BindHAL(REFCLSID clsid, const std::u16string &strClsid)
{
    platform::ComPtr<IZBRHAL> hal;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IZBRHAL,
                                  reinterpret_cast<void **>(&hal));
    if (hr != S_OK) {
        LOG_ERROR(u"Couldn't CoCreate a \"%s\"", strClsid.c_str());
        return hr;
    }
    {
        std::lock_guard guard(m_halGuard);
        // The binding is stored before code 35 is sent, so if code 35 fails the HAL stays bound
        // and the next open retries only code 35.
        m_pHAL = hal;
    }
    return SendProcessId(hal, strClsid);
}

HRESULT CZBRHALScannerInProc::SendProcessId(IZBRHAL *hal, const std::u16string &strClsid)
{
    VARIANT vProcessId;
    VariantInit(&vProcessId);
    vProcessId.vt = VT_UI4;
    vProcessId.ulVal = GetCurrentProcessId();
    VARIANT vOut;
    VariantInit(&vOut);
    BSTR strOut = nullptr;
    // The process id goes in as VT_UI4 in the input buffer; any output string and buffer are freed
    // whatever the result.
    const HRESULT hr = hal->Control(ZBRHAL_CC_SET_PROCESS_ID, nullptr, &strOut, &vProcessId, &vOut);
    SysFreeString(strOut);
    VariantClear(&vOut);
    // Records only the latest attempt's outcome, which OpenHAL reads to decide whether to send
    // again.
    m_bProcessIdSent = hr == S_OK;
    if (hr != S_OK)
        LOG_ERROR(u"Couldn't CoCreate a \"%s\"", strClsid.c_str());
    return hr;
}

// For ten ids the result is `<HALIDList ScannerModel="PQMT">`, then ten `<HALGUID
// ID="0">{…}</HALGUID>` elements numbered 0–9, each after the spacing, then the spacing and
// `</HALIDList>`.
std::u16string CZBRHALScannerInProc::ComposeHALIDList() const
{
    std::u16string strList
        = FormatString(u"<HALIDList ScannerModel=\"%s\">", m_strModelName.c_str());
    for (size_t i = 0; i < m_strHALClassIds.size(); ++i) {
        strList += kHALIDListSpacing;
        strList += FormatString(u"<HALGUID ID=\"%d\">", static_cast<int>(i));
        strList += m_strHALClassIds[i];
        strList += u"</HALGUID>";
    }
    strList += kHALIDListSpacing;
    strList += u"</HALIDList>";
    return strList;
}

HRESULT CZBRHALScannerInProc::raw_Read(BSTR strMMRasterName, BSTR strMMMetaData,
                                       LONG lSessionBoundary)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"raw_Read");
    FUNC_TRACE_RETURN(SetReturnHR, &hr,
                      u"strMMRasterName = %s, strMMMetaData = %s, lSessionBoundary = 0x%08X",
                      strMMRasterName, strMMMetaData, lSessionBoundary);
    // The lock is checked before the boundary, so an unlocked read with a bad boundary answers
    // ZBRHAL_E_NOT_LOCKED.
    if (!m_bLocked) {
        hr = ZBRHAL_E_NOT_LOCKED;
        return hr;
    }
    // Boundaries 1 to 6 are accepted; 0 or 7 answers ZBRHAL_E_UNKNOWN_SESSION_LEVEL without
    // reaching the HAL.
    if (lSessionBoundary < 1 || lSessionBoundary > 6) {
        hr = ZBRHAL_E_UNKNOWN_SESSION_LEVEL;
        return hr;
    }
    /* Locked means bound: a lock is attempted only through a bound HAL. */
    hr = BoundHAL()->Read(strMMRasterName, strMMMetaData, lSessionBoundary);
    if (FAILED(hr))
        LOG_ERROR(u"CZBRHALScannerInProc::raw_Read HAL Service threw exception 0x%08X on Read", hr);
    return hr;
}

// Goes through raw_Control, so the list and open codes get their local handling. A null strXMLIn
// reaches it as a null BSTR, and both buffers start empty.
HRESULT CZBRHALScannerInProc::SendHALControl(LONG lControlCode, const WCHAR *strXMLIn)
{
    HRESULT hr = S_OK;
    BSTR strXMLOut = nullptr;
    VARIANT vBufIn;
    VARIANT vBufOut;
    VariantInit(&vBufIn);
    VariantInit(&vBufOut);
    FUNC_TRACE(u"SendHALControl");
    FUNC_TRACE_RETURN(SetReturnHR, &hr,
                      u"lControlCode = [0x%08X], strXMLIn=%s, pstrXMLOut=[0x%08X], "
                      u"pvBufIn=[0x%08X], pvBufOut=[0x%08X]",
                      lControlCode, strXMLIn ? strXMLIn : u"NULL", PointerBits(&strXMLOut),
                      PointerBits(&vBufIn), PointerBits(&vBufOut));

    platform::UniqueBstr xmlIn(SysAllocString(strXMLIn));
    hr = raw_Control(lControlCode, xmlIn.get(), &strXMLOut, &vBufIn, &vBufOut);
    if (FAILED(hr))
        LOG_ERROR(u"SendHALControl Exception caught. Error = 0x%08X, Description: %s", hr,
                  _com_error(hr).ErrorMessage());
    if (strXMLOut) {
        LOG_WARN(u"SendHALControl losing orphaned XML output: %s", strXMLOut);
        SysFreeString(strXMLOut);
    }
    VariantClear(&vBufOut);
    return hr;
}
