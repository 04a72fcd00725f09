/*
 * The power part of the device settings page: the sleep and power-off time-outs, read from the
 * supported and information documents and written through the current settings document,
 * and the paperweight choice.
 *
 * The power-off time-out is never left below the sleep time-out: a Set of either moves the
 * other along, except that a power-off time-out of 0 ("Never") leaves the sleep time-out.
 */
#include <optional>

#include "platform/oleaut/bstr.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/util/PowerOffSwitch.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanpanel/module/KPScannerQTModule.h"

namespace {

// The supported document's range element for the sleep time-out. Its Minimum, Maximum and Step
// attributes shape the sleep box, and kOffRange on the next line does the same for the power-off
// box.
constexpr const WCHAR *kSleepRange = u"/.//HardwareSettings/SleepTimeout/Range/Value";
constexpr const WCHAR *kOffRange = u"/.//HardwareSettings/OffTimeout/Range/Value";
// Paths into the current settings document. sendTimeout writes the box's value at kOffCurrent or
// kSleepCurrent, then checks the other time-out at kSleepCurrent or kOffCurrentTested.
// resetTimeout reads the Default attribute at kOffDefault or kSleepCurrent.
constexpr const WCHAR *kSleepCurrent = u"//SleepTimeout/Range/Value";
constexpr const WCHAR *kOffCurrentTested = u"//OffTimeout/Range/Value";
constexpr const WCHAR *kOffCurrent = u"/.//HardwareSettings/OffTimeout/Range/Value";
constexpr const WCHAR *kOffDefault = u"//./HardwareSettings/OffTimeout/Range/Value";

/* The text as a whole decimal number, or the fallback. */
int numberOr(const std::u16string &text, int fallback)
{
    // The text is trimmed first, so " 15 " gives 15. Texts such as "15m", "" or "abc" give the
    // fallback.
    bool ok = false;
    const int value = QString::fromStdU16String(text).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

/* The element's number: missing gives no value, text that is no number the fallback. */
std::optional<int> elementNumber(MSXML6StoreSTL &info, const WCHAR *path, int fallback)
{
    std::u16string text;
    // An absent element yields no value, which the fill methods take as a time-out the scanner
    // does not have. An element with unreadable text yields the fallback instead.
    if (!info.GetTextAt(path, text))
        return std::nullopt;
    return numberOr(text, fallback);
}

/* The node of the current settings document that the path selects, made current. */
bool selectFromRoot(MSXML6StoreSTL &store, const WCHAR *path)
{
    // Each selection starts from the root, so its result does not depend on the node an earlier
    // selection left current. sendTimeout selects twice in one document.
    return store.MoveToRoot() && store.SelectNode(path);
}

/* The node's text as a number, or -1. */
int selectedNumber(MSXML6StoreSTL &store)
{
    std::u16string text;
    // Returns -1 when the node has no text or its text is no number, so the caller can tell it
    // apart from a real 0.
    return store.GetText(text) ? numberOr(text, -1) : -1;
}

std::u16string digits(unsigned value)
{
    return QString::number(value).toStdU16String();
}

} // namespace

void KPScannerQTModule::fillTimeouts(MSXML6StoreSTL &supported, MSXML6StoreSTL &info)
{
    // The two fills are independent: each one enables, disables or hides only its own four
    // widgets.
    fillSleepTimeout(supported, info);
    fillPowerOffTimeout(supported, info);
}

void KPScannerQTModule::fillSleepTimeout(MSXML6StoreSTL &supported, MSXML6StoreSTL &info)
{
    QWidget *const widgets[] = {m_ui.m_lblScnrCfgPwrSave, m_ui.m_spnScnrCfgPwrSave,
                                m_ui.m_btnScnrCfgTimeoutSet, m_ui.m_btnScnrCfgTimeoutReset};
    // 15 is used when the element is present but its text is no number. Only a missing element
    // disables the controls, and they stay visible.
    const std::optional<int> minutes = elementNumber(info, u"/ZBRScanner/PowerSaveTimeout", 15);
    QSpinBox *box = m_ui.m_spnScnrCfgPwrSave;
    if (!minutes) {
        for (QWidget *widget : widgets)
            widget->setEnabled(false);
        box->setToolTip(tr("This value cannot be adjusted"));
        m_ui.m_btnScnrCfgTimeoutSet->setToolTip(tr("This value cannot be set"));
        m_ui.m_btnScnrCfgTimeoutReset->setToolTip(tr("This value cannot be reset"));
        return;
    }
    if (selectFromRoot(supported, kSleepRange)) {
        // A minimum of 0 is shown as "Never", because a spin box shows its special value text at
        // its minimum. sendTimeout reads that text as 0.
        const int minimum = supported.GetAttributeInt(u"Minimum", 1);
        if (minimum == 0)
            box->setSpecialValueText(tr("Never"));
        // The defaults 1 and 240 apply only to missing attributes. If the range element itself is
        // missing, the box keeps the range the form gave it.
        box->setRange(minimum, supported.GetAttributeInt(u"Maximum", 240));
        box->setSingleStep(supported.GetAttributeInt(u"Step", 1));
    }
    // setValue clamps into the range, so a document value of 300 against a maximum of 240 shows
    // 240.
    box->setValue(*minutes);
    for (QWidget *widget : widgets)
        widget->setEnabled(true);
    box->setToolTip(tr("Input the number of minutes you want the scanner to wait before it goes "
                       "into sleep mode"));
    m_ui.m_btnScnrCfgTimeoutSet->setToolTip(tr("Save any changes in the sleep mode field"));
    m_ui.m_btnScnrCfgTimeoutReset->setToolTip(tr("Reset to the default sleep mode timeout"));
}

void KPScannerQTModule::fillPowerOffTimeout(MSXML6StoreSTL &supported, MSXML6StoreSTL &info)
{
    QWidget *const widgets[] = {m_ui.m_lblScnrCfgPwrOff, m_ui.m_spnScnrCfgPwrOff,
                                m_ui.m_btnScnrCfgOffTimeoutSet, m_ui.m_btnScnrCfgOffTimeoutReset};
    // A missing element hides all four controls, whereas a missing sleep time-out only disables
    // them.
    const std::optional<int> minutes = elementNumber(info, u"/ZBRScanner/PowerOffTimeout", 0);
    QSpinBox *box = m_ui.m_spnScnrCfgPwrOff;
    if (!minutes) {
        for (QWidget *widget : widgets)
            widget->hide();
        return;
    }
    // When power-off is switched off here, the box is pinned at 0 and every control is disabled,
    // whatever the document says.
    if (IsPowerOffDisabled()) {
        box->setMinimum(0);
        box->setValue(0);
        for (QWidget *widget : widgets)
            widget->setEnabled(false);
        box->setToolTip(tr("This value cannot be adjusted"));
        m_ui.m_btnScnrCfgOffTimeoutSet->setToolTip(tr("This value cannot be set"));
        m_ui.m_btnScnrCfgOffTimeoutReset->setToolTip(tr("This value cannot be reset"));
        return;
    }
    if (selectFromRoot(supported, kOffRange)) {
        int minimum = supported.GetAttributeInt(u"Minimum", 0);
        /* 0 is "Never"; the engine's shortest real time-out is 15 minutes. */
        if (minimum == 0) {
            box->setSpecialValueText(tr("Never"));
            // With 14 as the minimum and "Never" as its text, the step below 15 reads "Never". A
            // document value of 0 is clamped to 14 and shows "Never"; Set then sends 0, because
            // "Never" is no number. A supported minimum from 1 to 15 becomes 15.
            minimum = 14;
        } else if (minimum <= 15) {
            minimum = 15;
        }
        box->setRange(minimum, supported.GetAttributeInt(u"Maximum", 4320));
        box->setSingleStep(supported.GetAttributeInt(u"Step", 1));
        // Typed values outside the range snap to the nearest bound instead of reverting, e.g. 5000
        // against a maximum of 4320 becomes 4320.
        box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }
    box->setValue(*minutes);
    for (QWidget *widget : widgets)
        widget->setEnabled(true);
    box->setToolTip(tr("Input the number of minutes you want the scanner to wait before it turns "
                       "itself off"));
    m_ui.m_btnScnrCfgOffTimeoutSet->setToolTip(tr("Save any changes in the power off field"));
    m_ui.m_btnScnrCfgOffTimeoutReset->setToolTip(tr("Reset to the default power off timeout"));
}

/* Fetches the current settings, writes the box's value and the coupled one, sends them back;
 * 1 when the document has no place for the value. */
HRESULT KPScannerQTModule::sendTimeout(bool powerOff)
{
    BSTR xml = nullptr;
    // The whole current settings document is fetched, so only the time-outs change and every other
    // setting is sent back as it came.
    HRESULT hr = SendHALControl(ZBRHAL_CC_GET_CURRENT, nullptr, &xml, nullptr, nullptr);
    // Owning the returned string before the result is checked frees it on every return path.
    const platform::UniqueBstr current(xml);
    if (hr != S_OK)
        return hr;
    QSpinBox *box = powerOff ? m_ui.m_spnScnrCfgPwrOff : m_ui.m_spnScnrCfgPwrSave;
    /* "Never" and other texts that are no number read as 0. */
    const unsigned minutes = box->cleanText().toUInt();
    MSXML6StoreSTL store;
    // 1 is not S_OK, so setTimeout reports it with the no-connection text.
    if (!current || !store.LoadXML(current.get())
        || !selectFromRoot(store, powerOff ? kOffCurrent : kSleepCurrent)
        || !store.SetText(digits(minutes).c_str()))
        return 1;
    // A non-zero power-off time-out shorter than the sleep one pulls sleep down to it: sleep 30
    // with power-off 20 sends both as 20. A sleep time-out longer than a positive power-off one
    // pushes power-off up: sleep 300 with power-off 240 sends both as 300.
    if (selectFromRoot(store, powerOff ? kSleepCurrent : kOffCurrentTested)) {
        const int other = selectedNumber(store);
        const bool follow = powerOff ? minutes != 0 && minutes < static_cast<unsigned>(other)
                                     : 0 < other && static_cast<unsigned>(other) < minutes;
        if (follow)
            store.SetText(digits(minutes).c_str());
    }
    std::u16string document;
    if (!store.GetDocumentXML(document))
        return 1;
    const platform::UniqueBstr text(SysAllocString(document.c_str()));
    // The HAL's code is returned unchanged, so setTimeout can still tell a busy scanner from other
    // failures.
    return SendHALControl(ZBRHAL_CC_SET_CURRENT, text.get(), nullptr, nullptr, nullptr);
}

void KPScannerQTModule::setTimeout(bool powerOff)
{
    if (!m_pHAL) {
        showErrorBox(tr("No connection with device"));
        return;
    }
    QPushButton *button = powerOff ? m_ui.m_btnScnrCfgOffTimeoutSet : m_ui.m_btnScnrCfgTimeoutSet;
    // The button stays disabled for the round trip, so a second click cannot start another send.
    // Without a HAL it is never disabled at all.
    button->setEnabled(false);
    const HRESULT hr = sendTimeout(powerOff);
    if (hr == ZBRHAL_RC_BUSY)
        showErrorBox(tr("The scanner is in use by another application."));
    else if (hr != S_OK)
        showErrorBox(tr("No connection with device"));
    else
        GetScannerInfo();
    // The signal is emitted whether or not the send succeeded.
    Q_EMIT moduleSettingsHaveChanged(this);
    button->setEnabled(true);
}

void KPScannerQTModule::resetTimeout(bool powerOff)
{
    if (!m_pHAL) {
        showErrorBox(tr("No connection with device"));
        return;
    }
    QPushButton *button
        = powerOff ? m_ui.m_btnScnrCfgOffTimeoutReset : m_ui.m_btnScnrCfgTimeoutReset;
    button->setEnabled(false);
    BSTR xml = nullptr;
    const HRESULT hr = SendHALControl(ZBRHAL_CC_GET_CURRENT, nullptr, &xml, nullptr, nullptr);
    const platform::UniqueBstr current(xml);
    MSXML6StoreSTL store;
    // -1 means no default was found; any failure in fetching, parsing or selecting leaves it so.
    int defaultMinutes = -1;
    if (hr == S_OK && current && store.LoadXML(current.get())
        && selectFromRoot(store, powerOff ? kOffDefault : kSleepCurrent))
        defaultMinutes = store.GetAttributeInt(u"Default", -1);
    if (defaultMinutes >= 0) {
        (powerOff ? m_ui.m_spnScnrCfgPwrOff : m_ui.m_spnScnrCfgPwrSave)->setValue(defaultMinutes);
        setTimeout(powerOff);
    } else {
        showErrorBox(tr("No connection with device"));
    }
    Q_EMIT moduleSettingsHaveChanged(this);
    button->setEnabled(true);
}

void KPScannerQTModule::on_m_btnScnrCfgTimeoutSet_clicked(bool)
{
    setTimeout(false);
}
void KPScannerQTModule::on_m_btnScnrCfgTimeoutReset_clicked(bool)
{
    resetTimeout(false);
}
void KPScannerQTModule::on_m_btnScnrCfgOffTimeoutSet_clicked(bool)
{
    setTimeout(true);
}
void KPScannerQTModule::on_m_btnScnrCfgOffTimeoutReset_clicked(bool)
{
    resetTimeout(true);
}

void KPScannerQTModule::on_m_chkScnrDocPaperweight_toggled(bool value)
{
    // Exactly one of On and Off is marked current, following the check box.
    SetEnumCurrentValues("/.//Paperweight", {{"On", value}, {"Off", !value}}, true);
}
