/*
 * CZBRSorrelLLD: the driver object of scanners whose engine speaks the Sorrel command set.
 * It holds the driver state (m_ulStatus, LLD_STATUS_*) and every operation a device-bound
 * control code reaches: open, close, lock and unlock with the exclusive-use semaphore, status,
 * cancel, the HAL's session events, the configuration read at open, the settings strings,
 * scanner information and counters, buttons, sensors and indicators, calibration, firmware
 * update, and the scan path (preparation, the image read with its pad mode, the metadata of
 * each piece). Each group of operations lives in a file of its own (CZBRSorrelLLD*.cpp).
 *
 * Decisions:
 * - Threads are never killed. The buttons thread and the calibration thread stop
 *   cooperatively (an end event, interruptible pauses, engine commands with time-outs) and are
 *   joined with the time-outs of the driver; when a time-out passes, the driver logs its text
 *   and answers its code, but the thread is never left running on a freed object: the owner
 *   destroys the object only once EndCalibrationThread() or CalibrationThreadEnded() says
 *   the calibration thread has ended.
 * - The buttons thread holds no reference to its driver object: it owns copies of the device
 *   path and of the handles it needs, so closing the object that started it is safe.
 *
 * Ownership: created for one device path by the open code of the exports, which owns and
 * destroys it. Owns its device file, command interface, settings object and named-object
 * handles, the calibration run with its thread, the firmware update's work and the
 * indicators'. Thread rule: one call at a time (the export's device entry); SessionStateChanged may
 * run beside another call.
 */
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/kernel/handleapi.h"
#include "platform/oleaut/bstr.h"

#include "scanlld/device/CUSBDevice.h"
#include "scanlld/driver/CalibrationRun.h"
#include "scanlld/driver/FirmwareUpdate.h"
#include "scanlld/driver/Indicators.h"
#include "scanlld/driver/JpegFraming.h"
#include "scanlld/driver/MetaDataCache.h"
#include "scanlld/driver/ScanJob.h"
#include "scanlld/lld/CZBRBaseLLD.h"
#include "scanlld/lld/LLDSettingsHost.h"
#include "scanlld/settings/CScannerSettings_SR.h"
#include "scanlld/sorrel/CSorrelInterface.h"

/* Driver states (m_ulStatus). */
constexpr ULONG LLD_STATUS_CLOSED = 0;
constexpr ULONG LLD_STATUS_OPEN = 1;
constexpr ULONG LLD_STATUS_LOCKED = 2;
constexpr ULONG LLD_STATUS_WARMING_UP = 3;
constexpr ULONG LLD_STATUS_SCANNING = 4;
constexpr ULONG LLD_STATUS_CALIBRATING = 5;

/* Job state of the read path once no job runs. */
constexpr ULONG LLD_JOB_STATE_ENDED = 6;

/* Events of SessionStateChanged. */
constexpr DWORD LLD_SESSION_CLEAR_BUTTONS = 0x4112;
constexpr DWORD LLD_SESSION_DEVICE_ARRIVAL = 0x8000;
constexpr DWORD LLD_SESSION_DEVICE_REMOVED = 0x8004;

struct ReadCall;

class CZBRSorrelLLD : public CZBRBaseLLD
{
    DECLARE_LOG_BLOCK(u"ZBR Sorrel LLD");

public:
    explicit CZBRSorrelLLD(const std::u16string &strSymbolicName);
    ~CZBRSorrelLLD() override;

    /* ---- Control dispatch and settings strings ---- */
    DWORD DoControlCode(DWORD dwControlCode, BSTR strIn, BSTR *pstrOut, PVOID pIn, SIZE_T stSizeIn,
                        PVOID pOut, SIZE_T *pstActualSizeOut) override;
    DWORD Read(BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut, BSTR *pstrMetaOut,
               DWORD *pdwBoundary) override;
    /* The engine's texts (the driver's own table is asked first by GetLastError). */
    std::u16string GetLastErrorString(DWORD dwErrorCode) override;

    /* ---- State machine ---- */
    /* The state; in state 2 the engine is asked whether it is ready or warming up. */
    virtual ULONG GetStatus();
    /* The first four bytes of pIn are the wait for the exclusive-use semaphore, ms. */
    virtual DWORD LockScanner(PVOID pIn, SIZE_T stSizeIn);
    virtual DWORD UnlockScanner();
    virtual DWORD OpenScanner();
    virtual DWORD CloseScanner();
    virtual DWORD ResetHardware();
    virtual DWORD CancelOperation();
    /* The first four bytes of pIn are the event (LLD_SESSION_*). */
    virtual DWORD SessionStateChanged(PVOID pIn, SIZE_T stSizeIn);

