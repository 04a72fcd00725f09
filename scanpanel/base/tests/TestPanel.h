/*
 * A concrete panel of the base's own tests: the base with the module's two signals and no
 * page of its own, and access to what a module sets.
 */
#pragma once

#include <QObject>

#include "scanpanel/base/CKPScannerQTModuleBase.h"

class TestPanel : public CKPScannerQTModuleBase
{
    Q_OBJECT

public:
    using CKPScannerQTModuleBase::CKPScannerQTModuleBase;

    void setModule_Instance(IDispatch *) override { }
    void notifyChanged() override { }

    void setHAL(IZBRHAL *hal) { m_pHAL = hal; }
    void queueChange(const PendingChange &change) { m_lstPendingChanges.append(change); }
    void setModelFolder(const std::u16string &folder) { m_strModelFolder = folder; }
    void setFriendlyName(const std::u16string &name) { m_strFriendlyName = name; }
    const Ui::DriversConfig &driversForm() const { return m_driversUi; }
    const std::u16string &modelFolder() const { return m_strModelFolder; }
    const std::u16string &friendlyName() const { return m_strFriendlyName; }
    const std::u16string &model() const { return m_strModel; }
    const std::u16string &imageProcessing() const { return m_strImageProcessing; }
    const std::u16string &deviceKey() const { return m_strDeviceKey; }

Q_SIGNALS:
    void moduleSettingsHaveChanged(QObject *module) override;
    void invokeGlobalHelpTopic(QString &strTopic, QString &strSubtopic) override;
};
