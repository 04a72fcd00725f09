/*
 * IOrvModuleCfgPanel: the configuration tabs a module adds to its host's settings window.
 *
 * Thread rule: the host's GUI thread only.
 */
#pragma once

#include <QString>
#include <QtPlugin>

#include "interfaces/panel/IOrvModuleBase.h"

class QWidget;

class IOrvModuleCfgPanel
{
public:
    virtual ~IOrvModuleCfgPanel() = default;
    virtual QWidget *getCfgPanelUI(unsigned index) = 0;
    virtual QString &getCfgPanelTabName(unsigned index) = 0;
};

#define IOrvModuleCfgPanel_iid ORV_MODULE_IID_PREFIX ".QtPoC.IOrvModuleCfgPanel/1.1"
Q_DECLARE_INTERFACE(IOrvModuleCfgPanel, IOrvModuleCfgPanel_iid)
