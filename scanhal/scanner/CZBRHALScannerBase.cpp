/*
 * The scanner object's life: construction with the driver's binding, the destructor's order
 * (mappings, container and stores, unlock, close), lock and unlock, open and close.
 */
#include "scanhal/scanner/CZBRHALScannerBase.h"

#include <algorithm>
#include <cstdint>

#include "platform/base/lasterror.h"
#include "platform/com/objbase.h"
#include "platform/kernel/synchapi.h"
#include "platform/module/library.h"
#include "platform/session/wtsapi32.h"
#include "platform/world/profile.h"

#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/util/MakerFolders.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanhal/scanner/HALCaller.h"
#include "scanhal/scanner/HALReadingMark.h"
#include "scanhal/scanner/ZBRHALEvents.h"
#include "scanhal/scanner/ZBRHALResults.h"

namespace {

constexpr int kOpenTries = 10;
constexpr DWORD kOpenRetryDelay = 500;

} // namespace

CZBRHALScannerBase::CZBRHALScannerBase(IHALScannerParent *pParent,
                                       const std::u16string &strSymbolicName,
                                       const std::u16string &strLLDName,
                                       const std::u16string &strFirmwareUpdater, bool bServiceOwned)
    : m_pParent(pParent), m_strSymbolicName(strSymbolicName), m_strLLDName(strLLDName),
      m_strFirmwareUpdater(strFirmwareUpdater), m_bServiceOwned(bServiceOwned)
{
    // Asks COM to unload any in-process server DLLs that are no longer in use before this object
    // loads its driver library.
    CoFreeUnusedLibraries();
    FUNC_TRACE(u"CZBRHALScannerBase");

    LOG_INFO(u"Attempting to load LLD named %s", m_strLLDName.c_str());
    m_hLLD = LoadLibraryW(m_strLLDName.c_str());
    if (m_hLLD) {
        m_pfnControl = reinterpret_cast<LLDControlProc>(GetProcAddress(m_hLLD, kLLDControlExport));
        if (!m_pfnControl)
            LOG_ERROR(u"Failed to import Control function, GetLastError=0x%08X", GetLastError());
        m_pfnRead = reinterpret_cast<LLDReadProc>(GetProcAddress(m_hLLD, kLLDReadExport));
        if (!m_pfnRead)
            LOG_ERROR(u"Failed to import Read function, GetLastError=0x%08X", GetLastError());
        // Both exports are required; with either missing the library is freed, and every later
        // CallLLD returns FALSE.
        if (!m_pfnControl || !m_pfnRead)
            FreeLLD();
    } else {
        LOG_ERROR(u"Failed to Load LLD Name: %s, GetLastError=0x%08X", m_strLLDName.c_str(),
                  GetLastError());
    }

    m_pOperationXml = std::make_unique<MSXML6StoreSTL>();
    m_pResultXml = std::make_unique<MSXML6StoreSTL>();

    std::u16string strModelFolder;
    // Counter updates are off unless HWProps.ini in the model's folder sets
    // UpdateCountersInRegistry to a non-zero value.
    if (GetProgramFilesX86Folder(ZBRHAL_MODEL_CODE, strModelFolder)) {
        const std::u16string strIni = strModelFolder + u"HWProps.ini";
        if (GetPrivateProfileIntW(u"HAL", u"UpdateCountersInRegistry", 0, strIni.c_str()) != 0)
            m_bUpdateCounters = 1;
    }
}

CZBRHALScannerBase::~CZBRHALScannerBase()
{
    FUNC_TRACE(u"CZBRHALScannerBase::~CZBRHALScannerBase");

    // Each leftover mapping's view is released before its mapping handle is closed.
    for (auto &[name, vbuffer] : m_mapVBuffers) {
        LOG_INFO(u"Closing orphaned MMFile: %s", name.c_str());
        vbuffer.pBuffer.Release();
        vbuffer.hMapping.reset();
    }
    m_mapVBuffers.clear();

    ReleaseRasterBlocks();
    m_pOperationXml.reset();
    m_pResultXml.reset();

    // FreeLLD runs after Disconnect, so anything Disconnect sends through CallLLD still finds the
    // driver loaded.
    Disconnect();
    FreeLLD();
}

void CZBRHALScannerBase::FreeLLD()
{
    // Clearing the pointers makes CallLLD fail instead of calling into an unloaded library; it is
    // safe to call twice, as happens after a constructor failure.
    m_pfnControl = nullptr;
    m_pfnRead = nullptr;
    if (m_hLLD)
        FreeLibrary(m_hLLD);
    m_hLLD = nullptr;
}

