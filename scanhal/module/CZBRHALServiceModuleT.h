/*
 * CZBRHALServiceModuleT: the part of the HAL process's module object that owns the scanner
 * objects: the list of client objects, the dead-client sweep, the button-poll arbitration
 * between clients and the service-owned object, the message loop, the device-present event,
 * and the routes by which device, power and session events reach the scanner objects.
 *
 * How clients are served (no client's call waits on work that only another call can finish):
 * - The class object is registered from the multithreaded apartment, so each client's calls
 *   run on its own connection's thread, one call at a time per client. Calls of different
 *   clients run side by side. Nothing nests: a connection's thread has no queue, so the
 *   driver's message-pumping waits (semaphore, transfers) wait for their own work only, and
 *   no client's call ever runs inside another's wait. An open or a lock that waits for the
 *   driver's semaphore blocks only its own client, which gets its answer within its own
 *   time-out; the holder's unlock arrives meanwhile on the holder's thread and wakes it.
 *   Chosen over one apartment thread because on one thread every wait either stops all
 *   clients or runs theirs inside it, and an inner call holds up every outer one.
 * - What clients share has its own lock: the client list, the arbitration, the reading mark,
 *   the service-owned object; a scanner object's m_cs serialises its lock, unlock, close and
 *   the events forwarded to it.
 * - Scanner objects are shared: the COM object, the list and every call or event forward in
 *   flight hold one; a release or a sweep takes the object out of the list and the last
 *   holder destroys it, so no object is destroyed under a call that uses it.
 * - The loop thread runs the idle sweep and the sweeps the button thread asks for, and ends
 *   on the stop event. Requests and the end are events, which no nested pump can swallow.
 * - When the loop has ended, new calls answer RPC_E_DISCONNECTED and the calls in flight are
 *   waited for (a while) before the objects they use go.
 *
 * Lock order (a holder takes only locks further down; each is held only for its step):
 *   service-object lock (m_csServiceScanner: the handler thread and ServiceMain driving the
 *   service-owned object) -> client list (held for a whole sweep) -> buttons.
 * A scanner object's m_cs is never held while one of these is taken, and none of these is
 * held while a client object's m_cs is waited for: NotifyAllLLDs forwards from a copy of
 * the list, outside its lock.
 *
 * Ownership: the client objects are shared with their COM objects; the service-owned object
 * belongs to the module. m_pServiceScanner is written only by ServiceMain, under the
 * service-object lock and the button lock; readers hold either, or are the loop thread.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/kernel/handleapi.h"

#include "foundation/logging/LogBlock.h"

#include "scanhal/module/HALInstance.h"
#include "scanhal/scanner/IHALScannerParent.h"

class CZBRHALScanner;

class CZBRHALServiceModuleT : public IHALScannerParent
{
    DECLARE_LOG_BLOCK(u"HAL Service Module");

public:
    CZBRHALServiceModuleT();
    CZBRHALServiceModuleT(const CZBRHALServiceModuleT &) = delete;
    CZBRHALServiceModuleT &operator=(const CZBRHALServiceModuleT &) = delete;
    virtual ~CZBRHALServiceModuleT();

    void FinalRelease() override { }
    /* The sweep asked by a thread that runs no client call (the button thread): handed to
     * the loop while one runs on another thread, else run at once. */
    void ReleaseDeadClients() override;
    /* The sweep itself, on the calling thread: dead clients leave the list and lose their
     * button disables; each is destroyed by its last holder. */
    void SweepDeadClients();
    void DisableButtonPolling(CZBRHALScanner *pScanner, LONG lPID) override;
    void EnableButtonPolling(CZBRHALScanner *pScanner) override;
    virtual void ForwardDeviceEvent(DWORD dwEventType, const std::u16string &strDeviceName,
                                    REFCLSID clsid);
    virtual void NotifyAllLLDs(DWORD dwEventType);
    virtual void UpdateButtonPolling();

    /* The names from the executable's own path and the device key's values; 0, or -1 when
     * the file name carries no instance digit. The first form reads the running image's
     * path and puts the maker's Common Files folder in front of the search path. */
    int InitFromModuleName();
    int InitFromModulePath(std::u16string_view fullPath);

    /* A client object joins the list (its COM object's construction) or leaves it. */
    void AddClient(std::shared_ptr<CZBRHALScanner> pScanner);
    void RemoveClient(CZBRHALScanner *pScanner);

    void CreateOnlineEvent();
    /* Signals or resets the device-present event when it exists; CloseOnlineEvent ends it.
     * The handler's thread and ServiceMain's share it. */
    void SignalOnlineEvent(bool bPresent);
    void CloseOnlineEvent();
    bool IsOnLine();
    /* The loop of the service's thread: serves every queued message, then waits up to
     * 2000 ms for new input (an idle wait runs the sweep); ends on WM_QUIT or the stop event. */
    void RunMessageLoop();

    /* A client's call, for as long as it runs; false once the service has ended. */
    bool EnterCall();
    void LeaveCall();
    class CallScope
    {
    public:
        explicit CallScope(CZBRHALServiceModuleT &module)
            : module_(module), entered_(module.EnterCall())
        {
        }
        ~CallScope()
        {
            if (entered_)
                module_.LeaveCall();
        }
        CallScope(const CallScope &) = delete;
        CallScope &operator=(const CallScope &) = delete;
        explicit operator bool() const { return entered_; }

    private:
        CZBRHALServiceModuleT &module_;
        bool entered_;
    };
    /* New calls answer RPC_E_DISCONNECTED from now on; waits up to dwTimeout for the calls
     * in flight. */
    void EndCalls(DWORD dwTimeout);

    /* The event-log writer: one information entry under the service name (and the text on
     * standard output outside service mode). */
    void LogEvent(const char16_t *pszFormat, ...);

    /* A lock on the server process, held by each COM object and by LockServer. Outside
     * service mode the release of the last one sets the shutdown monitor's event. */
    void Lock();
    void Unlock();

    const HALInstance &Instance() const { return m_instance; }
    /* True while the process runs as a service. */
    bool IsService() const { return m_bService; }
    size_t ClientCount();

