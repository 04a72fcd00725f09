/*
 * ZBRScannerCalibrator: the tool's one window. It shows the plug-in's picture, the
 * maintenance text, the status line and the progress of the operation that CHALWrapper runs,
 * polls the wrapper every 500 ms, reports an error in a message box, and closes itself a
 * little after the operation ends.
 *
 * Decisions:
 * - The close after the end is a single-shot timer child named "closeTimer", so its delay can
 *   be read while it is armed.
 *
 * Ownership: the wrapper is not owned; the picture is. Thread rule: the GUI thread only.
 */
#pragma once

#include <QDialog>
#include <memory>

#include "foundation/logging/LogBlock.h"

#include "scancal/dialog/ZBRScannerCalibratorForm.h"

class CHALWrapper;
class QPixmap;
class QTimer;

class ZBRScannerCalibrator : public QDialog
{
    Q_OBJECT
    DECLARE_LOG_BLOCK(u"");

public:
    ZBRScannerCalibrator(CHALWrapper *pWrapper, QWidget *parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZBRScannerCalibrator() override;

    /* One status poll, as the poll timer runs it. */
    void PollStatus();

public slots:
    /* While the operation runs: asks for the cancel with the next poll; otherwise closes. */
    void reject() override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void EndOperation(ULONG ulStatus);
    void ShowStatus(ULONG ulStatus);
    void StopPolling();
    void ShowStatusLine(const QString &text);
    void FitToTexts();

    Ui_ZBRScannerCalibratorClass ui;
    CHALWrapper *m_pWrapper;
    std::unique_ptr<QPixmap> m_pImage;
    int m_nTimerId = 0;
    bool m_bCancelRequested = false;
    QTimer *m_pCloseTimer = nullptr;
};
