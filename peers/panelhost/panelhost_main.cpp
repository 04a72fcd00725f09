/*
 * panelhost: the scanner's settings page in a window of its own, as the maker's scanning
 * application shows it, for the scanner installed in the world.
 *
 *     panelhost
 *
 * Exit status 0 when the window was closed, 1 when the page could not be shown.
 */
#include <QApplication>
#include <QMessageBox>
#include <QVBoxLayout>
#include <memory>

#include "platform/com/objbase.h"

#include "peers/panelhost/PanelHost.h"

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 1;
    /* The window (which takes the page) goes first, then the host with the plug-in object,
     * then the application. */
    {
        const PanelHost host(QCoreApplication::applicationDirPath());
        if (!host.error().isEmpty()) {
            QMessageBox::critical(nullptr, "panelhost", host.error());
        } else {
            QWidget window;
            window.setWindowTitle(host.title());
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(host.page());
            window.show();
            status = application.exec();
        }
    }
    CoUninitialize();
    return status;
}
