/*
 * The base's widgets: the driver settings page and its gating, the change notice to a
 * property sheet, the spin box alignment, KPPanel's notices and CCmbBox's popup.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "scanpanel/base/KPPanel.h"
#include "scanpanel/base/tests/TestPanel.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/screenshots.h"

namespace {

/* The thirteen controls that only an elevated administrator may change. */
std::vector<QWidget *> gatedControls(const Ui::DriversConfig &ui)
{
    // The lock box is in this list too. For disabled controls, the gating test checks the tooltip
    // inside its loop, and it also checks the lock box's tooltip on its own, so the lock box is
    // the one control whose tooltip is checked when enabled.
    return {ui.m_chkDriversDefaultWIAUI,
            ui.m_chkDriversWIA1,
            ui.m_chkDriversTWAINAutoXfer,
            ui.m_chkDriversTWAINAutoClose,
            ui.m_chkDriversTWAINForceUILess,
            ui.m_chkDriversTWAINProfileOverrides,
            ui.m_chkDriversTWAINFailOpenNotPresent,
            ui.m_chkDriversTWAINEndUserCompression,
            ui.m_chkDriversTWAINRememberCompression,
            ui.m_chkDriversTWAINUnsupportedErr,
            ui.m_chkDriversTWAINTopmost,
            ui.m_chkDriversLock,
            ui.m_cbxDriversProfile};
}

// Holds the arguments of the most recent call to recordChange and how many calls have been made.
struct ChangeNotice {
    void *userData = nullptr;
    int changed = 0;
    int calls = 0;
};
// One global shared by every test that passes recordChange, so each such test must reset it
// (notice = {}) before it builds its page.
ChangeNotice notice;

// The callback given as the last TestPanel constructor argument; its first argument is expected to
// be the user data passed as the third.
void recordChange(void *userData, int changed)
{
    notice.userData = userData;
    notice.changed = changed;
    ++notice.calls;
}

} // namespace

TEST(DriversPage, GatedForUsersWhoAreNotElevated)
{
    const struct {
        const char *admin;
        bool enabled;
        QString tip;
    } cases[] = {
        {"elevated", true, "Select to prevent the interface options from being changed by a user."},
        {"filtered", false,
         "This option can only be changed when the scanner properties windows are opened from "
         "the Windows Control Panel."},
        {"none", false, "You need administrative privileges to change this setting."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.admin);
        // The admin level is set before the page is built in each iteration, so each page is
        // created under its own case's value.
        platform::test::ScopedVariable admin("SCANSTACK_ADMIN", c.admin);
        // Page index 1 is the only one that gets the drivers form, as OnlyPageOneHasTheForm
        // checks.
        TestPanel page(nullptr, nullptr, nullptr, 1, nullptr);
        const Ui::DriversConfig &ui = page.driversForm();
        ASSERT_TRUE(page.HasDriversForm());
        EXPECT_EQ(page.objectName(), "DriversConfig");
        for (QWidget *control : gatedControls(ui)) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_EQ(control->isEnabled(), c.enabled);
            if (!c.enabled) {
                EXPECT_EQ(control->toolTip(), c.tip);
            }
        }
        // In the elevated case the loop checks no tooltips, so this is the only tooltip checked
        // when enabled.
        EXPECT_EQ(ui.m_chkDriversLock->toolTip(), c.tip);
        EXPECT_TRUE(ui.m_cbxDriversProfile->m_bPopupUnderNativeWindow);
        page.show();
        // Visibility is checked only after show(), because isVisible() is false for every child of
        // a page that is not shown.
        EXPECT_FALSE(ui.m_chkDriversTWAINFailOpenNotPresent->isVisible());
        EXPECT_TRUE(ui.m_chkDriversTWAINTopmost->isVisible());
        // One screenshot per admin level, for example drivers_page_filtered.
        scanstack::test::saveScreenshot(page, std::string("drivers_page_") + c.admin);
    }
}

TEST(DriversPage, OnlyPageOneHasTheForm)
{
    TestPanel page0(nullptr, nullptr, nullptr, 0, nullptr);
    // The default-constructed panel reports page index -1 and has no drivers form.
    TestPanel plugin;
    EXPECT_FALSE(page0.HasDriversForm());
    EXPECT_FALSE(plugin.HasDriversForm());
    EXPECT_EQ(page0.GetPageIndex(), 0);
    EXPECT_EQ(plugin.GetPageIndex(), -1);
}

