/*
 * Tracks the client scanner objects of one HAL instance and arbitrates button polling between them
 * and the service-owned scanner object. Initialisation reads the instance's names from the
 * executable's path and its device key, then makes the two auto-reset events that RunMessageLoop
 * waits on. On its idle time-out or the sweep event, the loop runs SweepDeadClients, which drops
 * clients whose process has ended and lifts their button disables. Session and device events reach
 * the service object under m_csServiceScanner, and reach the clients from a copy of the list.
 * EnterCall and LeaveCall count client calls so that EndCalls can refuse new calls and wait for
 * the rest.
 */
#include "scanhal/module/CZBRHALServiceModuleT.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/device/setupapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/module/library.h"
#include "platform/registry/unique_hkey.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"
#include "platform/text/wcs.h"
#include "platform/text/wformat.h"
#include "platform/world/event_log.h"

#include "interfaces/lld/LLDPresentEvent.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/util/MakerSearchPath.h"

#include "scanhal/module/HALDeviceKey.h"
#include "scanhal/scanner/CZBRHALScanner.h"
#include "scanhal/scanner/HALCaller.h"

namespace {

// The loop's longest wait. On a quiet loop each time-out runs a sweep, so a dead client is dropped
// within about two seconds, while a stream of messages delays it.
constexpr DWORD kIdleSweepMs = 2000;
// The capacity of LogEvent's buffer in WCHARs, terminator included. Longer texts are cut to 255
// characters.
constexpr size_t kEventTextChars = 256;

} // namespace

CZBRHALServiceModuleT::CZBRHALServiceModuleT()
{
    FUNC_TRACE(u"CZBRHALServiceModuleT::CTOR");
}

CZBRHALServiceModuleT::~CZBRHALServiceModuleT()
{
    FUNC_TRACE(u"CZBRHALServiceModuleT::~CTOR");
}

int CZBRHALServiceModuleT::InitFromModuleName()
{
    // This runs even when reading the path below fails.
    AddMakerFolderToPath(u"Pelmora2010");
    WCHAR path[MAX_PATH] = {};
    // A null module gives the running executable's path. A result of MAX_PATH means the path was
    // truncated, so it fails like an error (0) instead of parsing a cut-off name.
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return -1;
    return InitFromModulePath(std::u16string_view(path, length));
}

int CZBRHALServiceModuleT::InitFromModulePath(std::u16string_view fullPath)
{
    // Fails when the file name has no two underscores followed by an instance digit. The module is
    // then left unchanged and the call returns -1.
    std::optional<HALInstance> instance = MakeHALInstance(fullPath);
    if (!instance)
        return -1;
    m_instance = std::move(*instance);
    const std::u16string &key = m_instance.deviceKeyPath;
    // A missing or unreadable value leaves its field as it was. With an empty deviceKeyPath, all
    // four reads fail.
    ReadDeviceKeyString(key, u"FIRMWARE_UPDATER", m_instance.firmwareUpdater);
    ReadDeviceKeyString(key, u"FriendlyName", m_instance.friendlyName);
    ReadDeviceKeyString(key, u"SymbolicName", m_instance.symbolicName);
    ReadDeviceKeyString(key, u"DeviceInstanceID", m_instance.deviceInstanceId);
    // Zero means no loop runs, so ReleaseDeadClients sweeps on its caller's thread.
    m_dwLoopThreadId = 0;
    // Both events are auto-reset and start unsignalled, so several sweep requests made before the
    // loop wakes collapse into one sweep. The loop and ReleaseDeadClients test each handle before
    // using it.
    m_hStopLoopEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hSweepEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    return 0;
}

void CZBRHALServiceModuleT::AddClient(std::shared_ptr<CZBRHALScanner> pScanner)
{
    std::lock_guard lock(m_csClients);
    // The list holds a shared reference, so the object outlives its COM object's release until
    // RemoveClient or a sweep drops it.
    m_lstClients.push_back(std::move(pScanner));
}

