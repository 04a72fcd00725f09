/*
 * The test plug-in: a settings panel with what the calibration tool asks of one. Its pictures
 * are plain squares (index 5 green, 6 blue, others grey) and its translation marks the text
 * it was given ("[panel] " in front), so tests can tell both came from the plug-in.
 */
#pragma once

#include <QObject>

#include "interfaces/panel/IOrvModuleBase.h"
#include "interfaces/panel/IOrvModuleScanner.h"

class TestPanel : public QObject, public IOrvModuleBase, public IOrvModuleScanner
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Damsur Orbit Scanner_Qt5Interface")
    Q_INTERFACES(IOrvModuleBase IOrvModuleScanner)

public:
    void setGuid(QString &) override { }
    void setModule_Instance(IDispatch *) override { }
    int getModuleType() override { return 0; }
    QStringList getSupportedModels() override { return {}; }
    QString &getModelCode() override { return text_; }
    QPixmap *getImage(unsigned index) override;
    bool isAvailable() override { return true; }
    void notifyChanged() override { }
    void setHostWidget(QWidget *) override { }

    QString &getModelName() override { return text_; }
    QString &getStyleSheet() override { return text_; }
    QString &getFontFile() override { return text_; }
    QString translateString(QString text) override { return QStringLiteral("[panel] ") + text; }
    void setModuleString(QString) override { }
    QWidget *getAdvancedUI(AdvancedUIID) override { return nullptr; }
    QWidget *getExtraUI() override { return nullptr; }

signals:
    void moduleSettingsHaveChanged(QObject *module) override;
    void invokeGlobalHelpTopic(QString &strTopic, QString &strSubtopic) override;

private:
    QString text_;
};
