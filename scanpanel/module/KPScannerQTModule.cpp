/*
 * Builds the scanner's settings-page object in one of two ways and answers the host's requests for
 * its panels, images, tab name and texts. Both constructors start logging and install the panel
 * catalogues before any form text is set. They then set up the generated form, hide the controls
 * not offered, and fill the fixed model strings and fonts through InitVars. When the form's page
 * widget is destroyed, the form is reset to empty pointers, so GetScannerInfo and getCfgPanelUI
 * stop using it; the destructor drops that connection and removes the catalogues.
 */
#include "scanpanel/module/KPScannerQTModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPixmap>

#include "foundation/qtui/MessageBox.h"
#include "foundation/trace/FuncTrace.h"

#include "scanpanel/base/KPPanel.h"
#include "scanpanel/i18n/PanelCatalogues.h"

namespace {

QString moduleStyleSheet()
{
    const QString run(30, QLatin1Char(' '));
    return "{" + run + "background-color:" + run
        + "qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #E67600,stop:1 #E67600);" + run
        + "background-repeat: no-repeat;" + run + "background-position: top left;"
        + QString(28, QLatin1Char(' ')) + "}";
}

} // namespace

KPScannerQTModule::KPScannerQTModule() : CKPScannerQTModuleBase(nullptr)
{
    startLoggingAndCatalogues();
    // Without a parent page, the form is set up on a panel owned by this object, and the panel's
    // destruction is watched.
    m_pPanel = new KPPanel(this);
    m_ui.setupUi(m_pPanel);
    // Must follow setupUi, because it connects to the form's layoutWidget.
    forgetFormWithItsPage();
    // Connects the on_<object>_<signal> slots to the form's widgets, which exist only after
    // setupUi.
    QMetaObject::connectSlotsByName(this);
    InitVars();
    setLampToolTips();
    hideHiddenSet();
    m_pHostWidget = nullptr;
    m_nPageIndex = -1;
    m_pfnChangeCallback = nullptr;
    m_pUserData = nullptr;
    m_bChanged = false;
    m_pConnector = nullptr;
}

KPScannerQTModule::KPScannerQTModule(QTPropSheetConnector *connector, QWidget *parent,
                                     void *userData, int pageIndex,
                                     PropSheetChangeCallback callback)
    : CKPScannerQTModuleBase(connector, parent, userData, pageIndex, callback)
{
    startLoggingAndCatalogues();
    // Only page 0 builds the form here, hides its controls and sizes it; other indexes create no
    // form widgets.
    if (pageIndex == 0) {
        m_ui.setupUi(this);
        hideHiddenSet();
        setLampToolTips();
        // Sizes each child to its contents before the page itself.
        for (QWidget *child : findChildren<QWidget *>())
            child->adjustSize();
        adjustSize();
    }
    InitVars();
}

/* The next page or plug-in object installs the catalogues again. */
KPScannerQTModule::~KPScannerQTModule()
{
    // Disconnecting first keeps the form-reset lambda from running on this object while it is
    // being destroyed.
    QObject::disconnect(m_pageGone);
    scanpanel::PanelCatalogues::instance().remove();
}

void KPScannerQTModule::forgetFormWithItsPage()
{
    // Once the page widget is gone, m_ui is replaced by an empty form, so no member points at
    // destroyed widgets.
    m_pageGone = connect(m_ui.layoutWidget, &QObject::destroyed, this,
                         [this] { m_ui = Ui::KPScannerQTModuleConfigPanel {}; });
}

void KPScannerQTModule::startLoggingAndCatalogues()
{
    SetLogObject2(GetLogInterfacePtr());
    // Runs before setupUi and before any tr() in the constructors, so the form's texts are looked
    // up with the catalogues in place.
    scanpanel::PanelCatalogues::instance().prepare();
}

void KPScannerQTModule::hideHiddenSet()
{
    // These fourteen controls are hidden; the code that fills or gates them still runs on them.
    for (QWidget *widget : std::initializer_list<QWidget *> {
             m_ui.m_btnScnrCfgScanHistoryFlatbedReset, m_ui.m_btnScnrCfgScanHistorySimplexReset,
             m_ui.m_btnScnrCfgScanHistoryDuplexReset, m_ui.m_btnScnrCfgMultifeedCtReset,
             m_ui.m_btnScnrCfgJamCtReset, m_ui.m_btnUpdateFirmware, m_ui.m_chkFW,
             m_ui.m_btnScnrCfgSleep, m_ui.m_btnScnrCfgWake, m_ui.m_btnScnrCfgResetDevice,
             m_ui.m_lblScnrCfgAboutDofsHdr, m_ui.m_lblScnrCfgAboutDofsVal,
             m_ui.m_lblScnrCfgMultifeedCtHdr, m_ui.m_lblScnrCfgMultifeedCtVal})
        widget->hide();
}

void KPScannerQTModule::setLampToolTips()
{
    m_ui.m_btnScnrCfgSleep->setToolTip(tr("Set scanner to low power now"));
    m_ui.m_btnScnrCfgWake->setToolTip(tr("Wake scanner from low power now"));
}