    /* ---- Settings strings ---- */
    virtual DWORD ResetCurrentSettings(BSTR *pstrOut);
    virtual DWORD GetScannerSupportedString(BSTR *pstrOut);
    virtual DWORD GetScannerCurrentString(BSTR *pstrOut);
    virtual DWORD SetScannerCurrentString(BSTR strIn);
    virtual DWORD ExecGenericControl(BSTR strIn, DWORD dwArgument);
    virtual DWORD ReservedControl(PVOID pIn, BSTR strIn);

    /* ---- Scanner information and counters ---- */
    virtual DWORD GetScannerInfoString(BSTR *pstrOut);
    virtual DWORD ResetScannerCounter(PVOID pIn, SIZE_T stSizeIn, BSTR strIn);

    /* ---- Buttons, sensors and indicators ---- */
    virtual DWORD PollSensor(PVOID pOut, BSTR strIn);
    virtual DWORD PollButton(PVOID pOut, BSTR strIn);
    virtual DWORD PollButtons(BSTR *pstrOut);
    virtual DWORD GetIndicator(PVOID pOut, SIZE_T *pstActualSizeOut, BSTR strIn);
    virtual DWORD SetIndicator(PVOID pIn, SIZE_T stSizeIn, BSTR strIn);
    virtual DWORD ExecControl(PVOID pIn, SIZE_T stSizeIn, BSTR strIn);
    virtual DWORD MediaCheck(BYTE *pbyStatus);
    virtual DWORD WriteToLCD(PVOID pIn, SIZE_T stSizeIn, BSTR strIn);

    /* ---- Calibration ---- */
    virtual DWORD StartCalibration(BSTR *pstrOut);
    /* pIn: the first u32 is a cancel request; pOut: the status as u32. */
    virtual DWORD GetCalibrationStatus(PVOID pIn, PVOID pOut, SIZE_T stOutBuffSize, BSTR *pstrOut);
    virtual bool IsCalibrated();
    virtual bool IsCalibrationDone();
    /* Before the object goes: ends the calibration thread, waiting up to the destruction's
     * limit. False (logged) when it still runs: it uses this object, which must then be kept
     * until CalibrationThreadEnded(). */
    bool EndCalibrationThread();
    /* The calibration thread has ended, or none exists. */
    bool CalibrationThreadEnded() const;

    /* ---- Firmware update ---- */
    virtual DWORD FlashFirmware(const BYTE *pMaster, DWORD dwMasterSize, const BYTE *pSlave,
                                DWORD dwSlaveSize);
    virtual DWORD WriteFirmware(PVOID pIn, SIZE_T stSizeIn, BSTR strFirmware);
    virtual DWORD WriteDefaultFirmware();
    /* The 10-byte information block of an image; 15 when *pdwCapacity is below 10. */
    virtual DWORD BuildFirmwareInfo(const BYTE *pImage, DWORD dwImageSize, BYTE *pInfo,
                                    DWORD *pdwCapacity);
    virtual bool CheckFirmwareBuffers(const BYTE *pMaster, DWORD dwMasterSize, const BYTE *pSlave,
                                      DWORD dwSlaveSize);
    virtual bool CanUpdateFirmware();

    /* ---- Scan preparation (CZBRSorrelLLDPrepare.cpp) ---- */
    /* *pbyMediaCheck: in non-zero asks for a media check; out the media status. */
    DWORD PrepareScan(BYTE *pbyMediaCheck);
    /* A one-line scan of the empty feeder into pBuffer (*pdwSize bytes, front then back). */
    DWORD ReadBackground(BYTE *pBuffer, DWORD *pdwSize);
    void ComputeBackgroundLevels(const WindowDescriptor &desc, const BYTE *pData, bool bBothSides);
    /* Sends the tables scaled by dwScale; tables receives luminance then chrominance. */
    bool ChrominanceQuantizationTable(DWORD dwScale, BYTE (&tables)[128]);
    DWORD GetLuminanceQuantizationTable(const BYTE **ppTable) const;
    DWORD GetChrominanceQuantizationTable(const BYTE **ppTable) const;
    bool ReadBackgroundRaster(BYTE *pBuffer, DWORD dwLength);
    void GetGammaTable(BYTE **ppRed, BYTE **ppGreen, BYTE **ppBlue, WORD *pwSize);
    /* Called with the window block before SET WINDOW; does nothing in this model. */
    virtual void AdjustWindowData(SorrelWindowData &window);

