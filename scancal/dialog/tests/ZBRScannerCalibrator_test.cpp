/*
 * The calibration dialog over a wrapper connected to the scripted HAL: its look at the start,
 * the poll step as the status replies come, the button, the close after the end and the
 * error box. The poll step is run directly; one test lets the timers run.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/qtui/MessageBox.h"

#include "scancal/dialog/ZBRScannerCalibrator.h"
#include "scancal/hal/CHALWrapper.h"
#include "scancal/tests/support/DeviceKeyFixture.h"
#include "scancal/tests/support/QStringPrinter.h"
#include "scancal/tests/support/WrapperFixture.h"
#include "tests/support/screenshots.h"

namespace {

using scancal_test::StatusReply;

// Builds on WrapperFixture's scripted HAL; each test calls open() for a live wrapper and dialog,
// then scripts status replies and calls the dialog's poll step itself.
class ZBRScannerCalibratorTest : public scancal_test::WrapperFixture
{
protected:
    void SetUp() override
    {
        // The base setup runs first so that hal() is ready before the hook below captures it.
        WrapperFixture::SetUp();
        // Message boxes never appear: the hook records each request and the HAL trace at that
        // moment and answers Ok, so a test neither blocks nor needs a user.
        foundation::qtui::setMessageBoxHook(
            [this](QWidget *, const foundation::qtui::MessageBoxRequest &request) {
                boxes_.push_back(request);
                trafficAtBox_ = hal().trace();
                return QMessageBox::Ok;
            });
    }
    void TearDown() override
    {
        // The dialog goes before the wrapper it points at, and the hook is cleared before the base
        // fixture ends its scripted HAL.
        dialog_.reset();
        wrapper_.reset();
        foundation::qtui::setMessageBoxHook({});
        WrapperFixture::TearDown();
    }

    /* The wrapper connected and started, and the dialog over it, shown. */
    ZBRScannerCalibrator &open(bool bCleaning = false)
    {
        // EXPECT rather than ASSERT: a failed connect or start is reported, yet the dialog is
        // still built so the test can go on.
        wrapper_ = std::make_unique<CHALWrapper>(bCleaning);
        EXPECT_EQ(wrapper_->Initialize(scancal_test::kSymbolicName), S_OK);
        EXPECT_EQ(wrapper_->StartOperation(), S_OK);
        dialog_ = std::make_unique<ZBRScannerCalibrator>(wrapper_.get());
        dialog_->show();
        return *dialog_;
    }
    void poll(const StatusReply &reply)
    {
        // The reply is scripted under the cleaning code when the wrapper cleans and under the
        // calibration code otherwise, matching the choice GetOperationStatus makes.
        answerPoll(reply, wrapper_->IsCleaning() ? 26 : 24);
        // Called directly, so the result does not depend on the dialog's poll timer.
        dialog_->PollStatus();
    }

    QPushButton &button() { return *dialog_->findChild<QPushButton *>("m_pushButton"); }
    QString statusLine() { return dialog_->findChild<QLabel *>("m_labelStatusText")->text(); }
    int progress() { return dialog_->findChild<QProgressBar *>("m_progressBar")->value(); }
    // One pixel of the icon's pixmap tells the plug-in's pictures apart: the tests expect
    // darkGreen for calibration and darkBlue for cleaning.
    QColor iconColour()
    {
        return dialog_->findChild<QLabel *>("m_labelIcon")
            ->pixmap(Qt::ReturnByValue)
            .toImage()
            .pixelColor(10, 10);
    }
    // Relies on the dialog giving its close timer the object name "closeTimer".
    QTimer &closeTimer() { return *dialog_->findChild<QTimer *>("closeTimer"); }
    /* The delay of the armed close, -1 when none is armed. */
    int closeDelay() { return closeTimer().isActive() ? closeTimer().interval() : -1; }

    std::unique_ptr<CHALWrapper> wrapper_;
    std::unique_ptr<ZBRScannerCalibrator> dialog_;
    std::vector<foundation::qtui::MessageBoxRequest> boxes_;
    std::vector<std::string> trafficAtBox_;
};

