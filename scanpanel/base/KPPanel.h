/*
 * KPPanel: the plug-in page's container widget; it tells its listeners when it is shown,
 * hidden or resized.
 *
 * Thread rule: the GUI thread only.
 */
#pragma once

#include <QWidget>

#include "scanpanel/base/ScanpanelExport.h"

class SCANPANEL_EXPORT KPPanel : public QWidget
{
    Q_OBJECT

public:
    explicit KPPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

Q_SIGNALS:
    void shown();
    void hidden();
    void resized();
    void viewChanged(bool _bIsDisplayed);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
