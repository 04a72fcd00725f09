/*
 * QWinWidget over the window model.
 */
#include "interfaces/qtwinmigrate/qwinwidget.h"

#include "platform/window/windowapi.h"

// The Qt widget has no Qt parent. The mirror is a hidden child of the native parent, created at
// zero size until the first geometry change or show.
QWinWidget::QWinWidget(HWND hParentWnd, QObject *parent, Qt::WindowFlags f)
    : QWidget(nullptr, f), parent_(hParentWnd),
      mirror_(CreateWindowExW(0, u"QWinWidget", nullptr, WS_CHILD, 0, 0, 0, 0, hParentWnd, nullptr,
                              nullptr, nullptr))
{
    // With a parent object, the widget deletes itself when that object is destroyed, and its
    // destructor then ends the mirror.
    if (parent)
        connect(parent, &QObject::destroyed, this, [this] { delete this; });
}

QWinWidget::~QWinWidget()
{
    /* The parent's destruction may have ended the mirror already. */
    if (IsWindow(mirror_))
        DestroyWindow(mirror_);
}

void QWinWidget::mirrorGeometry()
{
    const QRect now = geometry();
    // The cached rectangle skips SetWindowPos when the geometry is unchanged since the last
    // mirroring.
    if (now == mirrored_)
        return;
    mirrored_ = now;
    SetWindowPos(mirror_, nullptr, now.x(), now.y(), now.width(), now.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void QWinWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    mirrorGeometry();
}

void QWinWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    mirrorGeometry();
}

void QWinWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    mirrorGeometry();
    // Geometry is mirrored first, so the mirror appears already at the widget's place.
    SetWindowPos(mirror_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void QWinWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    SetWindowPos(mirror_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
}
