/*
 * The page on the road the scanning application uses: the plug-in loaded from the program
 * folder, the in-process HAL bound to the installed HAL service, the simulated scanner behind
 * it. What the page shows comes from the engine, and what the page does reaches the engine.
 */
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"

#include "peers/panelhost/PanelHost.h"
#include "tests/support/installed_scanner.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/screenshots.h"
#include "tests/support/temp_world.h"

namespace {

class PanelRoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scanner.ready()) << scanner.error();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        host = std::make_unique<PanelHost>(
            QString::fromStdString(scanstack::test::binDir().string()));
        ASSERT_TRUE(host->error().isEmpty()) << host->error().toStdString();
        window.setWindowTitle(host->title());
        (new QVBoxLayout(&window))->addWidget(host->page());
        window.show();
    }
    void TearDown() override
    {
        /* The window takes the page with it; the host then deletes the plug-in object. */
        window.hide();
        delete host->page();
        host.reset();
        CoUninitialize();
        EXPECT_EQ(scanner.simControl("violations"), "ok 0\n");
    }

    template<typename Widget> Widget *child(const char *name) const
    {
        Widget *widget = host->page()->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString label(const char *name) const { return child<QLabel>(name)->text(); }

    /* The engine's commands since the last look. */
    std::string engineCommands() const
    {
        const std::string log = scanner.simControl("log");
        scanner.simControl("log clear");
        return log;
    }

    platform::test::ScopedVariable admin {"SCANSTACK_ADMIN", "elevated"};
    scanstack::test::InstalledScanner scanner;
    std::unique_ptr<PanelHost> host;
    QWidget window;
};

} // namespace

TEST_F(PanelRoadTest, ShowsTheScannersIdentityAndCounters)
{
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Damsur\u00ae Orbit Scanner"));
    EXPECT_EQ(label("m_lblScnrCfgSerNumVal"), "DS0A1B2C3D");
    EXPECT_NE(label("m_lblScnrCfgFwVersionVal"), "X.X");
    EXPECT_EQ(label("m_lblScnrCfgPadCtVal"), "0");
    EXPECT_EQ(child<QSpinBox>("m_spnScnrCfgPwrSave")->value(), 15);
    EXPECT_EQ(child<QSpinBox>("m_spnScnrCfgPwrOff")->value(), 240);
    scanstack::test::saveScreenshot(window, "road_device_page");
}

TEST_F(PanelRoadTest, CounterResetAndTimeoutSetReachTheEngine)
{
    engineCommands();
    child<QPushButton>("m_btnScnrCfgCleanedCtReset")->click();
    /* The counters live in the engine's NVRAM record, which the driver writes back whole. */
    const std::string reset = engineCommands();
    EXPECT_NE(reset.find("op=0xAA type=0x0085"), std::string::npos) << reset;

    /* The sleep time-out is the engine's power-saving time. */
    child<QSpinBox>("m_spnScnrCfgPwrSave")->setValue(30);
    child<QPushButton>("m_btnScnrCfgTimeoutSet")->click();
    const std::string set = engineCommands();
    EXPECT_NE(set.find("op=0xAA type=0x0105"), std::string::npos) << set;
    EXPECT_EQ(child<QSpinBox>("m_spnScnrCfgPwrSave")->value(), 30) << "read back from the engine";
    scanstack::test::saveScreenshot(window, "road_device_page_after_set");
}

/* The button starts the installed calibration tool for this scanner and waits for its end:
 * the tool calibrates through its own in-process HAL while the page holds its HAL open. */
TEST_F(PanelRoadTest, CalibrateRunsTheCalibrationToolToItsEnd)
{
    ASSERT_EQ(scanner.simControl("calibration-sheet on"), "ok\n");
    engineCommands();
    QPushButton *calibrate = child<QPushButton>("m_pushButtonCalibrate");
    calibrate->click();
    const std::string log = engineCommands();
    EXPECT_NE(log.find("op=0xAA type=0x0060"), std::string::npos) << "no calibration step\n" << log;
    EXPECT_TRUE(calibrate->isEnabled());
}