    /* ---- Read path (CZBRSorrelLLDRead.cpp) ---- */
    /* The image READ: clears the command information, reads, then signals the wake-up
     * event. */
    BOOL ReadImageData(BYTE *pBuffer, DWORD dwLength, DWORD *pdwValid, BYTE *pbyEndOfPage,
                       DWORD *pdwPixels, DWORD *pdwLines, DWORD *pdwBytes, BYTE *pbyMarker);

    /* ---- Pad path (CZBRSorrelLLDPad.cpp) ---- */
    /* Fills dwLength bytes with the current side's background fill byte; 0. */
    DWORD FillWithBackground(BYTE *pBuffer, DWORD dwLength);

    /* ---- Metadata document (CZBRSorrelLLDMetaData.cpp) ---- */
    /* The Result document of a piece into *pstrMetaData (a new BSTR); false, *pstrMetaData
     * null and the failure logged otherwise. */
    virtual bool GenerateMetaData(const WindowDescriptor &desc, DWORD dwLines, DWORD dwBytes,
                                  bool bEndOfImage, BSTR *pstrMetaData,
                                  const WCHAR *szDocumentSourceID, DWORD dwSenseWidth,
                                  DWORD dwSenseLength, DWORD dwSenseSize, bool bBlankPage);

    /* ---- Configuration at open ---- */
    virtual DWORD GetScannerCfg(bool bTalkToDevice);
    virtual bool SendPowerSavingTime(WORD wMinutes);
    virtual bool SendPowerOffTime(WORD wMinutes);
    virtual bool IsPowerTimeSupported(const SorrelInq &inquiry);

    /* ---- The older driver's lock ---- */
    virtual bool LoadOldLLDSyncObject();
    virtual bool UnLoadOldLLDSyncObject();
    virtual bool ReleaseOldLLDSyncObject();
    virtual bool AcquireOldLLDSyncObject(DWORD dwMilliseconds);

protected:
    CUSBDevice m_ScannerDevice;
    CSorrelInterface m_SorrelScanner;
    LLDSettingsHost m_SettingsHost;
    std::unique_ptr<CScannerSettings_SR> m_pSettings;

    /* Per-device right to run the buttons thread (auto-reset, created signalled). */
    platform::UniqueKernelHandle m_hButtonThreadEvent;
    /* The older driver's lock while loaded. */
    platform::UniqueKernelHandle m_hOldDriverSyncObject;
    /* This object holds the older driver's lock (taken by its acquire, not yet released). */
    bool m_bOldDriverLockHeld = false;
    std::u16string m_strOldDriverObjectName;

    BYTE m_bReopenAfterEvent = 1;
    /* An arrival came while a client held the scanner; the file is reopened at the first
     * device-bound code outside a job. */
    std::atomic<bool> m_bArrivalPending {false};
    ULONG m_ulButtonThreadWait = 1000;
    ULONG m_ulShortTimeout = 500;
    ULONG m_ulReserveTimeout = 500;
    ULONG m_ulFlashTimeout = 120000;
    ULONG m_ulReleaseTimeout = 10000;
    ULONG m_ulDuplexLineMultiple = 1;
    ULONG m_ulSimplexLineMultiple = 1;
    ULONG m_ulDuplexJpegLineMultiple = 8;
    ULONG m_ulSimplexJpegLineMultiple = 8;
    /* The read state of the scan path. */
    ScanJob m_Job;
    /* Model switch: pad mode may be armed for an uncompressed job without overscan. */
    bool m_bPadEnabled = false;
    /* Window length modes: Data.Length 71 with the first, 66 with the second, else 62. */
    bool m_byWindowLengthMode[2] {};

    /* The calibration run and its thread. */
    CalibrationRun m_Calibration;
    /* The work of the firmware update's steps. */
    FirmwareUpdate m_Firmware;
    /* The work of the indicator items. */
    Indicators m_Indicators;

