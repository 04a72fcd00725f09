/*
 * A calibration step that the engine fails, over the real road, with the tool's wrapper and
 * dialog in this process so the error box can be answered: the box shows the driver's error
 * message after the HAL was let go, and the dialog closes itself once the box is dismissed.
 */
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/text/utf.h"

#include "foundation/qtui/MessageBox.h"

#include "scancal/dialog/ZBRScannerCalibrator.h"
#include "scancal/hal/CHALWrapper.h"
#include "scancal/tests/e2e/CalibrationWorld.h"
#include "tests/support/screenshots.h"

namespace {

class StepFailureTest : public scancal_e2e::CalibrationWorld
{
protected:
    void SetUp() override
    {
        CalibrationWorld::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        comInitialized_ = true;
    }
    void TearDown() override
    {
        foundation::qtui::setMessageBoxHook({});
        if (comInitialized_)
            CoUninitialize();
        CalibrationWorld::TearDown();
    }

    bool comInitialized_ = false;
};

TEST_F(StepFailureTest, TheDriversErrorMessageIsShownAndTheDialogCloses)
{
    /* The second step ends with a hardware error. */
    ASSERT_EQ(scanner_->simControl("rule 0xAA 0x60 2 check 4 0x44 0"), "ok 1 rules\n");
    CHALWrapper wrapper(false);
    ASSERT_EQ(wrapper.Initialize(scanner_->symbolicName()), S_OK);
    ASSERT_EQ(wrapper.StartOperation(), S_OK);
    ZBRScannerCalibrator dialog(&wrapper);
    std::vector<foundation::qtui::MessageBoxRequest> boxes;
    bool endedAtBox = false;
    foundation::qtui::setMessageBoxHook(
        [&](QWidget *, const foundation::qtui::MessageBoxRequest &request) {
            boxes.push_back(request);
            endedAtBox = wrapper.Module() == nullptr;
            scanstack::test::saveScreenshot(dialog, "scancal_e2e_step_failure");
            return QMessageBox::Ok;
        });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));

    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Damsur Orbit Scanner"));
    EXPECT_TRUE(boxes[0].text.startsWith(
        QStringLiteral("An error occurred during the calibration.\n\nDisconnect the USB cable")));
    EXPECT_TRUE(endedAtBox);
    const QString statusLine = dialog.findChild<QLabel *>("m_labelStatusText")->text();
    EXPECT_TRUE(statusLine.startsWith(
        QStringLiteral("An error occurred during the calibration.\nPlease run the calibration "
                       "again.\n")))
        << statusLine.toStdString();
    EXPECT_EQ(commandCount("op=0xAA type=0x0060"), 2u);
}

} // namespace
