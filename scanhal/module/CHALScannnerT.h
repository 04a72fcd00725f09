/*
 * CHALScannnerT: the part of every HAL COM class that owns the client's scanner object. The
 * object is made when the COM object is constructed and joins the module's list; it leaves
 * the list and is destroyed when the COM object goes, or earlier when the module's sweep
 * finds that the client's process has ended. A COM object whose scanner object was swept
 * lives on without one, and its calls answer RPC_E_DISCONNECTED.
 *
 * A sweep can run while one of the object's own calls is on the apartment thread's stack: the
 * driver's waits pump the thread's messages, so another client's open or lock is dispatched
 * inside a read. The scanner object then leaves the list at once but is destroyed only when
 * that call returns (CallScope), never under it.
 *
 * Ownership: owns the scanner object; borrows the module, which outlives every COM object.
 * Thread rule: thread-bound to the apartment thread, like its COM object.
 */
#pragma once

#include <new>

#include "platform/base/winerror.h"

#include "scanhal/module/CZBRHALServiceModuleT.h"
#include "scanhal/scanner/CZBRHALScanner.h"
#include "scanhal/scanner/IHALScannerParent.h"

template<class TScanner> class CHALScannnerT : public IHALScannerParent
{
public:
    explicit CHALScannnerT(CZBRHALServiceModuleT &module) : m_module(module) { }
    CHALScannnerT(const CHALScannnerT &) = delete;
    CHALScannnerT &operator=(const CHALScannnerT &) = delete;

    HRESULT FinalConstruct()
    {
        const HALInstance &instance = m_module.Instance();
        m_pScanner = new (std::nothrow) TScanner(this, instance.symbolicName, instance.lldName,
                                                 instance.firmwareUpdater, false);
        if (!m_pScanner)
            return E_OUTOFMEMORY;
        m_module.AddClient(m_pScanner);
        return S_OK;
    }

    void FinalRelease() override
    {
        if (!m_pScanner || m_bReleaseAfterCall)
            return;
        m_module.RemoveClient(m_pScanner);
        if (m_nCalls > 0) {
            m_bReleaseAfterCall = true;
            return;
        }
        delete m_pScanner;
        m_pScanner = nullptr;
    }

    void ReleaseDeadClients() override { }

    void DisableButtonPolling(CZBRHALScanner *pScanner, LONG lPID) override
    {
        m_module.DisableButtonPolling(pScanner, lPID);
    }

    void EnableButtonPolling(CZBRHALScanner *pScanner) override
    {
        m_module.EnableButtonPolling(pScanner);
    }

protected:
    ~CHALScannnerT() = default;

    /* One call of the client to its scanner object, for as long as it runs. */
    class CallScope
    {
    public:
        explicit CallScope(CHALScannnerT &owner) : owner_(owner) { ++owner_.m_nCalls; }
        ~CallScope()
        {
            if (--owner_.m_nCalls == 0 && owner_.m_bReleaseAfterCall) {
                delete owner_.m_pScanner;
                owner_.m_pScanner = nullptr;
                owner_.m_bReleaseAfterCall = false;
            }
        }
        CallScope(const CallScope &) = delete;
        CallScope &operator=(const CallScope &) = delete;

    private:
        CHALScannnerT &owner_;
    };

    CZBRHALServiceModuleT &m_module;
    TScanner *m_pScanner = nullptr;

private:
    int m_nCalls = 0;
    bool m_bReleaseAfterCall = false;
};
