/*
 * The calibration dialog's form.
 */
#include "scancal/dialog/ZBRScannerCalibratorForm.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Gap between items in every layout the form builds; only the outer layout also gets kMargin on
// all four sides.
constexpr int kSpacing = 6;
constexpr int kMargin = 11;
// Side of the square icon label in pixels; the minimum and maximum are both set to it, so the
// layouts can neither stretch nor shrink the picture.
constexpr int kIconSide = 130;

} // namespace

void Ui_ZBRScannerCalibratorClass::setupUi(QDialog *dialog)
{
    // A name the caller already gave the dialog is kept; only an unnamed dialog gets the form's
    // class name.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QString::fromUtf8("ZBRScannerCalibratorClass"));
    // Only a starting size: the layouts can still grow the dialog when the word-wrapped labels
    // need more height.
    dialog->resize(470, 240);

    // Giving the dialog here makes this its top-level layout; every layout created below without a
    // parent is added into it and takes the dialog as parent through it.
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setSpacing(kSpacing);
    verticalLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(kSpacing);
    horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));
    verticalLayout_4 = new QVBoxLayout();
    verticalLayout_4->setSpacing(kSpacing);
    verticalLayout_4->setObjectName(QString::fromUtf8("verticalLayout_4"));
    m_labelIcon = new QLabel(dialog);
    m_labelIcon->setObjectName(QString::fromUtf8("m_labelIcon"));
    m_labelIcon->setMinimumSize(QSize(kIconSide, kIconSide));
    m_labelIcon->setMaximumSize(QSize(kIconSide, kIconSide));
    m_labelIcon->setBaseSize(QSize(kIconSide, kIconSide));
    // With scaled contents, any pixmap set on the label later is drawn at the fixed square size,
    // whatever its own size.
    m_labelIcon->setScaledContents(true);
    m_labelIcon->setAlignment(Qt::AlignCenter);
    m_labelIcon->setWordWrap(true);
    verticalLayout_4->addWidget(m_labelIcon);
    // The expanding spacer under the icon holds the icon at the top of its column when the text
    // beside it is taller.
    verticalSpacer = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_4->addItem(verticalSpacer);
    horizontalLayout->addLayout(verticalLayout_4);
    // Fixed 20-pixel gap between the icon column and the maintenance text.
    horizontalSpacer = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    m_labelMaintenanceText = new QLabel(dialog);
    m_labelMaintenanceText->setObjectName(QString::fromUtf8("m_labelMaintenanceText"));
    // Expanding horizontally lets the text take all the width right of the icon, and word wrap
    // breaks its lines at that width.
    m_labelMaintenanceText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_labelMaintenanceText->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    m_labelMaintenanceText->setWordWrap(true);
    horizontalLayout->addWidget(m_labelMaintenanceText);
    verticalLayout->addLayout(horizontalLayout);

    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setSpacing(kSpacing);
    verticalLayout_2->setObjectName(QString::fromUtf8("verticalLayout_2"));
    m_labelStatusText = new QLabel(dialog);
    m_labelStatusText->setObjectName(QString::fromUtf8("m_labelStatusText"));
    // Expanding both ways and bottom-aligned, so the status text sits just above the progress bar
    // however much spare height the dialog has.
    m_labelStatusText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_labelStatusText->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignBottom);
    m_labelStatusText->setWordWrap(true);
    verticalLayout_2->addWidget(m_labelStatusText);
    m_progressBar = new QProgressBar(dialog);
    m_progressBar->setObjectName(QString::fromUtf8("m_progressBar"));
    // The bar starts empty; its range stays the QProgressBar default of 0 to 100.
    m_progressBar->setValue(0);
    verticalLayout_2->addWidget(m_progressBar);

    verticalLayout_3 = new QVBoxLayout();
    verticalLayout_3->setSpacing(kSpacing);
    verticalLayout_3->setObjectName(QString::fromUtf8("verticalLayout_3"));
    line = new QFrame(dialog);
    line->setObjectName(QString::fromUtf8("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    verticalLayout_3->addWidget(line);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setSpacing(kSpacing);
    horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
    // The expanding spacer before the button pushes it to the right edge.
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer_2);
    m_pushButton = new QPushButton(dialog);
    m_pushButton->setObjectName(QString::fromUtf8("m_pushButton"));
    horizontalLayout_2->addWidget(m_pushButton);
    verticalLayout_3->addLayout(horizontalLayout_2);
    // The button row nests inside the status column, so top to bottom the dialog reads: icon and
    // text row, status line, progress bar, separator line, button row.
    verticalLayout_2->addLayout(verticalLayout_3);
    verticalLayout->addLayout(verticalLayout_2);

    // The texts come last because retranslateUi dereferences the label and button pointers created
    // above.
    retranslateUi(dialog);
}

void Ui_ZBRScannerCalibratorClass::retranslateUi(QDialog *dialog)
{
    // Every text uses the form's own context "ZBRScannerCalibratorClass", so translations must be
    // keyed on it.
    dialog->setWindowTitle(
        QCoreApplication::translate("ZBRScannerCalibratorClass", "ZBRScannerCalibrator", nullptr));
    m_labelIcon->setToolTip(QString());
    // The tests expect the shown dialog to carry other texts and a picture here, so these strings
    // last only until the dialog sets its own.
    m_labelIcon->setText(
        QCoreApplication::translate("ZBRScannerCalibratorClass", "Do Not Translate", nullptr));
    m_labelMaintenanceText->setText(
        QCoreApplication::translate("ZBRScannerCalibratorClass", "TextLabel", nullptr));
    m_labelStatusText->setText(
        QCoreApplication::translate("ZBRScannerCalibratorClass", "TextLabel", nullptr));
    m_pushButton->setToolTip(QString());
    m_pushButton->setText(
        QCoreApplication::translate("ZBRScannerCalibratorClass", "PushButton", nullptr));
}
