/*
 * The panel's one road to the HAL, and the settings changes sent over it.
 */
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/comerror.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/trace/PointerBits.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanpanel/base/CKPScannerQTModuleBase.h"

HRESULT CKPScannerQTModuleBase::SendHALControl(LONG lControlCode, BSTR strXMLIn, BSTR *pstrXMLOut,
                                               VARIANT *pvBufIn, VARIANT *pvBufOut)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"SendHALControl");
    FUNC_TRACE_RETURN(SetReturnHR, &hr,
                      u"lControlCode = [0x%08X], strXMLIn=%s, pstrXMLOut=[0x%08X], "
                      u"pvBufIn=[0x%08X], pvBufOut=[0x%08X]",
                      lControlCode, strXMLIn ? strXMLIn : u"NULL", PointerBits(pstrXMLOut),
                      PointerBits(pvBufIn), PointerBits(pvBufOut));
    // Without a HAL object no request is made; hr is also set so the trace records the result.
    if (!m_pHAL)
        return hr = E_NOINTERFACE;

    VARIANT localIn;
    VARIANT localOut;
    VariantInit(&localIn);
    VariantInit(&localOut);
    BSTR localXMLOut = nullptr;
    // The HAL always gets an XML output slot and both variants. Local ones take whatever the
    // caller did not ask for and are released below.
    BSTR *xmlOut = pstrXMLOut ? pstrXMLOut : &localXMLOut;
    FUNC_TRACE_OUTPUT_PARAMS(u"*pstrXMLOut=[0x%08X]", xmlOut, FUNC_TRACE_PARAM_INT);
    hr = m_pHAL->Control(lControlCode, strXMLIn, xmlOut, pvBufIn ? pvBufIn : &localIn,
                         pvBufOut ? pvBufOut : &localOut);
    if (FAILED(hr)) {
        const _com_error error(hr);
        LOG_ERROR(u"SendHALControl Exception caught. Error = 0x%08X, Description: %s", hr,
                  error.ErrorMessage());
    }
    // XML that lands in the local BSTR was not asked for by the caller, so it is logged and freed
    // here.
    if (localXMLOut) {
        LOG_WARN(u"SendHALControl losing orphaned XML output: %s", localXMLOut);
        SysFreeString(localXMLOut);
    }
    // Clears whatever the HAL left in the local variants; variants the caller passed in are left
    // to the caller.
    VariantClear(&localIn);
    VariantClear(&localOut);
    return hr;
}

namespace {

/* The supported settings document, loaded and at its root; false when the request failed or
 * brought no document. */
bool fetchSupported(CKPScannerQTModuleBase &module, MSXML6StoreSTL &store, HRESULT &hr)
{
    BSTR xml = nullptr;
    hr = module.SendHALControl(ZBRHAL_CC_GET_SUPPORTED, nullptr, &xml, nullptr, nullptr);
    // Ownership of the returned BSTR is taken at once, so it is freed on every return path.
    const platform::UniqueBstr owned(xml);
    // A success that brings no document still answers false, and hr keeps its success code.
    return SUCCEEDED(hr) && owned && store.LoadXML(owned.get()) && store.MoveToRoot();
}

HRESULT sendCurrent(CKPScannerQTModuleBase &module, MSXML6StoreSTL &store)
{
    std::u16string xml;
    if (!store.GetDocumentXML(xml))
        return E_FAIL;
    // The document text is copied into a BSTR for the request and freed when text goes out of
    // scope.
    const platform::UniqueBstr text(SysAllocString(xml.c_str()));
    return module.SendHALControl(ZBRHAL_CC_SET_CURRENT, text.get(), nullptr, nullptr, nullptr);
}

} // namespace

HRESULT CKPScannerQTModuleBase::SetEnumCurrentValues(QString xpath, QMap<QString, bool> values,
                                                     bool notify)
{
    MSXML6StoreSTL store;
    HRESULT hr = S_OK;
    if (!fetchSupported(*this, store, hr))
        return hr;
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        const QString path = xpath + "/Enum/Value[.='" + entry.key() + "']";
        // Each selection starts again from the root. The first value that cannot be found or
        // marked aborts the whole change with E_FAIL, before anything is sent.
        if (!store.MoveToRoot() || !store.SelectNode(path.toStdU16String().c_str())
            || !store.SetAttribute(u"IsCurrent", entry.value() ? u"true" : u"false"))
            return E_FAIL;
    }
    hr = sendCurrent(*this, store);
    // Only S_OK raises the change signal, not other success codes, and only when notify is set.
    if (hr == S_OK && notify)
        Q_EMIT moduleSettingsHaveChanged(this);
    return hr;
}

void CKPScannerQTModuleBase::OnSettingsChangedTimer()
{
    MSXML6StoreSTL store;
    HRESULT hr = S_OK;
    // If the document cannot be fetched, the pending changes stay queued.
    if (!fetchSupported(*this, store, hr))
        return;
    bool changed = false;
    while (!m_lstPendingChanges.isEmpty()) {
        const PendingChange change = m_lstPendingChanges.takeFirst();
        const std::u16string attribute = change.attribute.toStdU16String();
        const std::u16string value = change.value.toStdU16String();
        // The change has already been taken from the queue, so one whose path selects nothing is
        // dropped.
        if (!store.MoveToRoot() || !store.SelectNode(change.xpath.toStdU16String().c_str()))
            continue;
        // The value goes to every node the XPath selects, as text when no attribute is named.
        do {
            changed |= attribute.empty() ? store.SetText(value.c_str())
                                         : store.SetAttribute(attribute.c_str(), value.c_str());
        } while (store.MoveToNextSelected());
    }
    // Nothing is sent unless at least one set succeeded.
    if (changed && sendCurrent(*this, store) == S_OK)
        Q_EMIT moduleSettingsHaveChanged(this);
}
