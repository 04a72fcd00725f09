/*
 * CHALScannnerT: the part of every HAL COM class that owns the client's scanner object. The
 * object is made when the COM object is constructed and joins the module's list; it leaves
 * the list and is destroyed when the COM object goes, or earlier when the module's sweep
 * finds that the client's process has ended. A COM object whose scanner object was swept
 * lives on without one, and its calls answer RPC_E_DISCONNECTED.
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
        if (!m_pScanner)
            return;
        m_module.RemoveClient(m_pScanner);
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

    CZBRHALServiceModuleT &m_module;
    TScanner *m_pScanner = nullptr;
};
