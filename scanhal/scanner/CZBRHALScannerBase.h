/*
 * CZBRHALScannerBase: the HAL scanner object, the server side of IZBRHAL. It binds the driver
 * library by its two exports, owns its driver handle, its lock, the file mappings its client
 * named, its raster-block container and two XML scratch stores, and turns the IZBRHAL calls
 * into driver calls.
 *
 * Decisions:
 * - The driver is loaded by the plain name the module hands over; a library without both
 *   exports is freed and the object has no driver (every driver-bound request: E_FAIL).
 * - This system has one model; its code, PQMT, names the model's folders and keys.
 *
 * Ownership: the parent creates and destroys the object; the object owns everything above.
 * The button-poll thread's body is the instantiated class's.
 *
 * Thread rule: the IZBRHAL bodies of a client's object run one at a time on its client's
 * connection thread, beside other clients' calls. m_cs serialises lock (its driver wait
 * included), unlock, the disconnect of the close code and the events forwarded to the
 * driver from the control handler's thread; the button thread of the service-owned object
 * shares the device handle and the flags without it (it is stopped before the device is
 * closed), except that a thread left by its stop closes the device as it ends under m_cs, which
 * a resume's clear of the pending presses takes as well.
 */
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/kernel/handleapi.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/lld/scanlld.h"

#include "foundation/logging/LogBlock.h"

#include "scanhal/scanner/IZBRHALScannerBase.h"

class MSXML6StoreSTL;
struct HALControlCode;
struct IRasterBlocks;
struct IRasterBlockDescriptor;

/* The longest a client's lock waits for the driver: the wait holds the object's lock, which
 * the events forwarded to it wait for. */
constexpr DWORD ZBRHAL_MAX_LOCK_TIMEOUT = 10000;

/* The most a client's code 16 allocates, and the largest output of code 30. */
constexpr LONGLONG ZBRHAL_MAX_RASTER_MEMORY = 256LL << 20;
constexpr DWORD ZBRHAL_MAX_PASS_THROUGH = 1 << 20;

/* The model code of this system's scanner. */
inline constexpr const WCHAR *ZBRHAL_MODEL_CODE = u"PQMT";

class CZBRHALScannerBase : public IZBRHALScannerBase
{
    DECLARE_LOG_BLOCK(u"CZBRHALScannerBase Interface");

public:
    /* Whether a thread started by this object has not ended yet. */
    bool ThreadHolds();

    CZBRHALScannerBase(IHALScannerParent *pParent, const std::u16string &strSymbolicName,
                       const std::u16string &strLLDName, const std::u16string &strFirmwareUpdater,
                       bool bServiceOwned);
    CZBRHALScannerBase(const CZBRHALScannerBase &) = delete;
    CZBRHALScannerBase &operator=(const CZBRHALScannerBase &) = delete;
    ~CZBRHALScannerBase() override;
    /* While its button thread runs, the object outlives its owner's delete (the thread is
     * told to stop) and the thread's end destroys it. */
    void operator delete(CZBRHALScannerBase *pScanner, std::destroying_delete_t);