BOOL CZBRHALScannerBase::CallLLD(PVOID pvDevHandle, DWORD dwControlCode, BSTR strIn, BSTR *pbstrOut,
                                 PVOID pIn, SIZE_T stSizeIn, PVOID pOut, SIZE_T *pstSizeOut,
                                 std::u16string *pstrError)
{
    if (!m_pfnControl)
        return FALSE;
    // The driver's error document is always freed here; pstrError, when given, is cleared even on
    // success and receives the document's text otherwise.
    BSTR error = nullptr;
    const BOOL ok = m_pfnControl(pvDevHandle, dwControlCode, strIn, pbstrOut, pIn, stSizeIn, pOut,
                                 pstSizeOut, &error);
    platform::UniqueBstr document(error);
    if (pstrError) {
        pstrError->clear();
        if (document)
            pstrError->assign(document.get(), SysStringLen(document.get()));
    }
    return ok;
}

LONG CZBRHALScannerBase::ResultErrorCode(const std::u16string &strDocument, LONG nDefault)
{
    // An empty or unparsable document gives nDefault; this reuses the shared m_pResultXml store,
    // replacing whatever it held.
    if (strDocument.empty() || !LoadXml(*m_pResultXml, strDocument.c_str()))
        return nDefault;
    return m_pResultXml->GetIntAt(u"/Result/ErrorCode", nDefault);
}

bool CZBRHALScannerBase::LoadXml(MSXML6StoreSTL &store, const WCHAR *text)
{
    return text && store.LoadXML(text) && store.MoveToRoot();
}

HRESULT CZBRHALScannerBase::raw_LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CZBRHALScannerBase::raw_LockScanner");
    FUNC_TRACE_RETURN(SetReturnHR, &hr,
                      u"LONG lPID = 0x%08X, LONG* lpStatus = 0x%08X, DWORD dwTimeout = %d", lPID,
                      lpStatus, dwTimeout);
    FUNC_TRACE_OUTPUT_PARAMS(u"*lpStatus = 0x%08X", lpStatus, FUNC_TRACE_PARAM_INT);

    // Arguments and the caller's identity are checked before m_cs is taken, and *lpStatus is left
    // untouched on these early returns.
    if (lPID == 0 || !lpStatus) {
        hr = E_INVALIDARG;
        return hr;
    }
    // lPID must name the calling process; the lock belongs to a PID, and unlocking later clears
    // that PID's reading marks.
    if (!HALCaller::IsCallerProcess(lPID)) {
        hr = E_ACCESSDENIED;
        return hr;
    }

    {
        std::lock_guard<std::recursive_mutex> lock(m_cs);
        hr = E_FAIL;
        *lpStatus = 0;
        if (!HasDriver()) {
        } else if (m_bLocked) {
            hr = S_OK;
            m_lPID = lPID;
        } else if (WTSGetActiveConsoleSessionId() == m_dwConsoleSession) {
            /* A client's time-out is capped: the wait holds m_cs, which the events
             * forwarded to this object wait for. */
            DWORD dwCapped = std::min(dwTimeout, ZBRHAL_MAX_LOCK_TIMEOUT);
            std::u16string error;
            if (CallLLD(m_pvDevHandle, LLD_CC_LOCK_SCANNER, nullptr, nullptr, &dwCapped,
                        sizeof dwCapped, nullptr, nullptr, &error)) {
                m_bLocked = TRUE;
                hr = S_OK;
                m_lPID = lPID;
            } else if (ResultErrorCode(error, 0) == ZBRHAL_LLD_ERROR_IN_USE) {
                hr = ZBRHAL_RC_BUSY;
            }
        } else {
            // Any session other than m_dwConsoleSession is reported busy without asking the
            // driver.
            hr = ZBRHAL_RC_BUSY;
        }
    }
    LOG_INFO(u"LockScanner Exit. lpStatus = [0x%08X]", *lpStatus);
    return hr;
}

