/*
 * The scanner information part of the device settings page: who the scanner is and what it
 * has done, read from the HAL's information document, and who may reset what.
 */
#include <QLabel>

#include "platform/oleaut/bstr.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanpanel/module/KPScannerQTModule.h"

namespace {

/* A counter's element and the label that shows it. */
struct CounterLabel {
    // The element's path in the information document.
    const WCHAR *path;
    // A member pointer into the form, applied to m_ui, so one table serves every module object.
    QLabel *Ui::KPScannerQTModuleConfigPanel::*label;
};

using Form = Ui::KPScannerQTModuleConfigPanel;

// Eight counters, each read and shown the same way in GetScannerInfo. ResetButton builds the same
// paths from the counter name.
constexpr CounterLabel kCounters[] = {
    {u"/ZBRScanner/PadScanCount", &Form::m_lblScnrCfgPadCtVal},
    {u"/ZBRScanner/RollerScanCount", &Form::m_lblScnrCfgRollerCtVal},
    {u"/ZBRScanner/ClearRollerScanCount", &Form::m_lblScnrCfgCleanedCtVal},
    {u"/ZBRScanner/ADFSimplexCount", &Form::m_lblScnrCfgScanHistorySimplexVal},
    {u"/ZBRScanner/ADFDuplexCount", &Form::m_lblScnrCfgScanHistoryDuplexVal},
    {u"/ZBRScanner/ADFMultifeedCount", &Form::m_lblScnrCfgMultifeedCtVal},
    {u"/ZBRScanner/ADFJamCount", &Form::m_lblScnrCfgJamCtVal},
    {u"/ZBRScanner/FlatbedScanCount", &Form::m_lblScnrCfgScanHistoryFlatbedVal},
};

/* The element's text, when the document has the element. */
bool readText(MSXML6StoreSTL &info, const WCHAR *path, QString &text)
{
    // text is left untouched when the element is missing, so a label keeps its previous value.
    std::u16string value;
    if (!info.GetTextAt(path, value))
        return false;
    text = QString::fromStdU16String(value);
    return true;
}

} // namespace

// Returns false without touching the form when there is no HAL or the form is gone; its pointers
// are cleared when its page is destroyed. Otherwise it reads two documents: the supported-features
// one, passed to fillTimeouts, and the information one, whose elements fill the labels. It answers
// whether the information document was read; the page is gated either way.
bool KPScannerQTModule::GetScannerInfo()
{
    if (!m_pHAL || !m_ui.layoutWidget)
        return false;
    m_ui.m_chkFW->setChecked(GetFirmwareUpdateAsking());

    MSXML6StoreSTL supported;
    BSTR supportedXml = nullptr;
    // A missing supported document leaves supported empty, and fillTimeouts still receives it.
    SendHALControl(ZBRHAL_CC_GET_SUPPORTED, nullptr, &supportedXml, nullptr, nullptr);
    const platform::UniqueBstr supportedText(supportedXml);
    if (supportedText)
        supported.LoadXML(supportedText.get());

    VARIANT bufIn;
    VARIANT bufOut;
    VariantInit(&bufIn);
    VariantInit(&bufOut);
    BSTR infoXml = nullptr;
    const HRESULT hr = m_pHAL->Control(ZBRHAL_CC_INFO, nullptr, &infoXml, &bufIn, &bufOut);
    // bufOut is cleared right away because nothing reads it; infoXml is owned by infoText from the
    // next line on.
    VariantClear(&bufOut);
    const platform::UniqueBstr infoText(infoXml);

    bool read = false;
    QString firmwareVersion;
    QString defaultFirmware;
    MSXML6StoreSTL info;
    // Each step must succeed in order. A failed call, no text, XML that does not load or no root
    // leaves every label as it was.
    if (SUCCEEDED(hr) && infoText && info.LoadXML(infoText.get()) && info.MoveToRoot()) {
        QString text;
        if (readText(info, u"/ZBRScanner/SerialNumber", text))
            m_ui.m_lblScnrCfgSerNumVal->setText(text.toUpper());
        if (readText(info, u"/ZBRScanner/FirmwareVersion", firmwareVersion))
            m_ui.m_lblScnrCfgFwVersionVal->setText(firmwareVersion);
        if (readText(info, u"/ZBRScanner/DriverVersion", text))
            m_ui.m_lblScnrCfgDrvVersionVal->setText(text);
        if (readText(info, u"/ZBRScanner/DateOfFirstScan", text))
            m_ui.m_lblScnrCfgAboutDofsVal->setText(text);
        if (readText(info, u"/ZBRScanner/TWAINDSVersion", text))
            m_ui.m_lblScnrCfgTwainVersionVal->setText(text);
        fillTimeouts(supported, info);
        for (const CounterLabel &counter : kCounters) {
            if (readText(info, counter.path, text))
                (m_ui.*counter.label)
                    ->setText(QString::number(static_cast<unsigned>(text.toInt())));
        }
        // The default firmware version stays empty when the element is missing, which keeps the
        // update button from being enabled.
        readText(info, u"/ZBRScanner/DefaultFirmwareVersion", defaultFirmware);
        read = true;
    }
    // Runs even after a failed read, then with empty versions.
    gateInformationPage(firmwareVersion, defaultFirmware);
    return read;
}