/* Ticking a box marks the page and tells the sheet, with the sheet's own user data. */
TEST(DriversPage, EditsMarkThePageChanged)
{
    // Elevated, so that the gated boxes are enabled, as the gating test expects.
    platform::test::ScopedVariable admin("SCANSTACK_ADMIN", "elevated");
    int sheet = 0;
    notice = {};
    // The address of sheet is the user data that must come back unchanged in the notice.
    TestPanel page(nullptr, nullptr, &sheet, 1, recordChange);
    EXPECT_FALSE(page.IsChanged());
    page.driversForm().m_chkDriversTWAINTopmost->setChecked(true);
    EXPECT_TRUE(page.IsChanged());
    EXPECT_EQ(notice.userData, &sheet);
    EXPECT_EQ(notice.changed, 1);
    EXPECT_EQ(notice.calls, 1);
    // Adding the first item to an empty combo box makes it the current item. That change counts as
    // a second edit and sends a second notice, even though the page is already marked changed.
    page.driversForm().m_cbxDriversProfile->addItem("Default settings");
    EXPECT_EQ(notice.calls, 2);
}

// The expected prefix is two blanks for each digit the box's maximum has fewer than the
// reference's. For example, 4320 against 9 is three digits short, giving six blanks, and
// 2147483647 against 1 is nine short, giving eighteen. Equal or longer maxima get no prefix.
TEST(AlignSpinBoxes, PadsTheShorterMaximum)
{
    const struct {
        int referenceMaximum;
        int boxMaximum;
        QString prefix;
    } cases[] = {
        {4320, 240, "  "},
        {4320, 9, "      "},
        {240, 999, ""},
        {240, 4320, ""},
        {2147483647, 1, QString(18, ' ')},
    };
    // One panel serves every case; each case builds fresh spin boxes, so no prefix carries over.
    TestPanel panel;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.boxMaximum);
        QSpinBox reference;
        QSpinBox box;
        reference.setMaximum(c.referenceMaximum);
        box.setMaximum(c.boxMaximum);
        panel.AlignSpinBoxes(&reference, &box);
        EXPECT_EQ(box.prefix(), c.prefix);
    }
    QSpinBox reference;
    // A null box: the only expectation is that the call returns.
    panel.AlignSpinBoxes(&reference, nullptr);
}

TEST(KPPanel, TellsWhenShownHiddenAndResized)
{
    KPPanel panel;
    QSignalSpy shown(&panel, &KPPanel::shown);
    QSignalSpy hidden(&panel, &KPPanel::hidden);
    QSignalSpy resized(&panel, &KPPanel::resized);
    QSignalSpy viewChanged(&panel, &KPPanel::viewChanged);
    panel.show();
    panel.resize(300, 200);
    panel.hide();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(hidden.count(), 1);
    // Only at least one resize is required, since showing may resize the panel as well as the
    // explicit resize call.
    EXPECT_GE(resized.count(), 1);
    ASSERT_EQ(viewChanged.count(), 2);
    // viewChanged carries true when shown and false when hidden, in that order.
    EXPECT_TRUE(viewChanged.at(0).at(0).toBool());
    EXPECT_FALSE(viewChanged.at(1).at(0).toBool());
}

TEST(CCmbBox, PopupUnderTheBoxWhenAsked)
{
    QWidget window;
    window.resize(400, 300);
    CCmbBox box(&window);
    box.setGeometry(40, 50, 200, 24);
    box.addItems({"Default settings", "Last used settings", "Preset A"});
    box.m_bPopupUnderNativeWindow = true;
    window.show();
    // Waiting until the window is exposed, so that mapToGlobal gives the box's real screen
    // position.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    box.showPopup();
    // The popup is taken to be the first QFrame child of the combo box; its top-left must sit at
    // the box's bottom-left in screen coordinates.
    QFrame *popup = box.findChild<QFrame *>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->pos(), box.mapToGlobal(QPoint(0, box.height())));
    box.hidePopup();
}
