/*
 * CCmbBox: a combo box whose popup can be placed under the box's native window. Inside a
 * Win32 property sheet Qt's own placement of the popup is off, so the driver settings page
 * asks for the native placement.
 *
 * Thread rule: the GUI thread only.
 */
#pragma once

#include <QComboBox>

#include "scanpanel/base/ScanpanelExport.h"

class SCANPANEL_EXPORT CCmbBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CCmbBox(QWidget *parent = nullptr);

    void showPopup() override;

    /* Place the popup at the left and bottom of the box's native window. */
    bool m_bPopupUnderNativeWindow = false;
};