    /* Helpers of the state machine and the configuration (CZBRSorrelLLD.cpp,
     * CZBRSorrelLLDConfig.cpp). */
    /* The precondition of an operation on the state: false, logged as "<szOperation> failed
     * because m_ulStatus is <state>", when bPermitted is false; the caller then answers
     * LLD_ERR_WRONG_SEQUENCE. */
    bool StatePermits(bool bPermitted, const WCHAR *szOperation);
    /* Starts the process's buttons thread when the scanner has buttons, the process runs none
     * and the device's right is free; a failure is logged and does not fail the open. */
    void StartButtonsThreadIfFree();
    /* Stops the process's buttons thread; false (logged) when it ran past the wait. */
    bool StopProcessButtonsThread();
    /* The end of a lock: state 1, then the older driver's lock and the semaphore given back. */
    void GiveBackLock();
    void CloseDeviceFile();
    /* Closes and reopens the device file with a drain, under the engine command lock. */
    void ReopenDeviceFile();
    /* Before a device-bound code, and as a lock turns the object locked: reopens the file
     * when it is closed, or when an arrival came and no job runs. */
    void ReopenDeviceFileIfDue();
    /* Reads the LCD string table into the process's data (12-byte protocol only). */
    DWORD ReadLcdStringData();
    /* Sends corrected power time-outs and keeps in the record those the engine took. */
    void HoldPowerTimesInLimits(const SorrelInq &inquiry, SorrelNVMData &nvData);
    /* The engine's last error, or 0x8002 when it holds none. */
    DWORD EngineError() const;

    /* Helpers of the dispatch and information (CZBRSorrelLLDDispatch.cpp,
     * CZBRSorrelLLDInfo.cpp). */
    /* The NVRAM record GetScannerInfoString has just read from the scanner, when it was read
     * without error and is valid (BornDay not 0): a counter reset writes back only such a
     * record, read in the same call, never the process's copy, which other objects change. */
    std::optional<SorrelNVMData> m_FreshNvData;
    /* A failed settings change: the saved current document back, and in g_NvDataCopy the
     * power times the merge changed (from snapshot to merged) back to their old values. */
    void RollBackSettings(BSTR strSaved, const SorrelNVMData &merged,
                          const SorrelNVMData &snapshot);

    /* Helpers of the state machine (CZBRSorrelLLD.cpp). */
    /* Aborts the multifed page let pass that the engine still holds (none: 0), which would
     * otherwise become the next job's first page; the engine's error of the abort. */
    DWORD AbortMultifedPage();
    /* RELEASE UNIT control 1, then control 2 for a reserved unit (12-byte protocol); 0 or the
     * engine's error, logged (31, canceled, does not stop the second). */
    DWORD AbortUnit();

    /* Helpers of buttons, sensors and calibration (CZBRSorrelLLDDevices.cpp,
     * CZBRSorrelLLDCalibration.cpp). */
    /* Loads the supported document into store and selects the client's item (strIn) in it:
     * 0, 0x8002 without a document, 0x8006 (logged under the operation's name) when the
     * selection fails or selects nothing. */
    DWORD SelectDeviceItem(MSXML6StoreBSTR &store, BSTR strIn, const WCHAR *szOperation);

    /* Helpers of the read path (CZBRSorrelLLDRead.cpp). Steps that fail throw the result
     * code as an LLDError, caught by Read. */
    /* One piece: 0, 69, 77, or the result of the inner call of a pad switch. */
    DWORD ReadPiece(ReadCall &call);
    /* The job's start: its counters cleared and the job prepared. */
    void BeginJob();
    void TakeWindowValues(ReadCall &call);
    /* The media check of a job continued after a multifeed; false when it answered 69. */
    bool ContinueAfterMultifeed(ReadCall &call);
    DWORD HeaderPiece(ReadCall &call);
    DWORD DataPiece(ReadCall &call);
    void SizeTransfer(ReadCall &call);
    /* The engine sends the two open sides in turn, one READ each. */
    bool SidesTakeTurns(const ReadCall &call) const;
    /* The engine READ of the piece; false when the caller must call again with a larger
     * buffer (77). */
    bool ReadFromEngine(ReadCall &call);
    void ReadWithLineProbe(ReadCall &call);
    void TakeReadOutcome(ReadCall &call);
    void EndSideOrPage(ReadCall &call);
    void EndPage(ReadCall &call);
    void PrepareNextPage(ReadCall &call, BYTE byMediaStatus);
    void DeliverPiece(ReadCall &call);
    /* The metadata of the piece into *call.pMeta, a copy kept as the last document. */
    void DescribePiece(ReadCall &call, DWORD dwLines, DWORD dwSenseLength);
    DWORD AskForLargerBuffer(ReadCall &call);
    DWORD FailRead(ReadCall &call, DWORD dwError);
    /* The release of the unit at the job's end on the New protocol; answers the result. */
    DWORD ReleaseAtJobEnd(const ReadCall &call, DWORD dwResult);
    /* Whole lines of the current side's line length in dwBytes; 0 without a line length. */
    DWORD LinesIn(DWORD dwBytes) const;
    /* The descriptor of the parameter set the settings select. */
    WindowDescriptor CurrentWindow() const;

