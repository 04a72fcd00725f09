#include "scanpanel/base/CKPScannerQTModuleBase.h"

#include <QApplication>
#include <QPixmap>

CKPScannerQTModuleBase::CKPScannerQTModuleBase(QTPropSheetConnector *connector, QWidget *parent,
                                               void *userData, int pageIndex,
                                               PropSheetChangeCallback callback)
    : QWidget(parent)
{
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    m_pConnector = connector;
    m_pHostWidget = parent;
    m_nPageIndex = pageIndex;
    m_pfnChangeCallback = callback;
    m_pUserData = userData;
}

CKPScannerQTModuleBase::CKPScannerQTModuleBase(QWidget *parent) : QWidget(parent)
{
    m_settingsTimer.setSingleShot(true);
    connect(&m_settingsTimer, &QTimer::timeout, this,
            &CKPScannerQTModuleBase::OnSettingsChangedTimer);
}

CKPScannerQTModuleBase::~CKPScannerQTModuleBase() = default;

bool CKPScannerQTModuleBase::HasAppsSettings()
{
    return false;
}
std::u16string CKPScannerQTModuleBase::GetFileVersion(const std::u16string &)
{
    return {};
}
bool CKPScannerQTModuleBase::IsElevatedAdmin()
{
    return false;
}
bool CKPScannerQTModuleBase::IsAdminGroupMember()
{
    return false;
}
HRESULT CKPScannerQTModuleBase::SendHALControl(LONG, BSTR, BSTR *, VARIANT *, VARIANT *)
{
    return E_NOINTERFACE;
}
bool CKPScannerQTModuleBase::GetFirmwareUpdateAsking()
{
    return true;
}
void CKPScannerQTModuleBase::setNotAsking(int)
{
}
void CKPScannerQTModuleBase::UpdateAppsSettings()
{
}
void CKPScannerQTModuleBase::AlignSpinBoxes(QSpinBox *, QSpinBox *)
{
}
std::u16string CKPScannerQTModuleBase::FindDeviceKey()
{
    return {};
}
std::u16string CKPScannerQTModuleBase::GetDeviceKeyValue(const std::u16string &)
{
    return {};
}
bool CKPScannerQTModuleBase::IsCombinedDevice()
{
    return false;
}
int CKPScannerQTModuleBase::GetHWPropsInt(const std::u16string &, int defaultValue,
                                          const std::u16string &)
{
    return defaultValue;
}
std::u16string CKPScannerQTModuleBase::GetHWPropsString(const std::u16string &,
                                                        const std::u16string &defaultValue,
                                                        const std::u16string &)
{
    return defaultValue;
}
bool CKPScannerQTModuleBase::WriteHWPropsString(const std::u16string &, const std::u16string &,
                                                const std::u16string &)
{
    return false;
}
bool CKPScannerQTModuleBase::WriteHWPropsInt(const std::u16string &, int)
{
    return false;
}
HRESULT CKPScannerQTModuleBase::SetEnumCurrentValues(QString, QMap<QString, bool>, bool)
{
    return E_NOTIMPL;
}
void CKPScannerQTModuleBase::MarkChanged()
{
    m_bChanged = true;
    if (m_pfnChangeCallback)
        m_pfnChangeCallback(m_pUserData, 1);
}
void CKPScannerQTModuleBase::setGuid(QString &guid)
{
    m_strHALClsid = guid.toStdU16String();
}
int CKPScannerQTModuleBase::getModuleType()
{
    return 1;
}
QStringList CKPScannerQTModuleBase::getSupportedModels()
{
    return {m_strModelCode};
}
QString &CKPScannerQTModuleBase::getModelCode()
{
    return m_strModelCode;
}
QPixmap *CKPScannerQTModuleBase::getImage(unsigned)
{
    return new QPixmap;
}
bool CKPScannerQTModuleBase::isAvailable()
{
    return true;
}
void CKPScannerQTModuleBase::setHostWidget(QWidget *widget)
{
    m_pHostWidget = widget;
}
QString &CKPScannerQTModuleBase::getModelName()
{
    return m_strModelName;
}
QString &CKPScannerQTModuleBase::getStyleSheet()
{
    return m_strStyleSheet;
}
QString &CKPScannerQTModuleBase::getFontFile()
{
    return m_strFontFile;
}
QString CKPScannerQTModuleBase::translateString(QString text)
{
    return text;
}
void CKPScannerQTModuleBase::setModuleString(QString)
{
}
QWidget *CKPScannerQTModuleBase::getAdvancedUI(AdvancedUIID)
{
    return nullptr;
}
QWidget *CKPScannerQTModuleBase::getExtraUI()
{
    return nullptr;
}

void CKPScannerQTModuleBase::on_m_chkDriversDefaultWIAUI_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINAutoXfer_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINAutoClose_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINForceUILess_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINProfileOverrides_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINEndUserCompression_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINRememberCompression_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINFailOpenNotPresent_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINTopmost_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversTWAINUnsupportedErr_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_chkDriversLock_stateChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::on_m_cbxDriversProfile_currentIndexChanged(int)
{
    MarkChanged();
}
void CKPScannerQTModuleBase::OnSettingsChangedTimer()
{
}