HRESULT CZBRHALScannerBase::raw_UnlockScanner(LONG *lpStatus)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CZBRHALScannerBase::raw_UnlockScanner");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"LONG* lpStatus = 0x%08X", lpStatus);
    FUNC_TRACE_OUTPUT_PARAMS(u"hr = 0x%08X", &hr, FUNC_TRACE_PARAM_INT);

    if (!lpStatus) {
        hr = E_INVALIDARG;
        return hr;
    }

    std::lock_guard<std::recursive_mutex> lock(m_cs);
    hr = E_FAIL;
    *lpStatus = 0;
    if (!HasDriver())
        return hr;
    // Unlocking a scanner that is not locked succeeds, so repeated unlocks are harmless.
    if (!m_bLocked) {
        hr = S_OK;
        return hr;
    }
    // The marks are cleared before the driver call, so they are gone even when the unlock fails.
    HALReadingMark::ClearFor(m_lPID);
    if (CallLLD(m_pvDevHandle, LLD_CC_UNLOCK_SCANNER, nullptr, nullptr, nullptr, 0, nullptr,
                nullptr, nullptr)) {
        hr = S_OK;
        // m_bLocked clears only if the driver unlocked, so a failed unlock leaves the scanner
        // locked.
        m_bLocked = FALSE;
    }
    return hr;
}

bool CZBRHALScannerBase::OpenScanner()
{
    LOG_INFO(u"OpenScanner enter");
    if (!HasDriver())
        return false;
    if (!m_bScannerOpened) {
        LOG_INFO(u"OpenScanner - !m_bScannerOpened && m_bUnloadLLDOnDeviceRemove");
        platform::UniqueBstr name(SysAllocString(m_strSymbolicName.c_str()));
        // Up to 10 tries with a 500 ms sleep after each failure, so a device that never opens
        // costs about 5 seconds.
        for (int attempt = 0; attempt < kOpenTries && !m_bScannerOpened; ++attempt) {
            ULONGLONG handle = 0;
            SIZE_T size = sizeof handle;
            if (CallLLD(nullptr, LLD_CC_OPEN, name.get(), nullptr, nullptr, 0, &handle, &size,
                        nullptr)) {
                // The driver returns the handle as a 64-bit value in the output buffer, and it is
                // narrowed to a pointer through uintptr_t.
                m_pvDevHandle = reinterpret_cast<PVOID>(static_cast<uintptr_t>(handle));
                m_bScannerOpened = TRUE;
            } else {
                Sleep(kOpenRetryDelay);
            }
        }
    }
    LOG_INFO(u"OpenScanner - exit %d", static_cast<int>(m_bScannerOpened));
    // Runs on every successful call from a service-owned object, including calls where the scanner
    // was already open.
    if (m_bScannerOpened && m_bServiceOwned)
        UpdateCountersInRegistry(m_pvDevHandle);
    return m_bScannerOpened;
}

void CZBRHALScannerBase::CloseScanner()
{
    LOG_INFO(u"CloseScanner enter %d", static_cast<int>(m_bScannerOpened));
    if (m_bScannerOpened) {
        // The before-close event needs both the flag and a handle; LLD_CC_CLOSE is sent whenever
        // the scanner counted as open.
        if (m_bNotifyBeforeClose && m_pvDevHandle) {
            DWORD dwEvent = ZBRHAL_EVENT_BEFORE_CLOSE;
            CallLLD(m_pvDevHandle, LLD_CC_SESSION_STATE_CHANGED, nullptr, nullptr, &dwEvent,
                    sizeof dwEvent, nullptr, nullptr, nullptr);
        }
        CallLLD(m_pvDevHandle, LLD_CC_CLOSE, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                nullptr);
    }
    // Reset unconditionally, so later polls see no handle even if the close call failed.
    m_bScannerOpened = FALSE;
    m_pvDevHandle = nullptr;
    LOG_INFO(u"CloseScanner exit");
}

LONG CZBRHALScannerBase::GetPID()
{
    return m_lPID;
}

DWORD CZBRHALScannerBase::GetConsoleSession()
{
    return m_dwConsoleSession;
}

IHALScannerParent *CZBRHALScannerBase::GetParent()
{
    return m_pParent;
}

void CZBRHALScannerBase::SetButtonsEnabled(bool bEnabled)
{
    // Read by the button thread without a lock; the poll checks it once per cycle.
    m_bButtonsEnabled = bEnabled;
}

void CZBRHALScannerBase::SetFriendlyName(const std::u16string &strFriendlyName)
{
    // The name has its own mutex rather than m_cs, so the poll thread can read it without waiting
    // on a lock held by a client call.
    std::lock_guard<std::mutex> lock(m_nameLock);
    m_strFriendlyName = strFriendlyName;
}

std::u16string CZBRHALScannerBase::GetFriendlyName()
{
    std::lock_guard<std::mutex> lock(m_nameLock);
    // Returns a copy, so the caller keeps a stable string after the lock is released.
    return m_strFriendlyName;
}
