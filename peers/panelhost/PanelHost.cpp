/*
 * Builds the installed scanner's settings page in steps that must run in order. The constructor
 * finds a device key that names both classes, and openDevice creates the in-process HAL and sends
 * it the open control call with the document made from the HAL class. Only when that succeeds does
 * loadPlugin load the plug-in named by the key's CONFIG_UI and hand it the HAL class string and
 * the HAL object. Every failure sets error_ and stops there. The destructor deletes the plug-in
 * object before sending the close call, and sends that call only while hal_ is still set.
 */
#include "peers/panelhost/PanelHost.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/oleaut/guid.h"
#include "platform/registry/winreg.h"

#include "interfaces/hal/ZBRHALCodes.h"
#include "interfaces/hal/ZBRHALControlCall.h"
#include "interfaces/hal/ZBRHALOpenDocument.h"
#include "interfaces/panel/IOrvModuleBase.h"
#include "interfaces/panel/IOrvModuleCfgPanel.h"
#include "interfaces/panel/IOrvModuleScanner.h"

namespace {

std::optional<std::u16string> readText(const std::u16string &key, const WCHAR *name)
{
    WCHAR buffer[1024] {};
    // The size holds back one WCHAR, so with the zero-filled buffer the text stays terminated even
    // when the value fills the buffer.
    DWORD size = sizeof(buffer) - sizeof(WCHAR);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return std::u16string(buffer);
}

} // namespace

PanelHost::PanelHost(const QString &pluginFolder)
{
    const auto device = devicekeys::findInstalledDevice(u"", devicekeys::Needs::BothClasses);
    if (!device) {
        error_ = "No installed scanner: no device key names an in-process HAL.";
        return;
    }
    if (openDevice(*device))
        loadPlugin(pluginFolder, device->keyPath());
}

PanelHost::~PanelHost()
{
    delete module_;
    if (hal_)
        ZBRHALControlCall(hal_, ZBRHAL_CC_CLOSE, nullptr);
}

bool PanelHost::openDevice(const devicekeys::InstalledDevice &device)
{
    halClsid_ = device.halClass;
    CLSID inproc {};
    // Both the parse of the class string and the creation must return exactly S_OK; any other
    // success code is treated as a failure.
    if (CLSIDFromString(device.inprocClass.c_str(), &inproc) != S_OK
        || CoCreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER, IID_IZBRHAL,
                            reinterpret_cast<void **>(&hal_))
            != S_OK) {
        error_ = "The in-process HAL of the device key cannot be created.";
        return false;
    }
    const std::u16string openDocument = ZBRHALOpenDocument(halClsid_);
    const HRESULT opened = ZBRHALControlCall(hal_, ZBRHAL_CC_OPEN, &openDocument);
    if (opened != S_OK) {
        error_ = QString("The scanner cannot be opened (0x%1).")
                     .arg(static_cast<unsigned>(opened), 8, 16, QLatin1Char('0'));
        // Dropping the HAL here stops the destructor from sending the close call to a device that
        // never opened.
        hal_ = nullptr;
        return false;
    }
    return true;
}

bool PanelHost::loadPlugin(const QString &pluginFolder, const std::u16string &deviceKey)
{
    /* The key names the plug-in's file; it is looked for in the program folder. */
    const QString file
        = QFileInfo(QString::fromStdU16String(readText(deviceKey, u"CONFIG_UI").value_or(u"")))
              .fileName();
    // Only the file-name part of CONFIG_UI is used. An absent value gives an empty name, and the
    // load below then fails with the loader's message.
    loader_.setFileName(QDir(pluginFolder).filePath(file));
    module_ = loader_.instance();
    auto *base = qobject_cast<IOrvModuleBase *>(module_);
    auto *scanner = qobject_cast<IOrvModuleScanner *>(module_);
    auto *panels = qobject_cast<IOrvModuleCfgPanel *>(module_);
    // All three interfaces are required. module_ already holds whatever the loader returned, so
    // the destructor deletes it even on this path.
    if (!base || !scanner || !panels) {
        error_ = "The settings plug-in cannot be loaded: " + loader_.errorString();
        return false;
    }
    QString guid = QString::fromStdU16String(halClsid_);
    base->setGuid(guid);
    base->setModule_Instance(hal_);
    page_ = panels->getCfgPanelUI(0);
    title_ = scanner->getModelName();
    return true;
}
