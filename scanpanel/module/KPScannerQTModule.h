/*
 * KPScannerQTModule: the scanner's "Device settings" page and the Qt plug-in object of
 * scanpanel.dll. The maker's scanning application loads it as a plug-in and asks it for its
 * host interfaces; the calibration tool loads it for its pictures and texts; the property
 * sheet creates one per page with the property-sheet constructor. The plug-in's entry points
 * and metadata are PluginEntryPoints.cpp's.
 *
 * The module never opens or closes the device: the host's HAL object is already open, and
 * device actions take the lock themselves where they need it.
 *
 * Ownership: the plug-in object is the host's to delete, before its QApplication goes. In
 * plug-in mode the host also takes the page widget (getCfgPanelUI) and may delete it while
 * the module lives: the form's pointers are then cleared, and the host's calls after it find
 * no page to fill.
 * Thread rule: the GUI thread only.
 */
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "interfaces/panel/IOrvModuleCfgPanel.h"
#include "interfaces/panel/IOrvModuleDocPanel.h"

#include "scanpanel/base/CKPScannerQTModuleBase.h"
#include "scanpanel/base/ScanpanelExport.h"
#include "ui_KPScannerQTModuleConfigPanel.h"

class KPPanel;
class MSXML6StoreSTL;

class SCANPANEL_EXPORT KPScannerQTModule : public CKPScannerQTModuleBase,
                                           public IOrvModuleDocPanel,
                                           public IOrvModuleCfgPanel
{
    Q_OBJECT
    Q_INTERFACES(IOrvModuleDocPanel IOrvModuleCfgPanel)

    DECLARE_LOG_BLOCK(u"Scanner Driver UI");

public:
    /* Plug-in mode. */
    KPScannerQTModule();
    /* Property-sheet mode; page 0 builds the device settings form. */
    KPScannerQTModule(QTPropSheetConnector *connector, QWidget *parent, void *userData,
                      int pageIndex, PropSheetChangeCallback callback);
    ~KPScannerQTModule() override;

    bool GetScannerInfo();
    void InitControls();
    void InitVars();
    void Lamp(bool on);
    void ResetButton(std::u16string name);
    void DoMaintenance(bool clean);
    /* The sheet's Apply for this page. */
    void ApplyChanges();
    void UpdateAppsSettings() override;
    void UpdateDocSettings();

    /* IOrvModuleBase */
    void setGuid(QString &guid) override;
    void setModule_Instance(IDispatch *instance) override;
    QPixmap *getImage(unsigned index) override;
    void notifyChanged() override;
    void notifyChanged() const;

    /* IOrvModuleScanner */
    QString translateString(QString text) override;

    /* IOrvModuleDocPanel */
    QWidget *getDocPanelUI(unsigned index) override;
    QString &getDocPanelTabName(unsigned index) override;

    /* IOrvModuleCfgPanel */
    QWidget *getCfgPanelUI(unsigned index) override;
    QString &getCfgPanelTabName(unsigned index) override;

Q_SIGNALS:
    void moduleSettingsHaveChanged(QObject *module) override;
    void invokeGlobalHelpTopic(QString &strTopic, QString &strSubtopic) override;

public Q_SLOTS:
    void on_m_btnScnrCfgPadCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgRollerCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgScanHistorySimplexReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgCleanedCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgScanHistoryDuplexReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgMultifeedCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgJamCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgScanHistoryFlatbedReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgTimeoutSet_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgTimeoutReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgWake_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgSleep_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgResetDevice_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgOffTimeoutSet_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgOffTimeoutReset_clicked(bool _bChecked = false);
    void on_m_chkScnrDocPaperweight_toggled(bool value);
    void slotOnLinkActivated(QString link);
    void on_m_cbxAutoLunchFunc_currentIndexChanged(int nIndex);
    void on_m_btnUpdateFirmware_clicked(bool _bChecked = false);
    void on_m_chkFW_stateChanged(int state);
    void on_m_pushButtonCalibrate_clicked(bool _bChecked = false);

private:
    /* The steps both constructors share after the base: logging and catalogues. */
    void startLoggingAndCatalogues();
    void hideHiddenSet();
    void setLampToolTips();
    /* Clears the form's pointers once its top widget is gone with the host's page. */
    void forgetFormWithItsPage();

    /* The page's critical error box. */
    void showErrorBox(const QString &text);
    /* Runs the action under the device lock, telling the user when the lock is refused or
     * cannot be given back; true when the action ran and the lock was given back. */
    bool runLocked(const std::function<void()> &action);
    /* A counter slot: the reset, then the settings-change signal. */
    void resetCounter(const std::u16string &name);
    void gateInformationPage(const QString &firmwareVersion, const QString &defaultFirmware);

    /* The two power time-outs (the sleep one, or the power-off one). */
    void fillTimeouts(MSXML6StoreSTL &supported, MSXML6StoreSTL &info);
    void fillSleepTimeout(MSXML6StoreSTL &supported, MSXML6StoreSTL &info);
    void fillPowerOffTimeout(MSXML6StoreSTL &supported, MSXML6StoreSTL &info);
    void setTimeout(bool powerOff);
    void resetTimeout(bool powerOff);
    HRESULT sendTimeout(bool powerOff);

    Ui::KPScannerQTModuleConfigPanel m_ui {};
    KPPanel *m_pPanel = nullptr;
    QMetaObject::Connection m_pageGone;
    bool m_bMaintenanceRunning = false;
};