TEST_F(ZBRScannerCalibratorTest, ShowsThePluginsPictureTheStartTextsAndACancelButton)
{
    ZBRScannerCalibrator &dialog = open();
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_started");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Orbit Scanner Calibration"));
    // Compared as one raw flag value, so any change to the dialog's window flags shows up here.
    EXPECT_EQ(dialog.windowFlags(), Qt::WindowFlags(0x2041001));
    EXPECT_EQ(iconColour(), QColor(Qt::darkGreen));
    EXPECT_EQ(dialog.findChild<QLabel *>("m_labelMaintenanceText")->text(),
              QStringLiteral("[panel] Please insert the calibration page."));
    EXPECT_EQ(statusLine(),
              QStringLiteral("[panel] Waiting for scanner initialization to complete ..."));
    EXPECT_EQ(button().text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(button().isEnabled());
    EXPECT_EQ(progress(), 0);
}

TEST_F(ZBRScannerCalibratorTest, CleaningShowsItsOwnPictureAndTitle)
{
    // The cleaning start is answered before open(), because open() runs StartOperation at once.
    hal().answer(25, {S_OK, scancal_test::StartReply(true), {}});
    ZBRScannerCalibrator &dialog = open(true);
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_cleaning");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Orbit Scanner Cleaning"));
    EXPECT_EQ(iconColour(), QColor(Qt::darkBlue));
}

// Runs statuses 3, 4, 4, 5: Cancel stays usable while waiting, is disabled while working, and at
// the end turns into an enabled Close with the bar at 100.
TEST_F(ZBRScannerCalibratorTest, AFullRunWaitsWorksEndsAndClosesAfterFiveSeconds)
{
    ZBRScannerCalibrator &dialog = open();
    poll({3, u"Waiting for calibration target ...", {}, {}, {}});
    EXPECT_TRUE(button().isEnabled());
    EXPECT_EQ(statusLine(), QStringLiteral("Waiting for calibration target ..."));
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_waiting");

    poll({4, u"Waiting for scanner calibration to complete ...", 50, {}, {}});
    EXPECT_FALSE(button().isEnabled());
    EXPECT_EQ(progress(), 50);
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_in_progress");
    // This reply has no Progress, so ReadStatusReply falls back to the stored 50 and the bar does
    // not move.
    poll({4, u"Waiting for scanner calibration to complete ...", {}, {}, {}});
    EXPECT_EQ(progress(), 50);

    poll({5, u"Calibration completed successfully", {}, {}, {}});
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_complete");
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(button().text(), QStringLiteral("Close"));
    EXPECT_TRUE(button().isEnabled());
    EXPECT_EQ(statusLine(), QStringLiteral("Calibration completed successfully"));
    EXPECT_EQ(closeDelay(), 5000);
    EXPECT_FALSE(wrapper_->IsRunning());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ZBRScannerCalibratorTest, TheEndsCloseAfterTheirDelays)
{
    // Each end status with the close delay it arms: 1000 ms for a cancel, 5000 for success or an
    // error without a message, 1 when an error message box was shown.
    const struct {
        StatusReply reply;
        int delay;
    } cases[] = {
        {{7, u"Calibration Canceled", {}, {}, {}}, 1000},
        {{5, u"Calibration completed successfully", {}, {}, {}}, 5000},
        {{6, u"An error occurred during the calibration.", {}, u"Paper jam", {}}, 5000},
        {{6, u"An error occurred during the calibration.", {}, u"Paper jam", u"Remove the page."},
         1},
    };
    for (const auto &c : cases) {
        // Every case opens a fresh wrapper and dialog, so no state carries over from the previous
        // case.
        open();
        poll(c.reply);
        // Streaming the status names the failing case in the output.
        EXPECT_EQ(closeDelay(), c.delay) << c.reply.status;
        EXPECT_EQ(progress(), 100);
    }
}

TEST_F(ZBRScannerCalibratorTest, AnErrorWithoutMessageStaysInTheStatusLine)
{
    ZBRScannerCalibrator &dialog = open();
    poll({6, u"An error occurred during the calibration.", {}, u"Paper jam", {}});
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_error");
    // Without ErrMessageText the description is joined to the status text after a newline, and no
    // box is shown.
    EXPECT_EQ(statusLine(), QStringLiteral("An error occurred during the calibration.\nPaper jam"));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ZBRScannerCalibratorTest, LongTextsWrapWithoutCoveringEachOther)
{
    ZBRScannerCalibrator &dialog = open();
    poll({6,
          u"An error occurred during the calibration.\nPlease run the calibration again.",
          {},
          u"The engine reported a target failure while it measured the calibration sheet, "
          u"the second step of four",
          {}});
    // Processing events lets the layouts settle before the label sizes are measured.
    QCoreApplication::processEvents();
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_long_error");
    for (const char *name : {"m_labelMaintenanceText", "m_labelStatusText"}) {
        const QLabel *label = dialog.findChild<QLabel *>(name);
        // A label at least as tall as its text needs at its current width shows all of its wrapped
        // lines without overlap.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
    }
}

