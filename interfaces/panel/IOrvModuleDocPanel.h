/*
 * IOrvModuleDocPanel: the document-settings tabs a module adds to its host's window.
 *
 * Thread rule: the host's GUI thread only.
 */
#pragma once

#include <QString>
#include <QtPlugin>

#include "interfaces/panel/IOrvModuleBase.h"

class QWidget;

class IOrvModuleDocPanel
{
public:
    virtual ~IOrvModuleDocPanel() = default;
    virtual QWidget *getDocPanelUI(unsigned index) = 0;
    virtual QString &getDocPanelTabName(unsigned index) = 0;
};

#define IOrvModuleDocPanel_iid ORV_MODULE_IID_PREFIX ".QtPoC.IOrvModuleDocPanel/1.1"
Q_DECLARE_INTERFACE(IOrvModuleDocPanel, IOrvModuleDocPanel_iid)
