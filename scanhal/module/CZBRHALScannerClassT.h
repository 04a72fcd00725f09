/*
 * The ten HAL COM classes, CZBRHALScanner_0 to CZBRHALScanner_9: one template that differs
 * only in its class identifier, CLSID_ZBRHALPQMT_0 to CLSID_ZBRHALPQMT_9. Each serves
 * IZBRHAL over its client's scanner object, late-bound too (IZBRHALDispatchImpl), and is a
 * connection-point container whose one point, for IZBRHALEvents, is never fired.
 *
 * Lock runs the module's dead-client sweep first, and so does Control for the open code 14;
 * the scanner object is looked up after the sweep, which may have released it. Once the
 * service has ended, calls answer RPC_E_DISCONNECTED.
 *
 * Ownership: created by its class factory, destroyed by its last Release; keeps a lock on
 * the module's server process while it lives.
 * Thread rule: its calls arrive one at a time on its connection's thread.
 */
#pragma once

#include "platform/com/com_object.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/IZBRHALDispatchImpl.h"

#include "scanhal/module/CHALScannnerT.h"
#include "scanhal/module/CProxy_IZBRHALEvents.h"
#include "scanhal/module/HALClassIds.h"
#include "scanhal/module/IConnectionPointContainerImpl.h"

/* TScanner: CZBRHALScanner, or a class over it that a test observes. */
template<const CLSID &Clsid, class TScanner = CZBRHALScanner>
class CZBRHALScannerClassT final
    : public platform::ComObject<IZBRHALDispatchImpl,
                                 IConnectionPointContainerImpl<CProxy_IZBRHALEvents>>,
      public CHALScannnerT<TScanner>
{
public:
    static constexpr const CLSID &kClsid = Clsid;

    explicit CZBRHALScannerClassT(CZBRHALServiceModuleT &module) : CHALScannnerT<TScanner>(module)
    {
        m_module.Lock();
    }

    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) override
    {
        const CZBRHALServiceModuleT::CallScope call(m_module);
        if (!call)
            return RPC_E_DISCONNECTED;
        m_module.SweepDeadClients();
        const auto scanner = Scanner();
        return scanner ? scanner->raw_LockScanner(lPID, lpStatus, dwTimeout) : RPC_E_DISCONNECTED;
    }

    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *lpStatus) override
    {
        const CZBRHALServiceModuleT::CallScope call(m_module);
        const auto scanner = call ? Scanner() : nullptr;
        return scanner ? scanner->raw_UnlockScanner(lpStatus) : RPC_E_DISCONNECTED;
    }

    HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *pvBufOut) override
    {
        const CZBRHALServiceModuleT::CallScope call(m_module);
        if (!call)
            return RPC_E_DISCONNECTED;
        if (lCC == 14)
            m_module.SweepDeadClients();
        const auto scanner = Scanner();
        return scanner ? scanner->raw_Control(lCC, strXMLIn, strXMLOut, pvBufIn, pvBufOut)
                       : RPC_E_DISCONNECTED;
    }

    HRESULT STDMETHODCALLTYPE Read(BSTR strMMRasterName, BSTR strMMMetaData,
                                   LONG lSessionBoundary) override
    {
        const CZBRHALServiceModuleT::CallScope call(m_module);
        const auto scanner = call ? Scanner() : nullptr;
        return scanner ? scanner->raw_Read(strMMRasterName, strMMMetaData, lSessionBoundary)
                       : RPC_E_DISCONNECTED;
    }

private:
    using CHALScannnerT<TScanner>::m_module;
    using CHALScannnerT<TScanner>::Scanner;
    using CHALScannnerT<TScanner>::FinalRelease;

    ~CZBRHALScannerClassT() override
    {
        FinalRelease();
        m_module.Unlock();
    }
};

using CZBRHALScanner_0 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_0>;
using CZBRHALScanner_1 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_1>;
using CZBRHALScanner_2 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_2>;
using CZBRHALScanner_3 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_3>;
using CZBRHALScanner_4 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_4>;
using CZBRHALScanner_5 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_5>;
using CZBRHALScanner_6 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_6>;
using CZBRHALScanner_7 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_7>;
using CZBRHALScanner_8 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_8>;
using CZBRHALScanner_9 = CZBRHALScannerClassT<CLSID_ZBRHALPQMT_9>;
