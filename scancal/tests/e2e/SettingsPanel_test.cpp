/*
 * A whole calibration over the real road with the settings panel's own plug-in as the
 * model's scanpanel.dll, the tool's wrapper and dialog in this process: the panel's picture and
 * the driver's texts through the panel's translation, the run to its end and the close.
 */
#include <QLabel>
#include <QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"

#include "foundation/util/MakerFolders.h"

#include "scancal/dialog/ZBRScannerCalibrator.h"
#include "scancal/hal/CHALWrapper.h"
#include "scancal/tests/e2e/CalibrationWorld.h"
#include "tests/support/screenshots.h"
#include "tests/support/temp_world.h"

namespace {

class SettingsPanelTest : public scancal_e2e::CalibrationWorld
{
protected:
    void SetUp() override
    {
        CalibrationWorld::SetUp();
        std::u16string model;
        ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", model));
        // This overwrites the test panel that CalibrationWorld::SetUp copied in with the real
        // settings-panel plug-in from the bin folder.
        std::filesystem::copy_file(scanstack::test::binDir() / "scanpanel.dll",
                                   std::filesystem::path(model) / "scanpanel.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        // The single-threaded apartment fits the dialog and the wrapper, which both run in this
        // thread under the Qt event loop.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        comInitialized_ = true;
    }
    void TearDown() override
    {
        if (comInitialized_)
            CoUninitialize();
        CalibrationWorld::TearDown();
    }

    bool comInitialized_ = false;
};

TEST_F(SettingsPanelTest, ARunShowsThePanelsPictureAndTheDriversTextsToTheEnd)
{
    CHALWrapper wrapper(false);
    // Initialize takes the UTF-16 symbolic name. A non-null Module() shows that the panel plug-in
    // was loaded, and StartOperation has to succeed before the dialog is built over the wrapper.
    ASSERT_EQ(wrapper.Initialize(scanner_->symbolicName()), S_OK);
    ASSERT_NE(wrapper.Module(), nullptr);
    ASSERT_EQ(wrapper.StartOperation(), S_OK);
    {
        // The dialog is scoped so that it is destroyed before the command count at the end.
        ZBRScannerCalibrator dialog(&wrapper);
        dialog.show();
        scanstack::test::saveScreenshot(dialog, "scancal_e2e_panel_started");
        // A non-null pixmap on m_labelIcon shows that the panel's picture reached the dialog.
        EXPECT_FALSE(dialog.findChild<QLabel *>("m_labelIcon")->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_TRUE(dialog.findChild<QLabel *>("m_labelMaintenanceText")
                        ->text()
                        .startsWith(QStringLiteral("To maintain the scanner's quality")));
        // The wait lasts up to 60 seconds for the wrapper to finish the run. Only then is the
        // final status text checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wrapper.IsRunning(); }, 60000));
        scanstack::test::saveScreenshot(dialog, "scancal_e2e_panel_complete");
        EXPECT_EQ(dialog.findChild<QLabel *>("m_labelStatusText")->text(),
                  QStringLiteral("Calibration completed successfully"));
        // The dialog closes by itself after a successful run. The wait allows 30 seconds for that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
    }
    // Four calibration steps is the simulator's count when no "calibration steps" command was
    // sent.
    EXPECT_EQ(commandCount("op=0xAA type=0x0060"), 4u);
}

} // namespace
