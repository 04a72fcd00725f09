/*
 * QWinWidget: the native mirror of a Qt widget, its geometry, visibility and lifetime.
 */
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include "platform/window/windowapi.h"

#include "interfaces/qtwinmigrate/qwinwidget.h"

#include "tests/support/screenshots.h"

namespace {

class QWinWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A visible top-level page at (200, 100), so a child at (6, 6) lands on screen at (206,
        // 106).
        page_ = CreateWindowExW(0, WC_DIALOGW, nullptr, WS_POPUP | WS_VISIBLE, 200, 100, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // One test destroys the page itself.
        if (IsWindow(page_))
            DestroyWindow(page_);
    }

    HWND page_ = nullptr;
};

TEST_F(QWinWidgetTest, MirrorFollowsTheWidget)
{
    QWinWidget widget(page_);
    const HWND mirror = widget.nativeWindowId();
    ASSERT_TRUE(IsWindow(mirror));
    EXPECT_EQ(GetParent(mirror), page_);
    // The mirror is created hidden and stays hidden until the widget is shown.
    EXPECT_FALSE(IsWindowVisible(mirror));

    QLabel label("Inside a native page", &widget);
    label.move(0, 0);
    label.resize(180, 40);
    widget.setGeometry(6, 6, 180, 40);
    widget.show();
    EXPECT_TRUE(IsWindowVisible(mirror));
    RECT rect {};
    ASSERT_TRUE(GetWindowRect(mirror, &rect));
    // The page's origin (200, 100) plus the widget's offset (6, 6).
    EXPECT_EQ(rect.left, 206);
    EXPECT_EQ(rect.top, 106);
    EXPECT_EQ(rect.right - rect.left, 180);
    EXPECT_EQ(rect.bottom - rect.top, 40);
    scanstack::test::saveScreenshot(widget, "qwinwidget_shown");

    // The mirror is resized natively to 500 by 400. The widget's next resize, to 200 by 50, must
    // overwrite that.
    ASSERT_TRUE(SetWindowPos(mirror, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER));
    widget.resize(200, 50);
    ASSERT_TRUE(GetWindowRect(mirror, &rect));
    EXPECT_EQ(rect.right - rect.left, 200) << "the widget's next resize wins";
    EXPECT_EQ(rect.bottom - rect.top, 50);

    widget.hide();
    EXPECT_FALSE(IsWindowVisible(mirror));
}

TEST_F(QWinWidgetTest, MirrorEndsWithTheWidgetOrItsParent)
{
    HWND mirror = nullptr;
    {
        QWinWidget widget(page_);
        mirror = widget.nativeWindowId();
    }
    // Leaving the scope ends the mirror, but not its parent page.
    EXPECT_FALSE(IsWindow(mirror));
    EXPECT_TRUE(IsWindow(page_));

    auto *orphan = new QWinWidget(page_);
    // Destroying the page ends its child mirror first. Deleting the widget afterwards must cope
    // with a mirror that is already gone.
    ASSERT_TRUE(DestroyWindow(page_));
    EXPECT_FALSE(IsWindow(orphan->nativeWindowId()));
    delete orphan;
}

TEST_F(QWinWidgetTest, ParentObjectDeletesTheWidget)
{
    auto *owner = new QObject;
    QPointer<QWinWidget> widget = new QWinWidget(page_, owner);
    const HWND mirror = widget->nativeWindowId();
    // The destroyed connection deletes the widget, and the widget's destructor ends the mirror.
    delete owner;
    EXPECT_TRUE(widget.isNull());
    EXPECT_FALSE(IsWindow(mirror));
}

} // namespace