protected:
    /* Makes the service-owned scanner object of the instance's scanner and stores it. */
    CZBRHALScanner *CreateServiceScanner();

    HALInstance m_instance;
    bool m_bService = false;

    std::list<std::shared_ptr<CZBRHALScanner>> m_lstClients;
    std::recursive_mutex m_csClients; /* also held for a whole sweep */

    platform::UniqueKernelHandle m_hStopLoopEvent;
    platform::UniqueKernelHandle m_hSweepEvent; /* a sweep asked of the loop */
    std::atomic<DWORD> m_dwLoopThreadId {0};
    platform::UniqueKernelHandle m_hOnlineEvent;
    std::mutex m_csOnlineEvent; /* guards m_hOnlineEvent */
    platform::UniqueKernelHandle m_hServerReleased; /* the shutdown monitor's event */
    /* The server locks held, which the monitor looks at again before it quits (an object
     * made meanwhile holds one), and its end; shared with the monitor, which may outlive
     * the module. */
    struct ServerLocks {
        std::atomic<ULONG> count {0};
        std::atomic<bool> ending {false};
    };
    const std::shared_ptr<ServerLocks> m_pServerLocks = std::make_shared<ServerLocks>();

    std::vector<CZBRHALScanner *> m_lstButtonDisablers;
    std::map<CZBRHALScanner *, LONG> m_mapButtonDisablerPID;
    std::map<CZBRHALScanner *, DWORD> m_mapButtonDisablerSession;
    std::recursive_mutex m_csButtons;

    CZBRHALScanner *m_pServiceScanner = nullptr;
    std::mutex m_csServiceScanner; /* driving the service-owned object */

    std::mutex m_csCalls; /* guards the two below */
    std::condition_variable m_callsDone;
    int m_nCalls = 0;
    bool m_bCallsEnded = false;
};
