#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "foundation/qtui/MessageBox.h"

namespace foundation::qtui {
namespace {

TEST(QtMessageBoxTest, TheHookAnswersInsteadOfABox)
{
    MessageBoxRequest seen;
    setMessageBoxHook([&seen](QWidget *, const MessageBoxRequest &request) {
        seen = request;
        return QMessageBox::No;
    });
    const auto answer = showMessageBox(
        nullptr, {QMessageBox::Question, "Title", "Text", QMessageBox::Yes | QMessageBox::No});
    setMessageBoxHook({});
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(seen.title, "Title");
    EXPECT_EQ(seen.text, "Text");
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST(QtMessageBoxTest, WithoutAHookARealBoxIsShownAndClosed)
{
    QTimer::singleShot(50, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget))
                box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(showMessageBox(nullptr, {QMessageBox::Warning, "Title", "Text"}), QMessageBox::Ok);
}

} // namespace
} // namespace foundation::qtui
