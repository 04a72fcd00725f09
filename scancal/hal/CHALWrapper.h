/*
 * CHALWrapper: the calibration tool's connection to its scanner. It finds the device key by
 * the symbolic name, creates the in-process HAL by the key's INPROC_CLSID, opens the scanner
 * and holds the HAL lock until UnInitialize, reads the supported languages, loads the settings
 * plug-in for its pictures and translations, and starts and polls one calibration or cleaning.
 *
 * Decisions:
 * - Every non-zero HAL answer is a failure, 170 and 12 included.
 * - A poll that fails is no failure of the call: it reports status 6 with the texts of a lost
 *   connection.
 *
 * Ownership: owns the HAL reference and the plug-in loader (which owns the plug-in's
 * interfaces). Thread rule: the GUI thread only.
 */
#pragma once

#include <QCoreApplication>
#include <QString>
#include <memory>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"

#include "foundation/logging/LogBlock.h"

class IOrvModuleBase;
class IOrvModuleScanner;
class QPluginLoader;

/* The operation's status values, as the driver reports them. */
enum : ULONG {
    ZBRCAL_STATUS_WAITING_FOR_TARGET = 3,
    ZBRCAL_STATUS_IN_PROGRESS = 4,
    ZBRCAL_STATUS_COMPLETE = 5,
    ZBRCAL_STATUS_COMPLETE_WITH_ERROR = 6,
    ZBRCAL_STATUS_CANCELED = 7,
};

class CHALWrapper
{
    DECLARE_LOG_BLOCK(u"");
    Q_DECLARE_TR_FUNCTIONS(CHALWrapper)

public:
    explicit CHALWrapper(bool bCleaning);
    virtual ~CHALWrapper();
    CHALWrapper(const CHALWrapper &) = delete;
    CHALWrapper &operator=(const CHALWrapper &) = delete;

    /* 0 when the scanner is open and locked and the plug-in loaded. */
    HRESULT Initialize(const std::u16string &strSymbolicName);
    /* 0 when the operation started. */
    HRESULT StartOperation();
    /* Always 0; a failed poll reports status 6. */
    HRESULT GetOperationStatus(bool bCancel, ULONG &ulStatus);
    void UnInitialize();
    /* The text through the plug-in's translation when it offers one. */
    QString Translate(const QString &text) const;

    bool IsCleaning() const { return m_bCleaning; }
    bool CancelAllowed() const { return m_bCancelAllowed != 0; }
    bool IsRunning() const { return m_bRunning != 0; }
    void SetRunning(bool bRunning) { m_bRunning = bRunning ? 1 : 0; }
    int Progress() const { return m_nProgress; }
    void SetProgress(int nProgress) { m_nProgress = nProgress; }
    const QString &Text() const { return m_strText; }
    const QString &ErrorMessage() const { return m_strErrorMessage; }
    const QString &MaintenanceText() const { return m_strMaintenanceText; }
    const QString &StatusText() const { return m_strStatusText; }
    const std::u16string &ShortName() const { return m_strShortName; }
    const std::u16string &SupportedLanguages() const { return m_strSupportedLanguages; }
    IOrvModuleBase *Module() const { return m_pModule; }

private:
    HRESULT CreateHAL();
    HRESULT OpenAndLock();
    void ReadSupportedLanguages();
    HRESULT LoadPlugin();
    /* Control with empty VARIANTs; a failure is logged as a caught exception. */
    HRESULT SendHALControl(LONG lCode, const WCHAR *strXMLIn, BSTR *pstrXMLOut);
    void ReadStartReply(BSTR strReply);
    void ReadStatusReply(ULONG ulStatus, BSTR strReply);
    void ReportLostConnection(BSTR strXMLOut);
    void ReleaseHAL();
    /* The failure lines of a control call that did not answer 0. */
    void LogFailedControl(HRESULT hr, BSTR strXMLOut);

    std::u16string m_strSymbolicName;
    std::u16string m_strHALCLSID;
    std::u16string m_strInprocCLSID;
    std::u16string m_strHALModel;
    std::u16string m_strVendor;
    std::u16string m_strFriendlyName;
    std::u16string m_strShortName;
    std::u16string m_strPluginPath;
    std::u16string m_strSupportedLanguages = u"E";
    const bool m_bCleaning;
    BYTE m_bCancelAllowed = 1;
    BYTE m_bRunning = 0;
    int m_nProgress = 0;
    QString m_strText;
    QString m_strErrorMessage;
    QString m_strMaintenanceText;
    QString m_strStatusText;
    platform::ComPtr<IZBRHAL> m_pHAL;
    std::unique_ptr<QPluginLoader> m_pPluginLoader;
    IOrvModuleBase *m_pModule = nullptr;
    IOrvModuleScanner *m_pModuleScanner = nullptr;
};