    HRESULT raw_LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) override;
    HRESULT raw_UnlockScanner(LONG *lpStatus) override;
    HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                        VARIANT *pvBufOut) override;
    HRESULT raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) override;
    HRESULT SessionStateChanged(DWORD dwEventCode) override;
    HRESULT CreateObjectInConsoleSession(REFCLSID clsid, REFIID riid, void **ppObject) override;
    bool IsFirmwareUpdateWanted() override;
    LONG GetPID() override;
    DWORD GetConsoleSession() override;
    IHALScannerParent *GetParent() override;
    bool IsCalibrationWanted() override;
    void SetButtonsEnabled(bool bEnabled) override;
    void DeviceEvent(DWORD dwEventType, const std::u16string &strDeviceName,
                     REFCLSID clsid) override;
    bool OpenScanner() override;
    void CloseScanner() override;
    void StartButtonThread() override;
    void StopButtonThread() override;
    DWORD GetDisableButtonsMask(const std::u16string &strModel) override;
    bool GetExtendedSleepTime(const std::u16string &strModel, DWORD &dwExtendedSleepTime,
                              DWORD &dwMax) override;
    bool RepeatTimer(const std::u16string &strEventName, DWORD dwMinutesA,
                     DWORD dwMinutesB) override;
    bool ConsumeNamedEvent(const std::u16string &strName) override;
    bool SetNamedEvent(const std::u16string &strName) override;
    BOOL LLDRead(BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut, BSTR *pstrMetaOut,
                 DWORD *pdwBoundary) override;
    bool UpdateCountersInRegistry(PVOID pvDevHandle) override;

    /* The moniker that names the class in the active console session. */
    static std::u16string ConsoleSessionMoniker(REFCLSID clsid);

    /* True while the object has a usable driver library. */
    bool HasDriver() const { return m_hLLD != nullptr; }
    /* The device's FriendlyName, which names the button-event consumer's events. */
    void SetFriendlyName(const std::u16string &strFriendlyName);
    std::u16string GetFriendlyName();

