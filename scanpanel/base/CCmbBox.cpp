#include "scanpanel/base/CCmbBox.h"

#include <QFrame>

CCmbBox::CCmbBox(QWidget *parent) : QComboBox(parent)
{
}

void CCmbBox::showPopup()
{
    QComboBox::showPopup();
    if (!m_bPopupUnderNativeWindow)
        return;
    /* The popup frame is a top-level window: move it to the left and bottom edge of the
     * box's rectangle on the screen, keeping its size. */
    if (QFrame *popup = findChild<QFrame *>())
        popup->move(mapToGlobal(QPoint(0, height())));
}
