/*
 * Makes a new 130×130 pixmap for each call, filled dark green for index 5, dark blue for 6 and
 * grey otherwise, and hands the heap object to the caller.
 */
#include "scancal/tests/support/TestPanel.h"

#include <QPixmap>

QPixmap *TestPanel::getImage(unsigned index)
{
    auto *image = new QPixmap(130, 130);
    image->fill(index == 5 ? Qt::darkGreen : index == 6 ? Qt::darkBlue : Qt::gray);
    return image;
}