TEST_F(ZBRScannerCalibratorTest, AnErrorMessageEndsTheHALUseThenShowsItsBox)
{
    open();
    poll({6,
          u"An error occurred during the calibration.",
          {},
          u"Paper jam",
          u"Disconnect the USB cable."});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Orbit"));
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Disconnect the USB cable."));
    EXPECT_EQ(boxes_[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    ASSERT_GE(trafficAtBox_.size(), 2u);
    // The last two HAL calls before the box are Unlock then Control 15, so the scanner is released
    // before the box waits for Ok.
    EXPECT_EQ(std::vector<std::string>(trafficAtBox_.end() - 2, trafficAtBox_.end()),
              (std::vector<std::string> {"Unlock", "Control 15"}));
    EXPECT_EQ(closeDelay(), 1);
}

TEST_F(ZBRScannerCalibratorTest, AFailedPollShowsTheLostConnectionBox)
{
    ZBRScannerCalibrator &dialog = open();
    // Any non-zero answer to the poll counts as a failure, so the wrapper reports status 6 with
    // the lost-connection texts and the dialog shows their box.
    hal().answerOnce(24, {12, {}, {}});
    dialog.PollStatus();
    EXPECT_EQ(closeDelay(), 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("Disconnect the USB cable")));
    EXPECT_TRUE(statusLine().endsWith(QStringLiteral("Cannot connect to the scanner.")));
    /* Last: the screenshot lets the 1 ms close run. */
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_lost_connection");
}

TEST_F(ZBRScannerCalibratorTest, WithoutCancelTheButtonIsADisabledCloseUntilTheEnd)
{
    // With a start reply built by StartReply(false), the button reads Close and stays disabled
    // until status 5 enables it.
    hal().answer(23, {S_OK, scancal_test::StartReply(false), {}});
    ZBRScannerCalibrator &dialog = open();
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_no_cancel");
    EXPECT_EQ(button().text(), QStringLiteral("Close"));
    EXPECT_FALSE(button().isEnabled());
    poll({3, u"Waiting for calibration target ...", {}, {}, {}});
    EXPECT_FALSE(button().isEnabled());
    poll({5, u"Calibration completed successfully", {}, {}, {}});
    EXPECT_TRUE(button().isEnabled());
}

TEST_F(ZBRScannerCalibratorTest, CancelWhileRunningGoesWithTheNextPollAndTheDialogStays)
{
    ZBRScannerCalibrator &dialog = open();
    poll({3, u"Waiting for calibration target ...", {}, {}, {}});
    // Clicking Cancel only records the request; the dialog stays open until the next poll carries
    // it.
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    // Clearing the recorded calls leaves only this poll to count, and its ulIn of 1 is the cancel
    // request.
    hal().clearCalls();
    poll({7, u"Calibration Canceled", {}, {}, {}});
    ASSERT_EQ(hal().calls().size(), 1u);
    EXPECT_EQ(hal().calls()[0].ulIn, 1u);
    scanstack::test::saveScreenshot(dialog, "scancal_dialog_canceled");
}

TEST_F(ZBRScannerCalibratorTest, CloseAfterTheEndClosesAtOnce)
{
    ZBRScannerCalibrator &dialog = open();
    poll({5, u"Calibration completed successfully", {}, {}, {}});
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // After the end, the button rejects the dialog at once instead of waiting for the armed close.
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ZBRScannerCalibratorTest, ThePollTimerFindsTheCancelAndTheDialogClosesItself)
{
    ZBRScannerCalibrator &dialog = open();
    // Every poll is scripted as a cancel, so the real poll timer finds it and the 1000 ms close
    // hides the dialog well within the 30 s wait.
    hal().answer(24, {S_OK, StatusReply {7, u"Calibration Canceled", {}, {}, {}}.Document(), 7});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
