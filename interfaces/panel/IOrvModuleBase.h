/*
 * IOrvModuleBase: what the maker's scanning application asks of every module it loads as a
 * Qt plug-in. The host hands the module its device (the HAL class identifier) and its HAL
 * object, and listens to the two operations that the module declares as Qt signals.
 *
 * Thread rule: the host's GUI thread only.
 */
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include "platform/com/oaidl.h"

class QObject;
class QWidget;

/* The host application's reverse-domain prefix, the same for the four interfaces. */
#define ORV_MODULE_IID_PREFIX "com.pelmora"

class IOrvModuleBase
{
public:
    virtual ~IOrvModuleBase() = default;
    virtual void setGuid(QString &guid) = 0;
    virtual void setModule_Instance(IDispatch *instance) = 0;
    virtual int getModuleType() = 0;
    virtual QStringList getSupportedModels() = 0;
    virtual QString &getModelCode() = 0;
    /* A new pixmap that the caller owns; never null. */
    virtual QPixmap *getImage(unsigned index) = 0;
    virtual bool isAvailable() = 0;
    virtual void notifyChanged() = 0;
    /* Qt signals of the module. */
    virtual void moduleSettingsHaveChanged(QObject *module) = 0;
    virtual void invokeGlobalHelpTopic(QString &strTopic, QString &strSubtopic) = 0;
    virtual void setHostWidget(QWidget *widget) = 0;
};

#define IOrvModuleBase_iid ORV_MODULE_IID_PREFIX ".QtPoC.IOrvModule/1.2"
Q_DECLARE_INTERFACE(IOrvModuleBase, IOrvModuleBase_iid)