void CZBRHALServiceModuleT::RemoveClient(CZBRHALScanner *pScanner)
{
    {
        std::lock_guard lock(m_csClients);
        // Erasing drops the list's reference; the object is destroyed here only if the list held
        // the last one.
        std::erase_if(m_lstClients,
                      [pScanner](const auto &client) { return client.get() == pScanner; });
    }
    // This lifts any disable the object held and re-evaluates polling; an object that held none
    // changes nothing. The pointer is only a map key here, so an object already destroyed is fine.
    EnableButtonPolling(pScanner);
}

bool CZBRHALServiceModuleT::EnterCall()
{
    std::lock_guard lock(m_csCalls);
    // After EndCalls no call is counted any more, so the count can only fall.
    if (m_bCallsEnded)
        return false;
    ++m_nCalls;
    return true;
}

void CZBRHALServiceModuleT::LeaveCall()
{
    std::lock_guard lock(m_csCalls);
    if (--m_nCalls == 0)
        m_callsDone.notify_all();
}

void CZBRHALServiceModuleT::EndCalls(DWORD dwTimeout)
{
    std::unique_lock lock(m_csCalls);
    // The flag is set under the mutex EnterCall checks, so no call enters after it. The wait ends
    // at the time-out even with calls still counted: with dwTimeout 5000 and one call stuck, it
    // returns after 5 s with m_nCalls at 1.
    m_bCallsEnded = true;
    m_callsDone.wait_for(lock, std::chrono::milliseconds(dwTimeout),
                         [this] { return m_nCalls == 0; });
}

void CZBRHALServiceModuleT::Lock()
{
    // In service mode neither the shared count nor the COM process reference changes, so Lock and
    // Unlock stay balanced only while m_bService keeps the same value.
    if (m_bService)
        return;
    ++m_pServerLocks->count;
    CoAddRefServerProcess();
}

void CZBRHALServiceModuleT::Unlock()
{
    if (m_bService)
        return;
    --m_pServerLocks->count;
    // CoReleaseServerProcess returns the process references left. Only the one that brings them to
    // zero sets m_hServerReleased, and only when that event exists.
    if (CoReleaseServerProcess() == 0 && m_hServerReleased)
        SetEvent(m_hServerReleased.get());
}

size_t CZBRHALServiceModuleT::ClientCount()
{
    std::lock_guard lock(m_csClients);
    return m_lstClients.size();
}

void CZBRHALServiceModuleT::ReleaseDeadClients()
{
    // The atomic is read once, because the loop clears it when it ends.
    const DWORD loopThread = m_dwLoopThreadId;
    // A sweep is handed over only when a loop runs on another thread and the sweep event exists.
    // On the loop thread itself, or with no loop, the sweep runs at once.
    if (loopThread != 0 && loopThread != GetCurrentThreadId() && m_hSweepEvent) {
        SetEvent(m_hSweepEvent.get());
        return;
    }
    SweepDeadClients();
}

void CZBRHALServiceModuleT::SweepDeadClients()
{
    /* Destroyed when this goes, by the last holder, once the list's lock is left. */
    std::vector<std::shared_ptr<CZBRHALScanner>> dead;
    /* Under the list's lock a listed object's COM object is alive: its release waits here
     * to take the object out of the list. */
    std::lock_guard lock(m_csClients);
    // Each removal erases the current element, so the scan restarts from the front. For the list
    // [A live, B dead, C live], the scan checks A, removes B, then checks A and C again.
    for (auto client = m_lstClients.begin(); client != m_lstClients.end();) {
        const LONG lPID = (*client)->GetPID();
        // A PID of 0 counts as alive, so such a client is never swept.
        if (lPID == 0 || HALCaller::IsProcessRunning(lPID)) {
            ++client;
            continue;
        }
        // This copy keeps the object alive past RemoveClient. Because dead is declared before the
        // lock, the vector and its objects go only after m_csClients is released.
        dead.push_back(*client);
        {
            // The buttons lock is taken under the list lock, as the lock order requires.
            std::lock_guard buttons(m_csButtons);
            // Every disable recorded for this PID is lifted, not only this object's.
            // EnableButtonPolling erases the entry, and m_csButtons is recursive, so the scan
            // restarts from begin after each one.
            for (auto entry = m_mapButtonDisablerPID.begin();
                 entry != m_mapButtonDisablerPID.end();) {
                if (entry->second != lPID) {
                    ++entry;
                    continue;
                }
                EnableButtonPolling(entry->first);
                entry = m_mapButtonDisablerPID.begin();
            }
        }
        // The object's parent gets FinalRelease before the object leaves the list.
        dead.back()->GetParent()->FinalRelease();
        RemoveClient(dead.back().get());
        client = m_lstClients.begin();
    }
}

