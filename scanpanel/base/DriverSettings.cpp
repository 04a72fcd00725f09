/*
 * The driver settings page: its load from and save to HWProps.ini, the default preset and the
 * WIA 1.0 confirmation.
 *
 * Decisions: the page remembers the WIA 1.0 state as loaded before it ticks the box, so loading
 * asks nothing; only a change away from that state asks. A preset name comes from a file name
 * the user chose; it is written as the profile value like any text, and the profile writer
 * refuses line breaks, so it cannot add keys or sections.
 */
#include <QCheckBox>
#include <QDir>

#include "platform/oleaut/bstr.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/qtui/MessageBox.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanpanel/base/CKPScannerQTModuleBase.h"
#include "scanpanel/presets/DriverPresets.h"

namespace {

constexpr char16_t kTwainSection[] = u"TWAIN";
constexpr char16_t kWia1Key[] = u"EMULATE_WIA_1_0";
constexpr char16_t kProfileKey[] = u"DriversProfile";
constexpr char16_t kMediaSensorPath[] = u"/.//Item[@Name=\"Sensor\"][@Type=\"Media\"]";

/* The keys of the boxes after the WIA 1.0 one, in the order the page writes them. */
struct BoxKey {
    const char16_t *key;
    QCheckBox *Ui::DriversConfig::*box;
};
constexpr BoxKey kBoxKeys[] = {
    {u"DEFAULT_WIA_UI", &Ui::DriversConfig::m_chkDriversDefaultWIAUI},
    {u"TWAIN_AutoXfer", &Ui::DriversConfig::m_chkDriversTWAINAutoXfer},
    {u"TWAIN_AutoClose", &Ui::DriversConfig::m_chkDriversTWAINAutoClose},
    {u"TWAIN_ForceUILess", &Ui::DriversConfig::m_chkDriversTWAINForceUILess},
    {u"TWAIN_ProfileOverrides", &Ui::DriversConfig::m_chkDriversTWAINProfileOverrides},
    {u"TWAIN_EndUserCompression", &Ui::DriversConfig::m_chkDriversTWAINEndUserCompression},
    {u"TWAIN_RememberCompression", &Ui::DriversConfig::m_chkDriversTWAINRememberCompression},
    {u"TWAIN_FailOpenNotPresent", &Ui::DriversConfig::m_chkDriversTWAINFailOpenNotPresent},
    {u"TWAIN_Topmost", &Ui::DriversConfig::m_chkDriversTWAINTopmost},
    {u"DriversSettingsLock", &Ui::DriversConfig::m_chkDriversLock},
    {u"TWAIN_Seq_Unsupport", &Ui::DriversConfig::m_chkDriversTWAINUnsupportedErr},
};

} // namespace

void CKPScannerQTModuleBase::LoadDriverSettings()
{
    Ui::DriversConfig &ui = m_driversUi;

    platform::UniqueBstr supported;
    BSTR xml = nullptr;
    const HRESULT fetched
        = SendHALControl(ZBRHAL_CC_GET_SUPPORTED, nullptr, &xml, nullptr, nullptr);
    supported.reset(xml);
    MSXML6StoreSTL document;
    const bool available = SUCCEEDED(fetched) && supported && document.LoadXML(supported.get())
        && document.MoveToRoot();
    if (!available) {
        ui.m_chkDriversTWAINAutoXfer->setEnabled(false);
        ui.m_chkDriversTWAINAutoXfer->show();
    } else if (document.SelectNode(kMediaSensorPath) || IsCombinedDevice()) {
        ui.m_chkDriversTWAINAutoXfer->show();
    } else {
        ui.m_chkDriversTWAINAutoXfer->hide();
        ui.m_chkDriversTWAINAutoXfer->setEnabled(false);
    }
    if (!m_bVistaOrLater)
        ui.m_chkDriversWIA1->hide();

    m_nWIA1Loaded = GetHWPropsInt(kWia1Key, 0, kTwainSection) != 0 ? 1 : 0;
    ui.m_chkDriversWIA1->setChecked(m_nWIA1Loaded != 0);
    for (const BoxKey &boxKey : kBoxKeys)
        (ui.*boxKey.box)->setChecked(GetHWPropsInt(boxKey.key, 0, kTwainSection) != 0);
    const QString profile = QString::fromStdU16String(
        GetHWPropsString(kProfileKey, scanpanel::kLastUsedSettingsProfile, kTwainSection));

    const QString folder = scanpanel::presetFolder(QString::fromStdU16String(m_strModel));
    QDir().mkpath(folder);

    CCmbBox *presets = ui.m_cbxDriversProfile;
    presets->addItem(tr("Default settings"));
    presets->addItem(tr("Last used settings"));
    presets->setCurrentIndex(profile == QStringView(scanpanel::kDefaultSettingsProfile) ? 0 : 1);
    for (const QString &name : scanpanel::presetNames(folder)) {
        presets->addItem(name);
        if (name == profile)
            presets->setCurrentIndex(presets->count() - 1);
    }
}

int CKPScannerQTModuleBase::SaveDriverSettings()
{
    if (m_nPageIndex != 1)
        return 1;
    Ui::DriversConfig &ui = m_driversUi;
    const int wia1 = ui.m_chkDriversWIA1->isChecked() && m_bVistaOrLater ? 1 : 0;
    WriteHWPropsInt(kWia1Key, wia1);
    for (const BoxKey &boxKey : kBoxKeys)
        WriteHWPropsInt(boxKey.key, (ui.*boxKey.box)->isChecked() ? 1 : 0);

    const QString text = ui.m_cbxDriversProfile->currentText();
    std::u16string profile = text.toStdU16String();
    if (text == tr("Default settings"))
        profile = scanpanel::kDefaultSettingsProfile;
    else if (text == tr("Last used settings"))
        profile = scanpanel::kLastUsedSettingsProfile;
    WriteHWPropsString(kProfileKey, profile, kTwainSection);

    if (m_bVistaOrLater && wia1 != m_nWIA1Loaded)
        foundation::qtui::showMessageBox(this,
                                         {QMessageBox::Information, tr("Attention!"),
                                          tr("Power cycle the scanner and click OK."),
                                          QMessageBox::Ok, QMessageBox::NoButton});
    return 1;
}

bool CKPScannerQTModuleBase::ProfileHasStream(const QString &path)
{
    return scanpanel::ProfileHasStream(path);
}

void CKPScannerQTModuleBase::on_m_chkDriversWIA1_stateChanged(int state)
{
    const int ticked = state == Qt::Checked ? 1 : 0;
    if (ticked == m_nWIA1Loaded)
        return;
    const QMessageBox::StandardButton answer = foundation::qtui::showMessageBox(
        this,
        {QMessageBox::Information, tr("Attention!"),
         tr("This will change WIA driver behaviour. Do you want to continue?"),
         QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
    if (answer == QMessageBox::Yes)
        MarkChanged();
    else
        m_driversUi.m_chkDriversWIA1->setChecked(ticked == 0);
}
