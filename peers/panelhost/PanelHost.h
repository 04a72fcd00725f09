/*
 * What the maker's scanning application does to show the scanner's settings page: it finds
 * the installed scanner's device key, creates the in-process HAL the key names and opens the
 * device with it, loads the key's settings plug-in from the program folder, and hands the
 * plug-in the device and the HAL object.
 *
 * Ownership: the host owns the plug-in object and deletes it first when it goes, before the
 * Qt application object (a plug-in widget alive when the application goes crashes at exit);
 * then it closes the device.
 * Thread rule: the GUI thread, with COM initialized on it.
 */
#pragma once

#include <QPluginLoader>
#include <QString>
#include <QWidget>
#include <string>

#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"

#include "peers/devicekeys/InstalledDevices.h"

class PanelHost
{
public:
    /* pluginFolder: where the plug-in named by the device key's CONFIG_UI lies. */
    explicit PanelHost(const QString &pluginFolder);
    ~PanelHost();
    PanelHost(const PanelHost &) = delete;
    PanelHost &operator=(const PanelHost &) = delete;

    /* Empty when the page is ready; otherwise what failed. */
    const QString &error() const { return error_; }
    QObject *module() const { return module_; }
    /* The page widget (the plug-in's configuration tab 0) and the window title it asks for. */
    QWidget *page() const { return page_; }
    QString title() const { return title_; }

private:
    bool openDevice(const devicekeys::InstalledDevice &device);
    bool loadPlugin(const QString &pluginFolder, const std::u16string &deviceKey);

    QString error_;
    std::u16string halClsid_;
    platform::ComPtr<IZBRHAL> hal_;
    QPluginLoader loader_;
    QObject *module_ = nullptr;
    QWidget *page_ = nullptr;
    QString title_;
};