void CZBRHALServiceModuleT::DisableButtonPolling(CZBRHALScanner *pScanner, LONG lPID)
{
    // A sweep runs first, so disables held by dead processes are gone before this one is counted.
    SweepDeadClients();
    /* The list's lock keeps the object listed until the entry is in: its removal then
     * drops the entry. An object already gone (swept just now) would hold it for good. */
    std::lock_guard clients(m_csClients);
    if (std::none_of(m_lstClients.begin(), m_lstClients.end(),
                     [pScanner](const auto &client) { return client.get() == pScanner; }))
        return;
    std::lock_guard lock(m_csButtons);
    // A second disable from the same object is ignored; its first PID and session stay.
    if (std::find(m_lstButtonDisablers.begin(), m_lstButtonDisablers.end(), pScanner)
        != m_lstButtonDisablers.end())
        return;
    m_lstButtonDisablers.push_back(pScanner);
    m_mapButtonDisablerPID[pScanner] = lPID;
    // The session recorded is the console session active now, not necessarily the caller's.
    // UpdateButtonPolling compares it against later active sessions.
    m_mapButtonDisablerSession[pScanner] = WTSGetActiveConsoleSessionId();
    // Buttons go off at once, whatever the session, until the next UpdateButtonPolling
    // re-evaluates them.
    if (m_pServiceScanner)
        m_pServiceScanner->SetButtonsEnabled(false);
}

void CZBRHALServiceModuleT::EnableButtonPolling(CZBRHALScanner *pScanner)
{
    std::lock_guard lock(m_csButtons);
    // All three containers are cleared together, keyed by pointer only.
    std::erase(m_lstButtonDisablers, pScanner);
    m_mapButtonDisablerPID.erase(pScanner);
    m_mapButtonDisablerSession.erase(pScanner);
    UpdateButtonPolling();
}

void CZBRHALServiceModuleT::UpdateButtonPolling()
{
    std::lock_guard lock(m_csButtons);
    if (!m_pServiceScanner)
        return;
    const DWORD activeSession = WTSGetActiveConsoleSessionId();
    // Polling stays off only while some disable was recorded under the session active now. For
    // example, a disable made in session 1 lets buttons poll once the console switches to session
    // 2, and stops them again on the switch back.
    const bool disabled
        = std::any_of(m_mapButtonDisablerSession.begin(), m_mapButtonDisablerSession.end(),
                      [&](const auto &entry) { return entry.second == activeSession; });
    m_pServiceScanner->SetButtonsEnabled(!disabled);
}

void CZBRHALServiceModuleT::NotifyAllLLDs(DWORD dwEventType)
{
    FUNC_TRACE(u"CZBRHALScannerServiceModule::NotifyAllLLDs");
    FUNC_TRACE_PRINT(u"dwEventType = 0x%X", dwEventType);
    {
        // m_csServiceScanner is taken first, and UpdateButtonPolling then takes m_csButtons, which
        // follows the lock order.
        std::lock_guard service(m_csServiceScanner);
        if (m_pServiceScanner) {
            m_pServiceScanner->SessionStateChanged(dwEventType);
            // Only event type 1 re-evaluates polling, after the service object has seen the event.
            if (dwEventType == 1)
                UpdateButtonPolling();
        }
    }
    /* A client's forward waits for its object's lock (a lock wait may hold it): the list is
     * not held meanwhile, so clients come and go, and the objects stay alive for the call. */
    std::vector<std::shared_ptr<CZBRHALScanner>> clients;
    {
        std::lock_guard lock(m_csClients);
        // The copy shares ownership, so each object stays alive through its forward even if its
        // client releases it meanwhile.
        clients.assign(m_lstClients.begin(), m_lstClients.end());
    }
    for (const auto &pScanner : clients)
        pScanner->SessionStateChanged(dwEventType);
}

