/*
 * Chooses at start between running as a Windows service and as a COM local server, by whether the
 * instance's AppID key holds a usable LocalService value. In service mode the dispatcher calls
 * ServiceMain through a global module pointer. ServiceMain registers the handlers, reports
 * START_PENDING and may create the service-owned scanner, then runs the same PreMessageLoop,
 * RunMessageLoop and PostMessageLoop sequence that Start runs directly for the local server.
 * PreMessageLoop registers the class object suspended, and for the local server starts a monitor
 * thread that posts WM_QUIT once the server lock count reaches zero or ending is set. All status
 * reports share m_csStatus, and none is sent once STOPPED has been reported.
 */
#include "scanhal/module/CZBRHALPQMTServiceModule.h"

#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/registry/unique_hkey.h"
#include "platform/security/securitybaseapi.h"

#include "foundation/trace/FuncTrace.h"

#include "scanhal/module/HALClassTable.h"
#include "scanhal/scanner/CZBRHALScanner.h"
#include "scanhal/scanner/ZBRHALEvents.h"

namespace {

// 520 bytes are 260 UTF-16 units, the terminator included.
constexpr DWORD kMaxLocalServiceBytes = 520;
constexpr DWORD kMonitorStopWaitMs = 10000;
constexpr DWORD kLocalServerExitPauseMs = 1000;
/* How long the end of the loop waits for the client calls still running. */
constexpr DWORD kCallsEndWaitMs = 10000;
constexpr DWORD kLeftThreadPollMs = 100;

// The constructor sets this and the destructor of the same module clears it; ServiceMainEntry
// dereferences it unchecked, so a module must exist while the dispatcher runs.
CZBRHALPQMTServiceModule *g_pModule = nullptr;

// The dispatcher's entry takes no context, so it reaches the module through g_pModule.
void WINAPI ServiceMainEntry(DWORD dwArgc, LPWSTR *lpszArgv)
{
    g_pModule->ServiceMain(dwArgc, lpszArgv);
}

/* A REG_SZ or REG_EXPAND_SZ value of at most 520 bytes, terminated. */
bool HasLocalService(HKEY appId)
{
    char16_t text[kMaxLocalServiceBytes / sizeof(char16_t)] = {};
    DWORD type = 0;
    DWORD size = kMaxLocalServiceBytes;
    // The size is in bytes and must be nonzero, even and end in a null: a size of 10 gives 5
    // units, and text[4] must be u'\0'. A longer value fails the query, which counts as no
    // LocalService.
    return RegQueryValueExW(appId, u"LocalService", nullptr, &type, reinterpret_cast<BYTE *>(text),
                            &size)
        == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(char16_t)
        && size % sizeof(char16_t) == 0 && text[size / sizeof(char16_t) - 1] == u'\0';
}

/* The token's information of one class, in a buffer of the size it asks for. */
std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass)
{
    DWORD needed = 0;
    // This first call only reports the size needed, so its failure is expected.
    GetTokenInformation(token, infoClass, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    // An empty buffer means the information is unavailable, and the caller then skips the owner or
    // group.
    if (needed == 0 || !GetTokenInformation(token, infoClass, buffer.data(), needed, &needed))
        buffer.clear();
    return buffer;
}

} // namespace

CZBRHALPQMTServiceModule::CZBRHALPQMTServiceModule()
{
    g_pModule = this;
    // The monitor thread posts WM_QUIT to this thread to end the local server's loop.
    m_dwMainThreadId = GetCurrentThreadId();
}

CZBRHALPQMTServiceModule::~CZBRHALPQMTServiceModule()
{
    if (m_pLeftServiceScanner) {
        LOG_INFO(u"Waiting for the button thread left by its stop");
        // ServiceMain leaves the scanner here while its button thread still holds it, so this
        // polls every 100 ms with no time limit.
        while (m_pLeftServiceScanner->ThreadHolds())
            Sleep(kLeftThreadPollMs);
        m_pLeftServiceScanner.reset();
    }
    StopMonitor();
    UnregisterConsoleHandler();
    if (g_pModule == this)
        g_pModule = nullptr;
}