void KPScannerQTModule::InitVars()
{
    FUNC_TRACE(u"KPScannerQTModule::InitVars");
    // The model code also names the page image: getImage(0) loads :/images/PQMT.png.
    m_strModelCode = "PQMT";
    // The tab name is the model code with '&' in front, &PQMT.
    m_strTabName = "&" + m_strModelCode;
    m_strModelName = QString::fromUtf8("Damsur® Orbit Scanner");
    m_strStyleSheet = moduleStyleSheet();
    m_strHALClsid.clear();

    const QDir fonts(":/fonts", "*", QDir::Unsorted, QDir::Files);
    // Every font file in the resources is registered. A failure is reported for that file, and the
    // remaining files still load.
    for (const QString &name : fonts.entryList()) {
        if (QFontDatabase::addApplicationFont(fonts.filePath(name)) != -1)
            continue;
        foundation::qtui::MessageBoxRequest request;
        request.icon = QMessageBox::Warning;
        request.title = tr("Error In Driver UI Module");
        request.text = tr("Unable to load font \"") + name + tr("\" from the resources.");
        request.buttons = QMessageBox::Ok;
        foundation::qtui::showMessageBox(this, request);
    }
    m_strFontFile = "DamsurSans-Bold.ttf";
}

void KPScannerQTModule::InitControls()
{
    if (HasAppsSettings())
        UpdateAppsSettings();
    if (HasDriversForm())
        LoadDriverSettings();
}

void KPScannerQTModule::ApplyChanges()
{
    if (!m_bChanged)
        return;
    // Page 1 saves the driver settings. Page 0 stores the firmware-asking choice: 0 when the box
    // is checked, 2 when not.
    if (m_nPageIndex == 1)
        SaveDriverSettings();
    else if (m_nPageIndex == 0)
        setNotAsking(m_ui.m_chkFW->isChecked() ? 0 : 2);
}

void KPScannerQTModule::UpdateAppsSettings()
{
}

void KPScannerQTModule::UpdateDocSettings()
{
}

void KPScannerQTModule::setGuid(QString &guid)
{
    CKPScannerQTModuleBase::setGuid(guid);
}

void KPScannerQTModule::setModule_Instance(IDispatch *instance)
{
    // Comparing against the current HAL as IDispatch skips the query when the same object is set
    // again.
    if (instance != static_cast<IDispatch *>(static_cast<IZBRHAL *>(m_pHAL))) {
        platform::ComPtr<IZBRHAL> hal;
        if (instance)
            instance->QueryInterface(IID_IZBRHAL, reinterpret_cast<void **>(&hal));
        // A null instance or a failed query leaves m_pHAL empty, which makes the device actions
        // show the no-connection box.
        m_pHAL = std::move(hal);
    }
    // Information is re-read only when the form exists.
    if (getCfgPanelUI(0))
        GetScannerInfo();
}

QPixmap *KPScannerQTModule::getImage(unsigned index)
{
    if (index == 0)
        return new QPixmap(":/images/" + m_strModelCode + ".png");
    if (index == 5)
        return new QPixmap(":/images/CalibratePQMT.png");
    return CKPScannerQTModuleBase::getImage(index);
}

void KPScannerQTModule::notifyChanged()
{
    GetScannerInfo();
}

void KPScannerQTModule::notifyChanged() const
{
}

QString KPScannerQTModule::translateString(QString text)
{
    // Looks the text up as Latin-1 in the KPScannerQTModule context, the context the catalogue
    // probe reads the page's own text from.
    return QCoreApplication::translate("KPScannerQTModule", text.toLatin1().constData());
}

QWidget *KPScannerQTModule::getDocPanelUI(unsigned)
{
    return nullptr;
}

QString &KPScannerQTModule::getDocPanelTabName(unsigned)
{
    return m_strTabName;
}

QWidget *KPScannerQTModule::getCfgPanelUI(unsigned index)
{
    // Only index 0 has a panel, the form's layoutWidget, which is null once the form has been
    // reset.
    return index == 0 ? m_ui.layoutWidget : nullptr;
}

QString &KPScannerQTModule::getCfgPanelTabName(unsigned)
{
    return m_strTabName;
}

void KPScannerQTModule::slotOnLinkActivated(QString link)
{
    FUNC_TRACE(u"slotOnLinkActivated");
    const std::u16string text = link.toStdU16String();
    FUNC_TRACE_PRINT(u"link = %s", text.c_str());
    // Only the scanner help link is handled, by emitting its help topic and subtopic to the host;
    // any other link is logged as a warning.
    if (link == "panel_doc_scnr_help") {
        QString topic = "docset_scanner_panel";
        QString subtopic = "Scanner_Help_CSH.htm";
        Q_EMIT invokeGlobalHelpTopic(topic, subtopic);
        return;
    }
    LOG_WARN(u"There is no handler implemented for the link \"%s\".", text.c_str());
}

void KPScannerQTModule::on_m_cbxAutoLunchFunc_currentIndexChanged(int)
{
    // Changes are only marked here; ApplyChanges writes them later.
    MarkChanged();
}

void KPScannerQTModule::on_m_chkFW_stateChanged(int)
{
    MarkChanged();
}

void KPScannerQTModule::on_m_pushButtonCalibrate_clicked(bool)
{
    DoMaintenance(false);
}
