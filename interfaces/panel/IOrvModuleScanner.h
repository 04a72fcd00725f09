/*
 * IOrvModuleScanner: a scanner module's looks and texts for its host (and for the
 * calibration tool, which loads the module for them alone).
 *
 * Thread rule: the host's GUI thread only.
 */
#pragma once

#include <QString>
#include <QtPlugin>

#include "interfaces/panel/IOrvModuleBase.h"

class QWidget;

/* Which extra interface the host asks for; the values are the host's own. */
enum AdvancedUIID : int {};

class IOrvModuleScanner
{
public:
    virtual ~IOrvModuleScanner() = default;
    virtual QString &getModelName() = 0;
    virtual QString &getStyleSheet() = 0;
    virtual QString &getFontFile() = 0;
    virtual QString translateString(QString text) = 0;
    virtual void setModuleString(QString text) = 0;
    virtual QWidget *getAdvancedUI(AdvancedUIID id) = 0;
    virtual QWidget *getExtraUI() = 0;
};

#define IOrvModuleScanner_iid ORV_MODULE_IID_PREFIX ".QtPoC.IOrvModuleScanner/1.3"
Q_DECLARE_INTERFACE(IOrvModuleScanner, IOrvModuleScanner_iid)
