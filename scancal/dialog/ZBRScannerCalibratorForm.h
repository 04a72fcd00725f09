/*
 * The calibration dialog's form, built in code in the shape a form compiler gives: the
 * widgets and layouts as named members, setupUi builds them into the dialog, retranslateUi
 * sets their texts in the form's own translation context.
 *
 * Ownership: the widgets belong to the dialog that setupUi was given.
 */
#pragma once

class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

class Ui_ZBRScannerCalibratorClass
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QLabel *m_labelIcon = nullptr;
    QSpacerItem *verticalSpacer = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QLabel *m_labelMaintenanceText = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QLabel *m_labelStatusText = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QFrame *line = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QPushButton *m_pushButton = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};