protected:
    /* One driver control call with the result document parsed into m_pResultXml when the call
     * fails; the document is freed. *pbstrOut, when given, receives the XML out. */
    BOOL CallLLD(PVOID pvDevHandle, DWORD dwControlCode, BSTR strIn, BSTR *pbstrOut, PVOID pIn,
                 SIZE_T stSizeIn, PVOID pOut, SIZE_T *pstSizeOut, std::u16string *pstrError);
    /* The /Result/ErrorCode of a driver result document; nDefault when it has none. */
    LONG ResultErrorCode(const std::u16string &strDocument, LONG nDefault);
    /* True when a failed driver Read turned the call away before any step of a job, so that
     * it stored no boundary: no driver, no result document, or a refusing code. */
    bool IsRefusal(BSTR strResult);
    /* Parses the text into the store with the document element current. */
    static bool LoadXml(MSXML6StoreSTL &store, const WCHAR *text);
    /* Frees the driver library and forgets its exports. */
    void FreeLLD();

    /* The codes of raw_Control that are not a plain driver call through the code table. */
    HRESULT ControlDriver(const HALControlCode &code, BSTR strXMLIn, BSTR *strXMLOut,
                          VARIANT *pvBufIn, VARIANT *pvBufOut);
    HRESULT ControlOpen();
    /* Unlocks (clearing this client's reading mark) and closes the device: code 15 and the
     * destructor. E_FAIL when the close fails. */
    HRESULT Disconnect();
    HRESULT ControlAllocateRasterBlocks(BSTR strXMLIn, BSTR *strXMLOut);
    void ReleaseRasterBlocks();
    HRESULT ControlAllocateVBuffer(BSTR strXMLIn);
    HRESULT ControlReleaseVBuffer(BSTR strXMLIn);
    /* The buffer object of a client's mapping for one read: the one kept for a name code 20
     * registered, else a new one opened by name; E_ACCESSDENIED when the mapping belongs to
     * another user than the caller's. */
    HRESULT OpenClientBuffer(BSTR name, bool bName, platform::ComPtr<IVBuffer> &buffer);
    HRESULT ControlPassThrough(BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn, VARIANT *pvBufOut);
    /* The process id a client claims in pvBufIn: E_FAIL (logged for the code) when it is no
     * VT_UI4, E_ACCESSDENIED when it is not the caller's. */
    HRESULT ClaimedProcessId(const WCHAR *pszCode, VARIANT *pvBufIn, LONG *plPID);
    HRESULT ControlSetProcessId(VARIANT *pvBufIn);
    HRESULT ControlDisableButtonThread(VARIANT *pvBufIn);
    HRESULT ControlEnableButtonThread();
    void ControlExtractHelp(BSTR strXMLIn);

    /* Tells the button thread to stop and waits up to dwWait for it; closes its events and
     * the device when it ended, else leaves them to the thread's end. */
    void LeaveButtonThread(DWORD dwWait);
    /* Closes the button thread's events and the device once the thread has ended. */
    void CloseAfterButtonThread();
    static DWORD WINAPI ButtonThreadEntry(LPVOID pScanner);
    /* The thread's last step: what its stop left, then the object when its owner let go. */
    void ButtonThreadEnded();
    static void Destroy(CZBRHALScannerBase *pScanner);

    /* The read path of raw_Read once its arguments are checked. */
    HRESULT ReadBlocks(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary);
    /* Appends the store's current node to the Operation document. */
    bool AppendToOperation(MSXML6StoreSTL &store);
    void LogReadFailure(MSXML6StoreSTL &result, LONG lErrorCode);
    /* The driver's stream image into image (empty when it has none); E_FAIL when its fetch
     * fails, with the failure on the block's descriptor and in the Operation document. */
    HRESULT FetchStreamImage(IRasterBlockDescriptor *pBlockDescriptor, std::vector<BYTE> &image);
    /* Ends the job of a client whose process has ended, in the middle of its read: E_ABORT. */
    HRESULT CancelJobOfEndedClient();
    /* The metadata record into the client's metadata buffer. */
    HRESULT WriteMetaRecord(IVBuffer *pMeta, const std::vector<BYTE> &image);

    IHALScannerParent *m_pParent;
    std::u16string m_strSymbolicName;
    std::u16string m_strLLDName;
    std::u16string m_strFirmwareUpdater;
    bool m_bServiceOwned;
    HMODULE m_hLLD = nullptr;
    LLDControlProc m_pfnControl = nullptr;
    LLDReadProc m_pfnRead = nullptr;
    std::atomic<BOOL> m_bScannerOpened {FALSE};
    std::atomic<PVOID> m_pvDevHandle {nullptr};
    BOOL m_bLocked = FALSE;
    /* Recorded on the client's thread, read by sweeps on others. */
    std::atomic<LONG> m_lPID {0};
    std::atomic<DWORD> m_dwConsoleSession {0xFFFFFFFF};
    std::atomic<bool> m_bButtonsEnabled {true};
    BYTE m_bUpdateCounters = 0;
    BYTE m_bNotifyBeforeClose = 0;
    /* A mapping a client named by code 20, and the buffer object its reads write through:
     * kept until code 21 or the object goes, so its pages stay mapped across reads. */
    struct ClientVBuffer {
        platform::UniqueKernelHandle hMapping;
        platform::ComPtr<IVBuffer> pBuffer;
    };
    std::map<std::u16string, ClientVBuffer> m_mapVBuffers;
    platform::ComPtr<IRasterBlocks> m_pRasterBlocks;
    /* The class objects of the objects each read creates, got by the first read: looking the
     * classes up in the registry again cost every read more than its work with them. */
    platform::ComPtr<IClassFactory> m_pRasterBlocksClass;
    platform::ComPtr<IClassFactory> m_pDescriptorClass;
    platform::ComPtr<IClassFactory> m_pVBufferClass;
    std::unique_ptr<MSXML6StoreSTL> m_pOperationXml;
    std::unique_ptr<MSXML6StoreSTL> m_pResultXml;
    platform::UniqueKernelHandle m_hButtonThread;
    platform::UniqueKernelHandle m_hStopEvent;
    platform::UniqueKernelHandle m_hStartedEvent;
    std::atomic<bool> m_bThreadStarted {false};
    DWORD m_dwThreadWait = 60000; /* how long a start or a stop waits for the button thread */
    std::mutex m_csThreadHold; /* guards the three below */
    bool m_bThreadHolds = false; /* a started button thread has not ended */
    bool m_bThreadLeft = false; /* its stop timed out: its end closes what it used */
    bool m_bOwnerReleased = false; /* deleted meanwhile: its end destroys the object */
    std::recursive_mutex m_cs;
    std::mutex m_nameLock; /* guards m_strFriendlyName */
    std::u16string m_strFriendlyName;
};
