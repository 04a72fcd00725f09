/*
 * CHALWrapper: the start of the maintenance operation and its status polls.
 */
#include "scancal/hal/CHALWrapper.h"

#include <optional>

#include "platform/base/winerror.h"
#include "platform/oleaut/comerror.h"
#include "platform/oleaut/variant.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/trace/FuncTrace.h"

#include "scancal/hal/ReplyDocument.h"

HRESULT CHALWrapper::StartOperation()
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"StartOperation");
    FUNC_TRACE_RETURN(SetReturnHR, &hr);
    BSTR strXMLOut = nullptr;
    // The mode fixed at construction picks the cleaning or the calibration start.
    hr = SendHALControl(m_bCleaning ? ZBRHAL_CC_START_CLEANING : ZBRHAL_CC_START_CALIBRATION,
                        nullptr, &strXMLOut);
    const platform::UniqueBstr reply(strXMLOut);
    if (hr != S_OK) {
        m_strText = tr("SendHALControl failed");
        LogFailedControl(hr, strXMLOut);
        return hr;
    }
    // Only a start that returned a reply counts as running; S_OK with no reply leaves cancel
    // allowed and the texts empty.
    if (strXMLOut) {
        ReadStartReply(strXMLOut);
        m_bRunning = 1;
    }
    return hr;
}

void CHALWrapper::ReadStartReply(BSTR strReply)
{
    scancal::ReplyDocument reply;
    if (!reply.Load(strReply))
        return;
    // Only the exact text "Off" disables cancel; a missing element compares unequal and keeps the
    // default.
    if (reply.Text(u"/.//CancelAbility") == QStringLiteral("Off"))
        m_bCancelAllowed = 0;
    // Start texts go through the plug-in's translation; the poll texts in ReadStatusReply are
    // stored as they arrive.
    if (const std::optional<QString> text = reply.Text(u"/.//MaintenanceText"))
        m_strMaintenanceText = Translate(*text);
    if (const std::optional<QString> text = reply.Text(u"/.//StatusText"))
        m_strStatusText = Translate(*text);
}

HRESULT CHALWrapper::GetOperationStatus(bool bCancel, ULONG &ulStatus)
{
    VARIANT vIn;
    VARIANT vOut;
    VariantInit(&vIn);
    VariantInit(&vOut);
    // The cancel request travels in vIn as an unsigned 1 or 0, and the HAL answers the status in
    // vOut.
    vIn.vt = VT_UI4;
    vIn.ulVal = bCancel ? 1 : 0;
    vOut.vt = VT_UI4;
    vOut.ulVal = 0;
    BSTR strXMLOut = nullptr;
    const LONG lCode
        = m_bCleaning ? ZBRHAL_CC_GET_CLEANING_STATUS : ZBRHAL_CC_GET_CALIBRATION_STATUS;
    // With no HAL reference the poll gets E_POINTER and so reports a lost connection.
    const HRESULT hr
        = m_pHAL ? m_pHAL->Control(lCode, nullptr, &strXMLOut, &vIn, &vOut) : E_POINTER;
    const platform::UniqueBstr reply(strXMLOut);
    if (FAILED(hr))
        LOG_ERROR(u"GetOperationStatus Exception caught. Error = 0x%08X, Description: %s", hr,
                  _com_error(hr).ErrorMessage());
    // Any answer but S_OK, success codes included, becomes status 6 with the lost-connection
    // texts; the call itself still returns S_OK.
    if (hr != S_OK) {
        ulStatus = ZBRCAL_STATUS_COMPLETE_WITH_ERROR;
        ReportLostConnection(strXMLOut);
    } else {
        // A vOut of any other type gives status 0, which matches no case in ReadStatusReply.
        ulStatus = vOut.vt == VT_UI4 ? vOut.ulVal : 0;
        ReadStatusReply(ulStatus, strXMLOut);
    }
    VariantClear(&vOut);
    return S_OK;
}

void CHALWrapper::ReportLostConnection(BSTR strXMLOut)
{
    m_strText = tr("An error occurred during the calibration.\nPlease run the calibration "
                   "again.\nCannot connect to the scanner.");
    m_strErrorMessage = tr("An error occurred during the calibration.\n\nDisconnect the USB "
                           "cable, open the scanner, remove the page and then close the "
                           "scanner.\nReconnect the USB cable and then run the calibration "
                           "utility again.\nClick on OK before continuing.");
    LOG_ERROR(u" GetOperationStatus FAILED.");
    if (strXMLOut)
        LOG_ERROR(u" Result:%s.", strXMLOut);
}

void CHALWrapper::ReadStatusReply(ULONG ulStatus, BSTR strReply)
{
    scancal::ReplyDocument reply;
    reply.Load(strReply);
    const std::optional<QString> statusText = reply.Text(u"/.//StatusText");
    if (statusText)
        m_strStatusText = *statusText;
    switch (ulStatus) {
    case ZBRCAL_STATUS_IN_PROGRESS:
        // A status-4 reply without Progress keeps the stored value, for example 50 from an earlier
        // reply.
        m_nProgress = reply.Int(u"/.//Progress", m_nProgress);
        break;
    // The text is the status text plus a newline and the description, for example "An error
    // occurred during the calibration.\nPaper jam"; a description containing "canceled" replaces
    // the status text instead.
    case ZBRCAL_STATUS_COMPLETE_WITH_ERROR: {
        m_strText = statusText.value_or(QString());
        if (const std::optional<QString> description = reply.Text(u"/.//ErrorDescription")) {
            if (description->contains(QStringLiteral("canceled")))
                m_strText = *description;
            else
                m_strText += QLatin1Char('\n') + *description;
        }
        if (const std::optional<QString> message = reply.Text(u"/.//ErrMessageText"))
            m_strErrorMessage = *message;
        // Returning here keeps the error text from being overwritten by the plain status text
        // below.
        return;
    }
    default:
        break;
    }
    // For every other status, the text is the status text, or empty when the reply has none.
    m_strText = statusText.value_or(QString());
}
