/*
 * ZBRScannerCalibrator: construction, the status poll and the close.
 */
#include "scancal/dialog/ZBRScannerCalibrator.h"

#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>

#include "interfaces/panel/IOrvModuleBase.h"

#include "foundation/qtui/MessageBox.h"

#include "scancal/hal/CHALWrapper.h"
#include "scancal/hal/WideText.h"

namespace {

// The period of the status poll; the poll timer's id is kept in m_nTimerId.
constexpr int kPollIntervalMs = 500;
constexpr int kCanceledCloseMs = 1000;
constexpr int kEndedCloseMs = 5000;
// After the error box, the close follows almost at once instead of after the usual delay.
constexpr int kAfterErrorBoxCloseMs = 1;
// The picture index handed to the module's getImage; the constructor chooses between these two by
// IsCleaning.
constexpr unsigned kCalibrationImage = 5;
constexpr unsigned kCleaningImage = 6;
/* A titled window that stays on top, without system menu or close button. */
constexpr Qt::WindowFlags kWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint
                                       | Qt::CustomizeWindowHint);

} // namespace

ZBRScannerCalibrator::ZBRScannerCalibrator(CHALWrapper *pWrapper, QWidget *parent,
                                           Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pWrapper(pWrapper)
{
    ui.setupUi(this);
    // Without a module there is no picture, and the icon and picture label are left as the form
    // set them.
    if (IOrvModuleBase *module = m_pWrapper->Module()) {
        // The returned pixmap is owned from here by m_pImage.
        m_pImage.reset(
            module->getImage(m_pWrapper->IsCleaning() ? kCleaningImage : kCalibrationImage));
        if (m_pImage) {
            setWindowIcon(QIcon(*m_pImage));
            ui.m_labelIcon->setPixmap(*m_pImage);
        }
    }
    setWindowTitle(
        scancal::toQString(m_pWrapper->ShortName()) + QLatin1Char(' ')
        + (m_pWrapper->IsCleaning() ? tr("Scanner Cleaning") : tr("Scanner Calibration")));
    ui.m_labelMaintenanceText->setText(m_pWrapper->MaintenanceText());
    ui.m_labelStatusText->setText(m_pWrapper->StatusText());
    ui.m_progressBar->setValue(0);

    const bool cancelAllowed = m_pWrapper->CancelAllowed();
    // When cancel is not allowed, the button reads "Close" but stays disabled until the operation
    // ends or a status waiting for the target enables it.
    ui.m_pushButton->setText(cancelAllowed ? tr("Cancel") : tr("Close"));
    ui.m_pushButton->setEnabled(cancelAllowed);
    connect(ui.m_pushButton, &QPushButton::clicked, this, &ZBRScannerCalibrator::reject);

    // The close timer is a child of the dialog, so it goes with it. Its timeout calls reject,
    // which closes the dialog only once the wrapper no longer runs.
    m_pCloseTimer = new QTimer(this);
    m_pCloseTimer->setObjectName(QStringLiteral("closeTimer"));
    m_pCloseTimer->setSingleShot(true);
    connect(m_pCloseTimer, &QTimer::timeout, this, &ZBRScannerCalibrator::reject);

    // startTimer returns a nonzero id; StopPolling treats 0 as no timer.
    m_nTimerId = startTimer(kPollIntervalMs);
    setWindowFlags(kWindowFlags);
    // The texts are set before this call, so the window is sized for them from the start.
    FitToTexts();
}

ZBRScannerCalibrator::~ZBRScannerCalibrator()
{
    // StopPolling can be called more than once, because it clears the id; this runs even after
    // EndOperation has stopped the timer.
    StopPolling();
}

void ZBRScannerCalibrator::reject()
{
    // While running, the button and Escape only raise the flag, which the next poll passes to
    // GetOperationStatus.
    if (m_pWrapper->IsRunning()) {
        m_bCancelRequested = true;
        return;
    }
    QDialog::reject();
}

void ZBRScannerCalibrator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_nTimerId) {
        QDialog::timerEvent(event);
        return;
    }
    PollStatus();
}

void ZBRScannerCalibrator::PollStatus()
{
    ULONG ulStatus = 0;
    m_pWrapper->GetOperationStatus(m_bCancelRequested, ulStatus);
    // EndOperation runs first, so its SetProgress(100) is what the bar shows when ShowStatus reads
    // Progress().
    if (ulStatus == ZBRCAL_STATUS_COMPLETE || ulStatus == ZBRCAL_STATUS_COMPLETE_WITH_ERROR
        || ulStatus == ZBRCAL_STATUS_CANCELED)
        EndOperation(ulStatus);
    ShowStatus(ulStatus);
}

void ZBRScannerCalibrator::EndOperation(ULONG ulStatus)
{
    StopPolling();
    m_pWrapper->SetRunning(false);
    m_pWrapper->SetProgress(100);
    // A cancel closes after 1 s, and any other end after 5 s. An error with a message replaces
    // that delay with the box and a 1 ms close.
    int delay = ulStatus == ZBRCAL_STATUS_CANCELED ? kCanceledCloseMs : kEndedCloseMs;
    if (ulStatus == ZBRCAL_STATUS_COMPLETE_WITH_ERROR && !m_pWrapper->ErrorMessage().isEmpty()) {
        m_pWrapper->UnInitialize();
        ShowStatusLine(m_pWrapper->Text());
        foundation::qtui::MessageBoxRequest request;
        request.icon = QMessageBox::Critical;
        request.title = scancal::toQString(m_pWrapper->ShortName());
        request.text = m_pWrapper->ErrorMessage();
        request.buttons = QMessageBox::Ok;
        foundation::qtui::showMessageBox(this, request);
        delay = kAfterErrorBoxCloseMs;
    }
    // The wrapper is no longer running, so reject on timeout really closes.
    m_pCloseTimer->start(delay);
    ui.m_pushButton->setText(tr("Close"));
    ui.m_pushButton->setEnabled(true);
}

void ZBRScannerCalibrator::ShowStatus(ULONG ulStatus)
{
    ShowStatusLine(ulStatus == ZBRCAL_STATUS_COMPLETE_WITH_ERROR ? m_pWrapper->Text()
                                                                 : m_pWrapper->StatusText());
    // Only these two statuses change the button; any other status leaves it as it was.
    if (ulStatus == ZBRCAL_STATUS_WAITING_FOR_TARGET && m_pWrapper->CancelAllowed())
        ui.m_pushButton->setEnabled(true);
    else if (ulStatus == ZBRCAL_STATUS_IN_PROGRESS)
        ui.m_pushButton->setEnabled(false);
    ui.m_progressBar->setValue(m_pWrapper->Progress());
}

void ZBRScannerCalibrator::ShowStatusLine(const QString &text)
{
    ui.m_labelStatusText->setText(text);
    FitToTexts();
}

void ZBRScannerCalibrator::FitToTexts()
{
    /* A window does not follow its wrapped labels' height for its width by itself; without
     * this, a status that wraps is drawn over the picture. The layout is brought up to the texts
     * just set first, or it answers the heights of the old ones. */
    layout()->activate();
    // The height the layout needs at the current width. The window only grows to it and never
    // shrinks.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void ZBRScannerCalibrator::StopPolling()
{
    // killTimer is called only for a live id, and clearing the id makes later calls do nothing.
    if (m_nTimerId != 0)
        killTimer(m_nTimerId);
    m_nTimerId = 0;
}
