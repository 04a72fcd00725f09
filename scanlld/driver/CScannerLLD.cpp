/*
 * The model's driver object: its settings object, identity and constants.
 *
 * Decisions: of the model's numeric parameters, 500, 200 and 200 are the overscan border and
 * the leading and trailing overscan, and the byte parameters 29 and 127 the window's
 * vendor-specific length and the halftone number; 200, 200 and 118000 have no settings member
 * and are not kept. The compiled-in resource ids (110, 120) are the constants the settings
 * host and the result template use; the model has no default firmware resource.
 */
#include "scanlld/driver/CScannerLLD.h"

#include "scanlld/device/ScannerIds.h"
#include "scanlld/driver/FirmwareResources.h"
#include "scanlld/settings/CPQMTScannerSettings.h"

CScannerLLD::CScannerLLD(const std::u16string &strSymbolicName) : CZBRSorrelLLD(strSymbolicName)
{
    m_pSettings = std::make_unique<CPQMTScannerSettings>();
    m_pSettings->SetResourceLoader(&m_SettingsHost);
    m_strObjectPrefix = u"Global\\PQMTLLD_";

    m_pSettings->m_strProductName = u"Damsur Orbit Scanner";
    m_pSettings->m_strVendorName = u"Damsur Incorporated";
    m_pSettings->m_strModelCode = u"PQMT";
    m_pSettings->m_dwProductID = SCANNER_USB_PID;
    m_pSettings->m_dwVendorID = SCANNER_USB_VID;
    m_pSettings->m_nOverscanBorder = 500;
    m_pSettings->m_nOverscanLeading = 200;
    m_pSettings->m_nOverscanTrailing = 200;
    m_pSettings->m_nWindowVSPLength = 29;
    m_pSettings->m_nHalftoneNum = 127;

    m_SorrelScanner.SetNewProtocol(1);
    m_ulTimeout = 10000;
    m_ulDuplexLineMultiple = 32;
    m_ulSimplexLineMultiple = 32;
    m_strOldDriverObjectName = u"ROVod2006AVAVAD";
    g_uMasterFirmwareResourceId = 0;
    g_uSlaveFirmwareResourceId = 0;
    m_ulReleaseTimeout = 60000;
    m_Calibration.m_bWaitForTarget = 1;
    m_Calibration.m_bShowErrMessage = 1;
    m_Calibration.m_strCalibrationText
        = u"To maintain the scanner's quality it needs to be calibrated periodically.\n\n"
          u"Please insert the calibration page in the scanner as shown in the image.\n\n"
          u"Caution: do not attempt to calibrate the scanner with any other type of "
          u"document(i.e. white paper or a copy of the calibration page).";
    m_bPadEnabled = true;
}

CScannerLLD::~CScannerLLD()
{
    /* The calibration thread calls this object's operations: it ends before any part of the
     * object is destroyed (its owner keeps an object whose thread would not). */
    EndCalibrationThread();
}
