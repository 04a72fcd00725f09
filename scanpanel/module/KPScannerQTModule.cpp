#include "scanpanel/module/KPScannerQTModule.h"

#include <QPixmap>

#include "scanpanel/base/KPPanel.h"

KPScannerQTModule::KPScannerQTModule() : CKPScannerQTModuleBase(nullptr)
{
    startLoggingAndCatalogues();
    m_pPanel = new KPPanel(this);
    m_ui.setupUi(m_pPanel);
    QMetaObject::connectSlotsByName(this);
    InitVars();
    setLampToolTips();
    hideHiddenSet();
}

KPScannerQTModule::KPScannerQTModule(QTPropSheetConnector *connector, QWidget *parent,
                                     void *userData, int pageIndex,
                                     PropSheetChangeCallback callback)
    : CKPScannerQTModuleBase(connector, parent, userData, pageIndex, callback)
{
    startLoggingAndCatalogues();
    if (pageIndex == 0) {
        m_ui.setupUi(this);
        hideHiddenSet();
        setLampToolTips();
    }
    InitVars();
}

KPScannerQTModule::~KPScannerQTModule() = default;

void KPScannerQTModule::startLoggingAndCatalogues()
{
    SetLogObject2(GetLogInterfacePtr());
}

void KPScannerQTModule::hideHiddenSet()
{
}

void KPScannerQTModule::setLampToolTips()
{
}

void KPScannerQTModule::InitVars()
{
}

void KPScannerQTModule::InitControls()
{
}

void KPScannerQTModule::ApplyChanges()
{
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

void KPScannerQTModule::setModule_Instance(IDispatch *)
{
}

QPixmap *KPScannerQTModule::getImage(unsigned index)
{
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
    return text;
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
    return index == 0 ? m_ui.layoutWidget : nullptr;
}

QString &KPScannerQTModule::getCfgPanelTabName(unsigned)
{
    return m_strTabName;
}

void KPScannerQTModule::slotOnLinkActivated(QString)
{
}

void KPScannerQTModule::on_m_cbxAutoLunchFunc_currentIndexChanged(int)
{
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
