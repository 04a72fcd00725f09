/*
 * CZBRHALServiceModuleT: the part of the HAL process's module object that owns the scanner
 * objects: the list of client objects, the dead-client sweep, the button-poll arbitration
 * between clients and the service-owned object, the message loop every COM call runs on,
 * the device-present event, and the routes by which device, power and session events reach
 * the scanner objects.
 *
 * Decisions:
 * - The sweep runs on the loop thread only: called on another thread (the button thread of
 *   the service-owned object) it posts itself to the loop and returns, so no scanner object
 *   is destroyed beside a call that runs on it.
 * - The control handler's thread reaches the service-owned object under a lock of its own,
 *   which ServiceMain also takes when it creates and destroys the object; the loop thread,
 *   the only writer, reads it without.
 *
 * Ownership: the client objects belong to their COM objects (the list only borrows them);
 * the service-owned object belongs to the module.
 * Thread rule: the loop, the sweep, the arbitration and RemoveClient run on the apartment
 * thread; NotifyAllLLDs and ForwardDeviceEvent on the control handler's thread. The
 * client-list lock guards m_lstClients, the button lock the arbitration state; both are
 * re-entered by their holder; order: client list, then buttons.
 */
#pragma once

#include <atomic>
#include <list>
#include <map>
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

/* Posted to the loop thread to have it run the sweep. */
constexpr UINT kHALSweepMessage = 0x8000 + 1; /* WM_APP + 1 */

class CZBRHALServiceModuleT : public IHALScannerParent
{
    DECLARE_LOG_BLOCK(u"HAL Service Module");

public:
    CZBRHALServiceModuleT();
    CZBRHALServiceModuleT(const CZBRHALServiceModuleT &) = delete;
    CZBRHALServiceModuleT &operator=(const CZBRHALServiceModuleT &) = delete;
    virtual ~CZBRHALServiceModuleT();

    void FinalRelease() override { }
    void ReleaseDeadClients() override;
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
    void AddClient(CZBRHALScanner *pScanner);
    void RemoveClient(CZBRHALScanner *pScanner);

    void CreateOnlineEvent();
    bool IsOnLine();
    /* The loop of the apartment thread; ends on WM_QUIT or the stop event. */
    void RunMessageLoop();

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

    std::list<CZBRHALScanner *> m_lstClients;
    std::recursive_mutex m_csClients;

    platform::UniqueKernelHandle m_hStopLoopEvent;
    std::atomic<DWORD> m_dwLoopThreadId {0};
    platform::UniqueKernelHandle m_hOnlineEvent;
    platform::UniqueKernelHandle m_hServerReleased; /* the shutdown monitor's event */

    std::vector<CZBRHALScanner *> m_lstButtonDisablers;
    std::map<CZBRHALScanner *, LONG> m_mapButtonDisablerPID;
    std::map<CZBRHALScanner *, DWORD> m_mapButtonDisablerSession;
    std::recursive_mutex m_csButtons;

    CZBRHALScanner *m_pServiceScanner = nullptr;
    std::mutex m_csServiceScanner; /* the handler thread's view of m_pServiceScanner */

private:
    bool IsProcessRunning(LONG lPID);
};
