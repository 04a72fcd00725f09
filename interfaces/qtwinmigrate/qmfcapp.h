/*
 * The Qt application object of a plug-in whose host runs no Qt.
 *
 * Thread-bound: the host's thread that owns the plug-in's windows.
 */
#pragma once

#include "interfaces/qtwinmigrate/qtwinmigrate_global.h"

class QT57WM_API QMfcApp
{
public:
    QMfcApp() = delete;

    /* Creates a QApplication when the process has none and answers true when it did. The
     * instance handle is the host's choice and not looked at. */
    static bool pluginInstance(void *instance = nullptr);
    /* Deletes the application object that pluginInstance created, if it still exists. */
    static void unplugInstance();
};