int CZBRHALPQMTServiceModule::Start()
{
    HKEY appIds = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID", 0, KEY_READ, &appIds);
    if (rc != ERROR_SUCCESS)
        return static_cast<int>(rc);
    platform::UniqueHkey ownedAppIds(appIds);
    HKEY appId = nullptr;
    rc = RegOpenKeyExW(appIds, m_instance.appIdText.c_str(), 0, KEY_READ, &appId);
    if (rc != ERROR_SUCCESS)
        return static_cast<int>(rc);
    platform::UniqueHkey ownedAppId(appId);
    // The LocalService value alone decides service mode for the rest of the run.
    m_bService = HasLocalService(appId);

    if (m_bService) {
        // The name is copied because SERVICE_TABLE_ENTRYW takes a non-const pointer.
        std::u16string name = m_instance.serviceName;
        const SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMainEntry}, {nullptr, nullptr}};
        // The call blocks until the service stops; the exit code ServiceMain stored becomes the
        // process's exit code.
        if (!StartServiceCtrlDispatcherW(table))
            return static_cast<int>(GetLastError());
        return static_cast<int>(m_status.dwWin32ExitCode);
    }

    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return hr;
    m_bComInitialized = true;
    // S_FALSE (no class factory) skips the loop, but PostMessageLoop and EndCalls still run.
    hr = PreMessageLoop();
    if (hr == S_OK)
        RunMessageLoop();
    const HRESULT post = PostMessageLoop();
    EndCalls(kCallsEndWaitMs);
    CoUninitialize();
    // A failure of PreMessageLoop wins over PostMessageLoop's result; S_FALSE counts as success,
    // so the result of PostMessageLoop is returned.
    return FAILED(hr) ? hr : post;
}

void CZBRHALPQMTServiceModule::SetServiceStatus(DWORD dwState)
{
    std::lock_guard lock(m_csStatus);
    /* A report of the handler that comes after the end (a stop after a shutdown) must not
     * take the service out of STOPPED again. */
    if (m_bStopReported)
        return;
    m_status.dwCurrentState = dwState;
    // After this flag is set, every report is dropped until ServiceMain clears it for a new run.
    m_bStopReported = dwState == SERVICE_STOPPED;
    ::SetServiceStatus(m_hServiceStatus, &m_status);
}

void CZBRHALPQMTServiceModule::ReportProgress(DWORD dwPendingState)
{
    std::lock_guard lock(m_csStatus);
    /* The work of an event that leaves the service running takes it out of RUNNING alone: a
     * start still pending ends with its own report. */
    const bool bLeavesRunning = dwPendingState == SERVICE_CONTINUE_PENDING;
    // For example, CONTINUE_PENDING while the state is START_PENDING is dropped, so the start's
    // own RUNNING report is not overtaken.
    if (m_bStopReported
        || (bLeavesRunning && m_status.dwCurrentState != SERVICE_RUNNING
            && m_status.dwCurrentState != SERVICE_CONTINUE_PENDING))
        return;
    m_status.dwCurrentState = dwPendingState;
    ++m_status.dwCheckPoint;
    // The wait hint is two progress periods, so one late progress report still stays within the
    // hint.
    m_status.dwWaitHint = 2 * ProgressPeriodMs();
    ::SetServiceStatus(m_hServiceStatus, &m_status);
}

void CZBRHALPQMTServiceModule::EndContinueProgress()
{
    std::lock_guard lock(m_csStatus);
    /* A stop of ServiceMain's meanwhile (after a shutdown) keeps its own state. */
    if (m_bStopReported || m_status.dwCurrentState != SERVICE_CONTINUE_PENDING)
        return;
    m_status.dwCurrentState = SERVICE_RUNNING;
    m_status.dwCheckPoint = 0;
    m_status.dwWaitHint = 0;
    ::SetServiceStatus(m_hServiceStatus, &m_status);
}

void CZBRHALPQMTServiceModule::ReportServiceStatus()
{
    std::lock_guard lock(m_csStatus);
    if (!m_bStopReported)
        ::SetServiceStatus(m_hServiceStatus, &m_status);
}

DWORD CZBRHALPQMTServiceModule::ServiceState()
{
    std::lock_guard lock(m_csStatus);
    return m_status.dwCurrentState;
}

bool CZBRHALPQMTServiceModule::ReadNoButtonPoll()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\pelmora\\ZBR", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return false;
    platform::UniqueHkey owned(key);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    return RegQueryValueExW(key, u"NoButtonPoll", nullptr, &type, reinterpret_cast<BYTE *>(&value),
                            &size)
        == ERROR_SUCCESS
        && type == REG_DWORD && size == sizeof value && value == kNoButtonPoll;
}

