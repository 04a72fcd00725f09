/*
 * Implements the module base's two construction modes and its simple answers to the panel
 * interfaces. The property-sheet constructor stores the connector, host widget, page index, change
 * callback and the callback's user data. For page 1 it also builds the driver settings form, and
 * when the user is not an elevated administrator it disables that form's controls and gives them a
 * tooltip saying why. The plug-in constructor instead connects the single-shot settings timer to
 * OnSettingsChangedTimer. The driver-setting slots defined here all call MarkChanged, which sets
 * the changed flag and tells a property-sheet host through the callback.
 */
#include "scanpanel/base/CKPScannerQTModuleBase.h"

#include <QApplication>
#include <QPixmap>
#include <QSpinBox>
#include <cstdlib>

#include "platform/world/sysinfo.h"

#include "foundation/util/FileVersion.h"

namespace {

bool isVistaOrLater()
{
    OSVERSIONINFOW version {};
    version.dwOSVersionInfoSize = sizeof(version);
    // GetVersionExW fills the structure only when dwOSVersionInfoSize is set first; a major
    // version of 6 or more counts as Vista or later, so 10 passes and 5 does not.
    return GetVersionExW(&version) && version.dwMajorVersion > 5;
}

int digitCount(int value)
{
    // Counts the decimal digits of the magnitude through its string form, so 999 gives 3 and -1000
    // gives 4.
    return static_cast<int>(QString::number(std::abs(value)).size());
}

} // namespace

CKPScannerQTModuleBase::CKPScannerQTModuleBase(QTPropSheetConnector *connector, QWidget *parent,
                                               void *userData, int pageIndex,
                                               PropSheetChangeCallback callback)
    : QWidget(parent)
{
    // Turns off the combo popup slide animation for the whole application, not just this page.
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    m_pConnector = connector;
    m_pHostWidget = parent;
    m_nPageIndex = pageIndex;
    m_pfnChangeCallback = callback;
    m_pUserData = userData;
    m_bVistaOrLater = isVistaOrLater();
    // Only page 1 carries the driver settings form; other page indexes get no form here.
    if (pageIndex != 1)
        return;

    m_driversUi.setupUi(this);
    // Page 1 sits inside a Win32 property sheet, so this combo's popup is placed under its native
    // window instead of where Qt would put it.
    m_driversUi.m_cbxDriversProfile->m_bPopupUnderNativeWindow = true;
    // Each child is sized to its hint first, so the page's own adjustSize sees the final child
    // sizes.
    for (QWidget *child : findChildren<QWidget *>())
        child->adjustSize();
    adjustSize();
    if (!IsElevatedAdmin()) {
        // An administrator whose token is not elevated is told to open the properties from Control
        // Panel; any other user is told that administrative rights are needed.
        const QString tip = IsAdminGroupMember()
            ? QCoreApplication::translate("KPScannerQTModuleConfigPanel",
                                          "This option can only be changed when the scanner "
                                          "properties windows are opened from the Windows "
                                          "Control Panel.")
            : QCoreApplication::translate("KPScannerQTModuleConfigPanel",
                                          "You need administrative privileges to change this "
                                          "setting.");
        const Ui::DriversConfig &ui = m_driversUi;
        for (QWidget *control : std::initializer_list<QWidget *> {
                 ui.m_chkDriversDefaultWIAUI, ui.m_chkDriversWIA1, ui.m_chkDriversTWAINAutoXfer,
                 ui.m_chkDriversTWAINAutoClose, ui.m_chkDriversTWAINForceUILess,
                 ui.m_chkDriversTWAINProfileOverrides, ui.m_chkDriversTWAINFailOpenNotPresent,
                 ui.m_chkDriversTWAINEndUserCompression, ui.m_chkDriversTWAINRememberCompression,
                 ui.m_chkDriversTWAINUnsupportedErr, ui.m_chkDriversTWAINTopmost,
                 ui.m_chkDriversLock, ui.m_cbxDriversProfile}) {
            // Only the listed controls are disabled; every one of them gets the same tip.
            control->setEnabled(false);
            control->setToolTip(tip);
        }
    }
    // The fail-open check box is hidden on every page-1 build, whatever the user's rights.
    m_driversUi.m_chkDriversTWAINFailOpenNotPresent->hide();
}

CKPScannerQTModuleBase::CKPScannerQTModuleBase(QWidget *parent) : QWidget(parent)
{
    m_bVistaOrLater = isVistaOrLater();
    // Single-shot, so each start of the timer runs OnSettingsChangedTimer exactly once.
    m_settingsTimer.setSingleShot(true);
    connect(&m_settingsTimer, &QTimer::timeout, this,
            &CKPScannerQTModuleBase::OnSettingsChangedTimer);
}

CKPScannerQTModuleBase::~CKPScannerQTModuleBase() = default;

bool CKPScannerQTModuleBase::HasAppsSettings()
{
    return false;
}

std::u16string CKPScannerQTModuleBase::GetFileVersion(const std::u16string &path)
{
    return GetModuleFileVersion(path);
}

void CKPScannerQTModuleBase::UpdateAppsSettings()
{
}

void CKPScannerQTModuleBase::AlignSpinBoxes(QSpinBox *reference, QSpinBox *box)
{
    if (!reference || !box)
        return;
    // Two blanks per missing digit pad box so its numbers line up with reference's; maxima 10000
    // and 100 give 2*(5-3)=4 spaces. Zero, negative or more than 18 blanks leave the prefix
    // untouched.
    const int blanks = 2 * (digitCount(reference->maximum()) - digitCount(box->maximum()));
    if (blanks > 0 && blanks <= 18)
        box->setPrefix(QString(blanks, QLatin1Char(' ')));
}

void CKPScannerQTModuleBase::MarkChanged()
{
    m_bChanged = true;
    // The 1 tells the host the page changed; with no callback, as in plug-in mode, only the flag
    // is set.
    if (m_pfnChangeCallback)
        m_pfnChangeCallback(m_pUserData, 1);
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

QPixmap *CKPScannerQTModuleBase::getImage(unsigned index)
{
    // Each call allocates a new pixmap that the caller must delete. Indexes 1 and 2 share the app
    // icon, and any unlisted index, 0 included, gets the scanner picture.
    switch (index) {
    case 1:
    case 2:
        return new QPixmap(":/images/AppIcon2.png");
    case 3:
        return new QPixmap(":/images/QNConnector.png");
    case 4:
        return new QPixmap(":/images/QNLogo.png");
    case 5:
        return new QPixmap(":/images/CalibrateScanner.png");
    case 6:
        return new QPixmap(":/images/CleanScanner.png");
    default:
        return new QPixmap(":/images/Scanner.png");
    }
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
    // The text is returned untranslated.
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

/* Every driver setting but the WIA 1.0 choice marks the page changed as it is edited. */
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
