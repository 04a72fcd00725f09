/*
 * A plain widget that reports visibility and size changes as signals: shown or hidden, each paired
 * with viewChanged, and resized, each emitted after the base handling.
 */
#include "scanpanel/base/KPPanel.h"

KPPanel::KPPanel(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
}

void KPPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Q_EMIT shown();
    Q_EMIT viewChanged(true);
}

void KPPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT hidden();
    Q_EMIT viewChanged(false);
}

void KPPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Q_EMIT resized();
}
