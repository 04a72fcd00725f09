/*
 * CKPScannerQTModuleBase: the widget base of the settings module. It holds what every page
 * needs: the HAL object and the one wrapper through which device requests go, the device's
 * identity from its device key, the per-model HWProps.ini, the firmware updater's per-user
 * NotAsking flag, the administrator tests, the change notice to a property sheet, and for
 * property-sheet page 1 the driver settings form.
 *
 * Decisions:
 * - The per-user NotAsking flag lives in the registry (HKCU) under the key and value names
 *   of the firmware updater, read and written through the registry directly.
 * - The administrator tests ask the caller's token; who counts as an administrator is the
 *   platform's decision (SCANSTACK_ADMIN).
 * - While a HAL call waits, the pages keep painting and can be closed
 *   (foundation/qtui/QtCallPump.h).
 *
 * Ownership: one counted reference on the HAL object, released by the destructor. The
 * connector and the host widget are borrowed.
 * Thread rule: the GUI thread only.
 */
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/variant.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/panel/IOrvModuleBase.h"
#include "interfaces/panel/IOrvModuleScanner.h"

#include "foundation/logging/LogBlock.h"
#include "foundation/qtui/QtCallPump.h"

#include "scanpanel/base/ScanpanelExport.h"
#include "ui_DriversConfig.h"

class QSpinBox;
class QTPropSheetConnector;

/* The property-sheet host's notice that a page changed (changed is 1). */
using PropSheetChangeCallback = void (*)(void *userData, int changed);

class SCANPANEL_EXPORT CKPScannerQTModuleBase : public QWidget,
                                                public IOrvModuleBase,
                                                public IOrvModuleScanner
{
    Q_OBJECT
    Q_INTERFACES(IOrvModuleBase IOrvModuleScanner)

    DECLARE_LOG_BLOCK(u"Base Scanner Driver UI");

public:
    /* Property-sheet mode; page 1 builds the driver settings form. */
    CKPScannerQTModuleBase(QTPropSheetConnector *connector, QWidget *parent, void *userData,
                           int pageIndex, PropSheetChangeCallback callback);
    /* Plug-in mode: the settings timer runs OnSettingsChangedTimer. */
    explicit CKPScannerQTModuleBase(QWidget *parent = nullptr);
    ~CKPScannerQTModuleBase() override;

    virtual bool HasAppsSettings();
    virtual std::u16string GetFileVersion(const std::u16string &path);
    virtual bool IsElevatedAdmin();
    virtual bool IsAdminGroupMember();
    virtual HRESULT SendHALControl(LONG lControlCode, BSTR strXMLIn, BSTR *pstrXMLOut,
                                   VARIANT *pvBufIn, VARIANT *pvBufOut);
    virtual bool GetFirmwareUpdateAsking();
    virtual void setNotAsking(int value);
    virtual void UpdateAppsSettings();
    virtual void AlignSpinBoxes(QSpinBox *reference, QSpinBox *box);

    std::u16string FindDeviceKey();
    std::u16string GetDeviceKeyValue(const std::u16string &name);
    bool IsCombinedDevice();

    int GetHWPropsInt(const std::u16string &key, int defaultValue, const std::u16string &section);
    std::u16string GetHWPropsString(const std::u16string &key, const std::u16string &defaultValue,
                                    const std::u16string &section);
    bool WriteHWPropsString(const std::u16string &key, const std::u16string &value,
                            const std::u16string &section);
    bool WriteHWPropsInt(const std::u16string &key, int value);

    HRESULT SetEnumCurrentValues(QString xpath, QMap<QString, bool> values, bool notify);

    /* The driver settings page (page 1). */
    void LoadDriverSettings();
    int SaveDriverSettings();
    bool ProfileHasStream(const QString &path);

    /* The change mark: the page changed; a property-sheet host is told. */
    void MarkChanged();

    /* What the property-sheet pages ask of a page module. */
    int GetPageIndex() const { return m_nPageIndex; }
    bool IsChanged() const { return m_bChanged; }
    bool HasDriversForm() const { return m_driversUi.verticalLayout != nullptr; }
    QWidget *GetHostWidget() const { return m_pHostWidget; }
    const QString &GetSheetTitle() const { return m_strSheetTitle; }

    /* IOrvModuleBase */
    void setGuid(QString &guid) override;
    int getModuleType() override;
    QStringList getSupportedModels() override;
    QString &getModelCode() override;
    QPixmap *getImage(unsigned index) override;
    bool isAvailable() override;
    void setHostWidget(QWidget *widget) override;

    /* IOrvModuleScanner */
    QString &getModelName() override;
    QString &getStyleSheet() override;
    QString &getFontFile() override;
    QString translateString(QString text) override;
    void setModuleString(QString text) override;
    QWidget *getAdvancedUI(AdvancedUIID id) override;
    QWidget *getExtraUI() override;

    /* A settings change to send: the nodes of the XPath get the attribute's value, or with
     * no attribute name their text. */
    struct PendingChange {
        QString xpath;
        QString attribute;
        QString value;
    };

public Q_SLOTS:
    void on_m_chkDriversDefaultWIAUI_stateChanged(int state);
    void on_m_chkDriversWIA1_stateChanged(int state);
    void on_m_chkDriversTWAINAutoXfer_stateChanged(int state);
    void on_m_chkDriversTWAINAutoClose_stateChanged(int state);
    void on_m_chkDriversTWAINForceUILess_stateChanged(int state);
    void on_m_chkDriversTWAINProfileOverrides_stateChanged(int state);
    void on_m_chkDriversTWAINEndUserCompression_stateChanged(int state);
    void on_m_chkDriversTWAINRememberCompression_stateChanged(int state);
    void on_m_chkDriversTWAINFailOpenNotPresent_stateChanged(int state);
    void on_m_chkDriversTWAINTopmost_stateChanged(int state);
    void on_m_chkDriversTWAINUnsupportedErr_stateChanged(int state);
    void on_m_chkDriversLock_stateChanged(int state);
    void on_m_cbxDriversProfile_currentIndexChanged(int nIndex);
    void OnSettingsChangedTimer();

protected:
    QString m_strModelCode;
    QString m_strModelName;
    QString m_strTabName;
    QString m_strStyleSheet;
    QString m_strFontFile;
    QString m_strSheetTitle;
    std::u16string m_strHALClsid;
    platform::ComPtr<IZBRHAL> m_pHAL;
    QTPropSheetConnector *m_pConnector = nullptr;
    QWidget *m_pHostWidget = nullptr;
    void *m_pUserData = nullptr;
    QList<PendingChange> m_lstPendingChanges;
    PropSheetChangeCallback m_pfnChangeCallback = nullptr;
    std::u16string m_strFriendlyName;
    std::u16string m_strModel;
    std::u16string m_strDeviceKey;
    int m_nWIA1Loaded = 0;
    std::u16string m_strModelFolder;
    std::u16string m_strImageProcessing;
    int m_nPageIndex = -1;
    bool m_bChanged = false;
    bool m_bVistaOrLater = false;
    Ui::DriversConfig m_driversUi {};
    QTimer m_settingsTimer;
    foundation::qtui::QtCallPump m_callPump;
};
