/*
 * The message boxes of the Qt programs, through one door, so that a test can answer them
 * without a person: with a hook set, the hook sees every box and gives its answer; without
 * one, a modal QMessageBox is shown.
 */
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace foundation::qtui {

struct MessageBoxRequest {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

using MessageBoxHook
    = std::function<QMessageBox::StandardButton(QWidget *parent, const MessageBoxRequest &)>;

/* Shows the box (or asks the hook) and answers the button that closed it. */
QMessageBox::StandardButton showMessageBox(QWidget *parent, const MessageBoxRequest &request);

/* Sets the hook; an empty one restores real boxes. */
void setMessageBoxHook(MessageBoxHook hook);

} // namespace foundation::qtui
