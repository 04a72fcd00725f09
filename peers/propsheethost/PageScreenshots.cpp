/*
 * Page pictures through the application's top-level widgets.
 */
#include "peers/propsheethost/PageScreenshots.h"

#include <QApplication>
#include <QPixmap>

#include "interfaces/qtwinmigrate/qwinwidget.h"

namespace propsheethost {

bool savePageScreenshot(HWND page, const std::string &file)
{
    // Without an application object there are no widgets to search.
    if (!QCoreApplication::instance())
        return false;
    // The page window is not a widget itself. The match is the first wrapper whose native mirror
    // is a child of the page.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *wrapper = qobject_cast<QWinWidget *>(widget);
        if (wrapper && GetParent(wrapper->nativeWindowId()) == page)
            return wrapper->grab().save(QString::fromStdString(file), "PNG");
    }
    return false;
}

} // namespace propsheethost