CZBRHALScanner *CZBRHALServiceModuleT::CreateServiceScanner()
{
    auto *pScanner = new CZBRHALScanner(this, m_instance.symbolicName, m_instance.lldName,
                                        m_instance.firmwareUpdater, true);
    /* The button thread names the consumer's events after it. */
    pScanner->SetFriendlyName(m_instance.friendlyName);
    // The loop thread reads m_pServiceScanner under this lock.
    std::lock_guard buttons(m_csButtons);
    m_pServiceScanner = pScanner;
    return pScanner;
}

void CZBRHALServiceModuleT::ForwardDeviceEvent(DWORD dwEventType,
                                               const std::u16string &strDeviceName, REFCLSID clsid)
{
    std::lock_guard service(m_csServiceScanner);
    // Events that arrive before the service object exists are dropped.
    if (m_pServiceScanner)
        m_pServiceScanner->DeviceEvent(dwEventType, std::u16string(strDeviceName), clsid);
}

void CZBRHALServiceModuleT::CreateOnlineEvent()
{
    // With no present-event name for the symbolic name, no event is made, and SignalOnlineEvent
    // then does nothing.
    const std::u16string name = GetPresentEventName(m_instance.symbolicName);
    if (name.empty())
        return;
    std::lock_guard lock(m_csOnlineEvent);
    // The event is manual-reset and named, so it stays set for every waiter, other processes
    // included, until SignalOnlineEvent(false). A second call closes the handle it replaces.
    m_hOnlineEvent.reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

void CZBRHALServiceModuleT::SignalOnlineEvent(bool bPresent)
{
    std::lock_guard lock(m_csOnlineEvent);
    if (!m_hOnlineEvent)
        return;
    if (bPresent)
        SetEvent(m_hOnlineEvent.get());
    else
        ResetEvent(m_hOnlineEvent.get());
}

void CZBRHALServiceModuleT::CloseOnlineEvent()
{
    std::lock_guard lock(m_csOnlineEvent);
    m_hOnlineEvent.reset();
}

bool CZBRHALServiceModuleT::IsOnLine()
{
    FUNC_TRACE(u"CZBRHALScannerServiceModuleT::IsOnLine");
    // Only present devices of the image class are listed, and each one's driver key is read for
    // its SymbolicName.
    const platform::UniqueDevInfo devices(
        SetupDiGetClassDevsW(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, DIGCF_PRESENT));
    if (!devices) {
        LOG_ERROR(u"SetupDiGetClassDevs FAILED with error %08X", GetLastError());
        return false;
    }
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof device;
    for (DWORD dwIndex = 0; SetupDiEnumDeviceInfo(devices.get(), dwIndex, &device); ++dwIndex) {
        const HKEY opened = SetupDiOpenDevRegKey(devices.get(), &device, DICS_FLAG_GLOBAL, 0,
                                                 DIREG_DRV, KEY_READ);
        // SetupDiOpenDevRegKey reports failure as INVALID_HANDLE_VALUE, so both that value and
        // null are skipped.
        if (!opened || opened == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
            LOG_ERROR(u"SetupDiOpenDevRegKey FAILED with error %08X dwIndex = %i", GetLastError(),
                      dwIndex);
            continue;
        }
        const platform::UniqueHkey key(opened);
        WCHAR name[260] = {};
        DWORD type = 0;
        // One WCHAR fewer than the buffer holds, so the zeroed last element terminates the name
        // even when the stored value lacks a terminator.
        DWORD size = 259 * sizeof(WCHAR);
        const LSTATUS rc = RegQueryValueExW(key.get(), u"SymbolicName", nullptr, &type,
                                            reinterpret_cast<BYTE *>(name), &size);
        if (rc != ERROR_SUCCESS || type != REG_SZ) {
            LOG_ERROR(u"RegQueryValueEx FAILED with error %08X dwIndex = %i",
                      rc != ERROR_SUCCESS ? static_cast<DWORD>(rc) : ERROR_INVALID_DATA, dwIndex);
            continue;
        }
        LOG_INFO(u"IsOnLine compare '%s' vs '%s' dwIndex = %i", name,
                 m_instance.symbolicName.c_str(), dwIndex);
        // An empty name is skipped, so it never matches an empty symbolic name.
        if (name[0] == u'\0')
            continue;
        // The comparison ignores case, and the first match ends the enumeration.
        if (_wcsicmp(name, m_instance.symbolicName.c_str()) == 0) {
            LOG_INFO(u"IsOnLine found our device '%s' dwIndex = %i", name, dwIndex);
            return true;
        }
    }
    return false;
}

void CZBRHALServiceModuleT::RunMessageLoop()
{
    FUNC_TRACE(u"CZBRHALServiceModuleT::RunMessageLoop");
    // Publishing the thread id lets ReleaseDeadClients hand sweeps to this loop.
    m_dwLoopThreadId = GetCurrentThreadId();
    std::vector<HANDLE> handles;
    if (m_hStopLoopEvent)
        handles.push_back(m_hStopLoopEvent.get());
    // The sweep event's index is the number of handles before it: 1 with the stop event, 0 without
    // it.
    const DWORD dwSweepIndex = static_cast<DWORD>(handles.size());
    if (m_hSweepEvent)
        handles.push_back(m_hSweepEvent.get());
    for (;;) {
        // A missing friendly name is read again on every turn until it appears, then passed to the
        // service object.
        if (m_instance.friendlyName.empty()) {
            ReadDeviceKeyString(m_instance.deviceKeyPath, u"FriendlyName", m_instance.friendlyName);
            if (!m_instance.friendlyName.empty()) {
                std::lock_guard buttons(m_csButtons);
                if (m_pServiceScanner)
                    m_pServiceScanner->SetFriendlyName(m_instance.friendlyName);
            }
        }
        /* Everything queued before the wait: the wait wakes for new input only, so what it
         * left behind would wait for the idle time-out, one message per turn. */
        MSG message;
        bool bQuit = false;
        while (!bQuit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT ends the loop at once; messages behind it stay queued.
            bQuit = message.message == WM_QUIT;
            if (!bQuit)
                DispatchMessageW(&message);
        }
        if (bQuit)
            break;
        // QS_ALLINPUT makes any new message return WAIT_OBJECT_0 plus the handle count. That
        // result runs no sweep, and the next turn drains the message.
        const DWORD rc = MsgWaitForMultipleObjects(
            static_cast<DWORD>(handles.size()), handles.data(), FALSE, kIdleSweepMs, QS_ALLINPUT);
        if (m_hStopLoopEvent && rc == WAIT_OBJECT_0)
            break;
        if (rc == WAIT_TIMEOUT || (m_hSweepEvent && rc == WAIT_OBJECT_0 + dwSweepIndex))
            SweepDeadClients();
    }
    // Once the loop ends, later sweep requests run on their caller's thread.
    m_dwLoopThreadId = 0;
}

void CZBRHALServiceModuleT::LogEvent(const char16_t *pszFormat, ...)
{
    WCHAR text[kEventTextChars] = {};
    va_list args;
    va_start(args, pszFormat);
    // The text is cut to count characters, so the buffer always keeps its terminator.
    _vsnwprintf_s(text, kEventTextChars, kEventTextChars - 1, pszFormat, args);
    va_end(args);
    if (!m_bService)
        std::printf("%s\n", platform::toUtf8(text).c_str());
    // The source is registered for each entry. If registration fails, the entry is skipped, but
    // the console text has already been printed.
    const HANDLE source = RegisterEventSourceW(nullptr, m_instance.serviceName.c_str());
    if (!source)
        return;
    LPCWSTR strings[] = {text};
    ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}