void CZBRHALPQMTServiceModule::ServiceMain(DWORD dwArgc, LPWSTR *lpszArgv)
{
    FUNC_TRACE(u"CZBRHALScannerServiceModule::ServiceMain");
    FUNC_TRACE_PRINT(u"DWORD dwArgc = 0x%08X, LPTSTR* lpszArgv = %s", dwArgc,
                     dwArgc > 0 && lpszArgv ? lpszArgv[0] : u"");
    // Without handlers ServiceMain returns before any status report.
    if (!RegisterHandlers())
        return;
    {
        // Clears the previous run's STOPPED flag and exit code so this run's reports go through.
        std::lock_guard lock(m_csStatus);
        m_status.dwWin32ExitCode = 0;
        m_status.dwCheckPoint = 0;
        m_status.dwWaitHint = 0;
        m_bStopReported = false;
    }
    SetServiceStatus(SERVICE_START_PENDING);

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return;
    m_bComInitialized = true;

    const bool bNoButtonPoll = ReadNoButtonPoll();
    CreateOnlineEvent();
    // The online state is read before the scanner exists, so the new scanner can be told of the
    // arrival at once.
    const bool bOnLine = IsOnLine();
    if (bOnLine)
        SignalOnlineEvent(true);

    if (!bNoButtonPoll) {
        std::lock_guard service(m_csServiceScanner);
        CZBRHALScanner *pScanner = CreateServiceScanner();
        if (bOnLine)
            pScanner->SessionStateChanged(ZBRHAL_EVENT_DEVICE_ARRIVAL);
    }

    HRESULT hr = PreMessageLoop();
    if (hr == S_OK)
        RunMessageLoop();
    // PostMessageLoop runs only when PreMessageLoop succeeded; its HRESULT, or the failure,
    // becomes the service's exit code.
    if (SUCCEEDED(hr))
        hr = PostMessageLoop();
    {
        std::lock_guard lock(m_csStatus);
        m_status.dwWin32ExitCode = static_cast<DWORD>(hr);
    }
    EndCalls(kCallsEndWaitMs);

    CoUninitialize();
    m_bComInitialized = false;
    if (m_hDevNotify) {
        UnregisterDeviceNotification(m_hDevNotify);
        m_hDevNotify = nullptr;
    }
    {
        std::lock_guard service(m_csServiceScanner);
        // The scanner is told of the session end before it is detached.
        if (m_pServiceScanner)
            m_pServiceScanner->SessionStateChanged(0);
        CZBRHALScanner *pScanner = nullptr;
        {
            // The pointer is swapped under m_csButtons so that button code sees either the scanner
            // or null.
            std::lock_guard buttons(m_csButtons);
            pScanner = std::exchange(m_pServiceScanner, nullptr);
        }
        /* A button thread left by its stop still uses this module (its sweeps): the object
         * stays until the module goes, which waits for the thread. */
        if (pScanner && pScanner->ThreadHolds())
            m_pLeftServiceScanner.reset(pScanner);
        else
            delete pScanner;
    }
    CloseOnlineEvent();
    // This is the last report; the handler's later reports are dropped.
    SetServiceStatus(SERVICE_STOPPED);
}

HRESULT CZBRHALPQMTServiceModule::InitializeSecurity()
{
    HRESULT rc = S_OK;
    FUNC_TRACE(u"CZBRHALServiceModuleT::InitializeSecurity");
    FUNC_TRACE_OUTPUT_PARAMS(u"rc = 0x%08X", &rc, FUNC_TRACE_PARAM_INT);
    HANDLE token = nullptr;
    // The thread's impersonation token comes first and the process token second; if neither opens,
    // S_OK is returned without CoInitializeSecurity.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)
        && !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return rc;
    platform::UniqueKernelHandle ownedToken(token);
    std::vector<BYTE> user = TokenInformation(token, TokenUser);
    std::vector<BYTE> group = TokenInformation(token, TokenPrimaryGroup);
    SECURITY_DESCRIPTOR descriptor {};
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    if (!user.empty())
        SetSecurityDescriptorOwner(&descriptor,
                                   reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, FALSE);
    if (!group.empty())
        SetSecurityDescriptorGroup(
            &descriptor, reinterpret_cast<TOKEN_PRIMARY_GROUP *>(group.data())->PrimaryGroup,
            FALSE);
    constexpr DWORD kAuthnLevelPacket = 4;
    constexpr DWORD kImpLevelImpersonate = 3;
    // -1 lets COM choose the authentication services; the authentication level is packet and the
    // impersonation level is impersonate.
    CoInitializeSecurity(&descriptor, -1, nullptr, nullptr, kAuthnLevelPacket, kImpLevelImpersonate,
                         nullptr, 0, nullptr);
    return rc;
}

