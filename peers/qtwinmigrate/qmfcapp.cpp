/*
 * QMfcApp: one application object made for the host, with an argument vector that lives as
 * long as the process, as QApplication keeps references to it.
 */
#include "interfaces/qtwinmigrate/qmfcapp.h"

#include <QApplication>
#include <QPointer>

namespace {

int applicationArgc = 1;
char applicationName[] = "qt57wm";
char *applicationArgv[] = {applicationName, nullptr};

QPointer<QCoreApplication> &createdApplication()
{
    static QPointer<QCoreApplication> created;
    return created;
}

} // namespace

bool QMfcApp::pluginInstance(void *)
{
    if (QCoreApplication::instance())
        return false;
    createdApplication() = new QApplication(applicationArgc, applicationArgv);
    return true;
}

void QMfcApp::unplugInstance()
{
    delete createdApplication().data();
}