    /* Helpers of the pad path (CZBRSorrelLLDPad.cpp). */
    /* The length a padded side reaches (Tend). */
    ULONG PaddedSideLength(const ReadCall &call) const;
    /* The side's content line from the piece, before it is counted. */
    void FindContentLine(ReadCall &call);
    /* Shortens a counted piece to the side's content or to its padded length. */
    void TrimPiece(ReadCall &call);
    /* Starts pad mode after a short side; true when the call delivers no bytes and must
     * read the first pad piece at once. */
    bool SwitchToPad(ReadCall &call);
    DWORD PadPiece(ReadCall &call);

    /* Helpers of the metadata document (CZBRSorrelLLDMetaData.cpp). */
    /* The documents the job's metadata documents are built from: invalidated at a job start
     * and whenever the current settings are set or reset. */
    MetaDataCache m_MetaDataCache;
    /* The cache entry of the source and side, loaded when missing; null (the failure
     * logged) when the template or the current settings document can't be had. */
    MetaDataCache::Entry *MetaDataDocuments(const std::u16string &sourceID,
                                            const std::u16string &side);

private:
    /* Helpers of the scan preparation (CZBRSorrelLLDPrepare.cpp). */
    /* The steps of PrepareScan; a failure is logged and thrown as its LLDError code. */
    DWORD PrepareScanSteps(BYTE &byMedia);
    /* What a new job clears: the button presses, the deferred error, pad mode, the set
     * selection. */
    void StartJob();
    void ArmPadMode(const SorrelWindowData &window);
    /* The media check when byMedia asks for one (true then), and the paper flags; an empty
     * feeder without another document source throws 7. */
    bool CheckFeederPaper(BYTE &byMedia);
    void CheckLamp();
    /* The job's reservation and the image-processing block (12-byte protocol). */
    void ReserveJob(const SorrelWindowData &window);
    /* The parameter set of the page's document source, loaded into the window. */
    void ChooseParameterSet(SorrelWindowData &window);
    /* A second page from the other tray with another background: the unit is reset and the
     * job starts over. */
    void RestartAfterTrayChange(BYTE byMedia, const SorrelWindowData &window);
    /* Gamma tables, truncation lengths and the matrix again. */
    void SendToneAndTruncation();
    /* The background lines the engine delivers itself, and their levels. */
    void ReadEngineBackground(const SorrelWindowData &window);
    /* The page's reservation, and SCAN on the classic protocol. */
    void ReservePage();
    /* The window block of the selected set: the header and its descriptor, byte 44 clear. */
    void BuildWindowBlock(SorrelWindowData &window);
    void LoadSelectedDescriptor(SorrelWindowData &window);
    bool BackgroundKeyMatches(const SorrelWindowData &window) const;
    /* Frees the background raster and allocates dwSize bytes; 0x8009 is thrown when that
     * fails. */
    void AllocateBackground(DWORD dwSize);
    /* Background levels from the raster just read, for a window that is not line art. */
    void ComputeLevelsOfWindow(const SorrelWindowData &window);
    /* The one-line background scan for the window, and its levels. */
    void ScanBackground(const SorrelWindowData &window);
    /* The window, tables and transfer mode of a page. */
    void SendWindowAndTables(SorrelWindowData &window, bool bFeederPage);
    void ReadTransferMode();
    /* The colour matrix of the selected set, when the engine takes one. */
    void SendMatrixIfTaken(const WCHAR *szFailure);
    void SendGammaTablesOfSet(const WCHAR *szFailure);
    /* Logs the text and throws the code. */
    [[noreturn]] void FailPreparation(const WCHAR *szText, DWORD dwCode);
    /* Nothing when the command succeeded; otherwise FailPreparation with the engine's
     * error. */
    void RequireCommand(BOOL bSucceeded, const WCHAR *szFailure);
};
