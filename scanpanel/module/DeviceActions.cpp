/*
 * The page's actions that need the device to itself for one request: counter resets, the
 * lamp and the device reset.
 */
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/qtui/MessageBox.h"

#include "scanpanel/module/KPScannerQTModule.h"

namespace {

// How long LockScanner may wait for the device, in milliseconds.
constexpr DWORD kLockTimeoutMs = 5000;

/* An input VARIANT holding a VT_UI4. */
VARIANT unsignedValue(ULONG value)
{
    // VT_UI4 holds no resource, so the returned VARIANT needs no VariantClear afterwards.
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_UI4;
    variant.ulVal = value;
    return variant;
}

} // namespace

void KPScannerQTModule::showErrorBox(const QString &text)
{
    foundation::qtui::MessageBoxRequest request;
    request.icon = QMessageBox::Critical;
    request.title = tr("Error Occurred");
    request.text = text;
    request.buttons = QMessageBox::Ok;
    foundation::qtui::showMessageBox(this, request);
}

// Takes the device lock under this process's id, runs action, then unlocks. The action runs only
// after S_OK from LockScanner. ZBRHAL_RC_BUSY shows the other-application message; any other
// failure, or a missing HAL, shows the no-connection box. true means lock, action and unlock all
// went through, not that the action's own request succeeded.
bool KPScannerQTModule::runLocked(const std::function<void()> &action)
{
    if (!m_pHAL) {
        showErrorBox(tr("No connection with device"));
        return false;
    }
    LONG status = 0;
    const HRESULT locked
        = m_pHAL->LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, kLockTimeoutMs);
    if (locked == ZBRHAL_RC_BUSY) {
        showErrorBox(tr("The scanner is in use by another application."));
        return false;
    }
    if (locked != S_OK) {
        showErrorBox(tr("No connection with device"));
        return false;
    }
    action();
    if (m_pHAL->UnlockScanner(&status) != S_OK) {
        showErrorBox(tr("No connection with device"));
        return false;
    }
    return true;
}

// Builds the counter path (PadScanCount gives /ZBRScanner/PadScanCount, the same element
// GetScannerInfo reads) and sends it with the value 0.
void KPScannerQTModule::ResetButton(std::u16string name)
{
    const bool done = runLocked([&] {
        const platform::UniqueBstr xmlIn(SysAllocString((u"/ZBRScanner/" + name).c_str()));
        VARIANT newValue = unsignedValue(0);
        BSTR xmlOut = nullptr;
        /* A refused reset shows as the unchanged counter after the re-read. */
        SendHALControl(ZBRHAL_CC_RESET_SCANNER_COUNTER, xmlIn.get(), &xmlOut, &newValue, nullptr);
        // xmlOut is freed whether or not the control filled it; SysFreeString ignores a null BSTR.
        SysFreeString(xmlOut);
    });
    // The counter labels are re-read only when the locked run completed.
    if (done)
        GetScannerInfo();
}

void KPScannerQTModule::resetCounter(const std::u16string &name)
{
    ResetButton(name);
    // Every counter button goes through here, so each reset is announced to the host even when the
    // lock or the reset failed.
    Q_EMIT moduleSettingsHaveChanged(this);
}

void KPScannerQTModule::Lamp(bool on)
{
    runLocked([&] {
        const platform::UniqueBstr xmlIn(SysAllocString(u"//Item[@ID='Lamp1']"));
        VARIANT state = unsignedValue(on ? 1 : 0);
        BSTR xmlOut = nullptr;
        // A failure is shown inside the lock; runLocked still unlocks afterwards and returns true.
        if (FAILED(SendHALControl(ZBRHAL_CC_EXEC_CONTROL, xmlIn.get(), &xmlOut, &state, nullptr)))
            showErrorBox(tr("No connection with device"));
        SysFreeString(xmlOut);
    });
}

void KPScannerQTModule::on_m_btnScnrCfgWake_clicked(bool)
{
    // Wake and sleep both switch the Lamp1 item, on and off, and are announced to the host
    // whatever the outcome.
    Lamp(true);
    Q_EMIT moduleSettingsHaveChanged(this);
}

void KPScannerQTModule::on_m_btnScnrCfgSleep_clicked(bool)
{
    Lamp(false);
    Q_EMIT moduleSettingsHaveChanged(this);
}

void KPScannerQTModule::on_m_btnScnrCfgResetDevice_clicked(bool)
{
    const bool done = runLocked([&] {
        BSTR xmlOut = nullptr;
        // The hardware reset carries no input XML and no values.
        SendHALControl(ZBRHAL_CC_RESET_HARDWARE, nullptr, &xmlOut, nullptr, nullptr);
        SysFreeString(xmlOut);
    });
    if (done)
        GetScannerInfo();
    // Announced whether or not the reset ran.
    Q_EMIT moduleSettingsHaveChanged(this);
}

void KPScannerQTModule::on_m_btnScnrCfgPadCtReset_clicked(bool)
{
    resetCounter(u"PadScanCount");
}
void KPScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked(bool)
{
    resetCounter(u"RollerScanCount");
}
void KPScannerQTModule::on_m_btnScnrCfgScanHistorySimplexReset_clicked(bool)
{
    resetCounter(u"ADFSimplexCount");
}
void KPScannerQTModule::on_m_btnScnrCfgCleanedCtReset_clicked(bool)
{
    resetCounter(u"ClearRollerScanCount");
}
void KPScannerQTModule::on_m_btnScnrCfgScanHistoryDuplexReset_clicked(bool)
{
    resetCounter(u"ADFDuplexCount");
}
void KPScannerQTModule::on_m_btnScnrCfgMultifeedCtReset_clicked(bool)
{
    resetCounter(u"ADFMultifeedCount");
}
void KPScannerQTModule::on_m_btnScnrCfgJamCtReset_clicked(bool)
{
    resetCounter(u"ADFJamCount");
}
void KPScannerQTModule::on_m_btnScnrCfgScanHistoryFlatbedReset_clicked(bool)
{
    resetCounter(u"FlatbedScanCount");
}