HRESULT CZBRHALPQMTServiceModule::PreMessageLoop()
{
    if (m_bService)
        InitializeSecurity();

    IClassFactory *factory = CreateHALClassFactory(m_instance.clsid, *this);
    if (!factory)
        return S_FALSE;
    // The class object is registered suspended, so no activation arrives before the monitor and
    // the RUNNING report are in place.
    HRESULT hr = CoRegisterClassObject(m_instance.clsid, factory, CLSCTX_LOCAL_SERVER,
                                       REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &m_dwClassCookie);
    // The local reference is released once the class object is registered.
    factory->Release();
    if (FAILED(hr))
        return hr;

    if (!m_bService) {
        // Auto-reset event; each signal wakes the monitor once to check the lock count again.
        m_hServerReleased.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!m_hServerReleased) {
            CoRevokeClassObject(m_dwClassCookie);
            return E_FAIL;
        }
        // Manual-reset, so StopMonitor's wait sees the event even after the thread has ended.
        m_hMonitorEnded.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!m_hMonitorEnded) {
            CoRevokeClassObject(m_dwClassCookie);
            return E_FAIL;
        }
        const DWORD mainThread = m_dwMainThreadId;
        const HANDLE released = m_hServerReleased.get();
        const HANDLE stopLoop = m_hStopLoopEvent.get();
        const HANDLE ended = m_hMonitorEnded.get();
        /* The stop event beside the quit message: a driver wait that pumps the main
         * thread's queue would swallow the message. */
        m_monitor = std::thread([released, stopLoop, ended, mainThread, locks = m_pServerLocks] {
            // The monitor keeps waiting while locks remain and ending is unset; for example, a
            // release that leaves the count at 1 only loops back.
            do
                WaitForSingleObject(released, INFINITE);
            while (!locks->ending && locks->count != 0);
            PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
            if (stopLoop)
                SetEvent(stopLoop);
            SetEvent(ended);
        });
    }
    // RUNNING is reported only from START_PENDING, so a later PreMessageLoop does not report it
    // again.
    if (m_bService && ServiceState() == SERVICE_START_PENDING) {
        SetServiceStatus(SERVICE_RUNNING);
        LogEvent(u"Service started/resumed");
    }

    hr = CoResumeClassObjects();
    if (FAILED(hr)) {
        // Activation failed, so the monitor and the registration are undone in reverse order.
        StopMonitor();
        CoRevokeClassObject(m_dwClassCookie);
    }
    return hr;
}

void CZBRHALPQMTServiceModule::StopMonitor()
{
    if (!m_monitor.joinable())
        return;
    // With ending set, the monitor leaves its loop on this wake even if locks remain, and posts
    // WM_QUIT on its way out.
    m_pServerLocks->ending = true;
    SetEvent(m_hServerReleased.get());
    // The join happens only once the thread signalled its end, so it cannot block past the 10000
    // ms wait.
    if (WaitForSingleObject(m_hMonitorEnded.get(), kMonitorStopWaitMs) == WAIT_OBJECT_0) {
        m_monitor.join();
        return;
    }
    /* Left to end by itself: what it waits on and sets stays open for it. */
    m_monitor.detach();
    (void)m_hServerReleased.release();
    (void)m_hMonitorEnded.release();
    (void)m_hStopLoopEvent.release();
}

HRESULT CZBRHALPQMTServiceModule::PostMessageLoop()
{
    // Revoking first stops new activations during shutdown.
    const HRESULT hr = CoRevokeClassObject(m_dwClassCookie);
    if (!m_bService) {
        StopMonitor();
        // For the local server, a 1000 ms pause follows before Start uninitializes COM and the
        // process exits.
        Sleep(kLocalServerExitPauseMs);
    }
    return hr;
}
