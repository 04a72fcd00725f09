/*
 * A Qt widget inside a native window: a top-level QWidget mirrored by a child window of the
 * native parent, whose rectangle follows the widget's geometry (position inside the parent's
 * client area, and size) and whose visibility follows the widget's.
 * A parent object, when given, deletes the widget when it goes.
 *
 * The mirror follows the widget only: a SetWindowPos on the mirror changes the native window
 * until the widget itself next moves or resizes, since no window procedure tells the widget.
 *
 * Thread-bound: the thread of the Qt application object.
 */
#pragma once

#include <QRect>
#include <QWidget>

#include "platform/base/wintypes.h"

#include "interfaces/qtwinmigrate/qtwinmigrate_global.h"

class QT57WM_API QWinWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QWinWidget(HWND hParentWnd, QObject *parent = nullptr, Qt::WindowFlags f = {});
    ~QWinWidget() override;

    /* The native window that mirrors this widget. */
    HWND nativeWindowId() const { return mirror_; }

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void mirrorGeometry();

    HWND parent_;
    HWND mirror_;
    QRect mirrored_;
};
