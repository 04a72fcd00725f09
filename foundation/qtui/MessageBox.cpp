#include "foundation/qtui/MessageBox.h"

#include <utility>

namespace foundation::qtui {

namespace {

MessageBoxHook &hook()
{
    static MessageBoxHook installed;
    return installed;
}

} // namespace

QMessageBox::StandardButton showMessageBox(QWidget *parent, const MessageBoxRequest &request)
{
    if (hook())
        return hook()(parent, request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setMessageBoxHook(MessageBoxHook installed)
{
    hook() = std::move(installed);
}

} // namespace foundation::qtui