void KPScannerQTModule::gateInformationPage(const QString &firmwareVersion,
                                            const QString &defaultFirmware)
{
    const bool elevated = IsElevatedAdmin();
    // Enabled only with a known default version that differs from the current one, and elevated
    // rights. For example, current 1.02 and default 1.03 for an elevated admin enables it;
    // matching versions only clear the tooltip.
    if (!defaultFirmware.isEmpty() && defaultFirmware != firmwareVersion && elevated) {
        m_ui.m_btnUpdateFirmware->setEnabled(true);
        m_ui.m_btnUpdateFirmware->setToolTip(tr("If the scanner's firmware version is out of "
                                                "date, click this button to update the scanner"));
    } else {
        m_ui.m_btnUpdateFirmware->setToolTip(QString());
    }
    m_ui.m_btnScnrCfgCleanedCtReset->setToolTip(
        tr("Reset the scan count back to 0 after the rollers have been cleaned"));

    // The seven counter resets that need elevated rights; the cleaned-rollers reset is not among
    // them and keeps its enabled state.
    QPushButton *const gated[] = {
        m_ui.m_btnScnrCfgPadCtReset,
        m_ui.m_btnScnrCfgRollerCtReset,
        m_ui.m_btnScnrCfgScanHistorySimplexReset,
        m_ui.m_btnScnrCfgScanHistoryDuplexReset,
        m_ui.m_btnScnrCfgMultifeedCtReset,
        m_ui.m_btnScnrCfgJamCtReset,
        m_ui.m_btnScnrCfgScanHistoryFlatbedReset,
    };
    if (elevated) {
        m_ui.m_btnScnrCfgPadCtReset->setToolTip(
            tr("Reset the scan count back to 0 after the pad has been replaced"));
        m_ui.m_btnScnrCfgRollerCtReset->setToolTip(
            tr("Reset the scan count back to 0 after the rollers have been replaced"));
        for (QPushButton *button : std::initializer_list<QPushButton *> {
                 m_ui.m_btnScnrCfgScanHistorySimplexReset, m_ui.m_btnScnrCfgScanHistoryDuplexReset,
                 m_ui.m_btnScnrCfgMultifeedCtReset, m_ui.m_btnScnrCfgJamCtReset,
                 m_ui.m_btnScnrCfgScanHistoryFlatbedReset})
            button->setToolTip(tr("Reset the scan count to zero"));
        // Elevated users stop here; this path sets tooltips only and changes no button's enabled
        // state.
        return;
    }
    for (QPushButton *button : gated) {
        button->setEnabled(false);
        button->setToolTip(tr("You need administrative privileges to reset this counter"));
    }
    // Without elevation, the firmware-asking check box is disabled along with the gated resets.
    m_ui.m_chkFW->setEnabled(false);
    const QString firmwareTip = tr("You need administrative privileges to update scanner firmware");
    m_ui.m_btnUpdateFirmware->setToolTip(firmwareTip);
    m_ui.m_chkFW->setToolTip(firmwareTip);
}
