/*
 * CHALScannnerT: the part of every HAL COM class that owns the client's scanner object. The
 * object is made when the COM object is constructed and joins the module's list; it leaves
 * the list when the COM object goes, or earlier when the module's sweep finds that the
 * client's process has ended. A COM object whose scanner object was swept lives on without
 * one, and its calls answer RPC_E_DISCONNECTED.
 *
 * The scanner object is shared with the module's list and with every call and event forward
 * in flight (a sweep can run on another client's thread beside one of this client's calls):
 * each call works on its own hold, so the object is destroyed by the last holder, never
 * under a call.
 *
 * Ownership: shares the scanner object; borrows the module, which outlives every COM object.
 * Thread rule: the calls of the COM object arrive one at a time on its connection's thread;
 * FinalRelease may come from a sweep on any thread. m_csScanner guards m_pScanner.
 */
#pragma once

#include <memory>
#include <mutex>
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
        std::shared_ptr<TScanner> pScanner(new (std::nothrow) TScanner(
            this, instance.symbolicName, instance.lldName, instance.firmwareUpdater, false));
        if (!pScanner)
            return E_OUTOFMEMORY;
        {
            std::lock_guard lock(m_csScanner);
            m_pScanner = pScanner;
        }
        m_module.AddClient(std::move(pScanner));
        return S_OK;
    }

    void FinalRelease() override
    {
        std::shared_ptr<TScanner> pScanner;
        {
            std::lock_guard lock(m_csScanner);
            pScanner = std::move(m_pScanner);
            m_pScanner.reset();
        }
        if (pScanner)
            m_module.RemoveClient(pScanner.get());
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

    /* The client's scanner object for one call; empty once it was released or swept. */
    std::shared_ptr<TScanner> Scanner()
    {
        std::lock_guard lock(m_csScanner);
        return m_pScanner;
    }

    CZBRHALServiceModuleT &m_module;

private:
    std::mutex m_csScanner;
    std::shared_ptr<TScanner> m_pScanner;
};
