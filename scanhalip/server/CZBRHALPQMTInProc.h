/*
 * CZBRHALPQMTInProc: the COM class ZBRHALPQMTInProc, one object per client creation. It
 * gives CZBRHALScannerInProc its identity: IDispatch (through IZBRHAL), IZBRHAL, IZBRModule,
 * IZBRMemMgr and IZBRUIModule, in this order; IZBRModule's Control is IZBRHAL's. IZBRHAL,
 * and IDispatch through it, is late-bound as the service's classes are (IZBRHALDispatchImpl);
 * the pipeline's three interfaces are not. An outer object may aggregate it.
 *
 * Each object keeps the module in use while it lives, from before its first part is built
 * to after its last is gone: its lock is its first base, so the bound HAL's proxy, whose code
 * is in this library, is released before DllCanUnloadNow can answer S_OK.
 *
 * Thread rule: as CZBRHALScannerInProc.
 */
#pragma once

#include "platform/com/class_factory.h"
#include "platform/com/oaidl.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/IZBRHALDispatchImpl.h"
#include "interfaces/module/IZBRMemMgr.h"
#include "interfaces/module/IZBRModule.h"
#include "interfaces/module/IZBRUIModule.h"

#include "scanhalip/inproc/CZBRHALScannerInProc.h"
#include "scanhalip/server/AggregatableObject.h"
#include "scanhalip/server/CZBRHALPQMTInProcModule.h"

/* The module lock of one object, as a base that is built first and goes last. */
class InProcObjectLock
{
protected:
    InProcObjectLock() : m_live(CZBRHALPQMTInProcModule::Instance().LockCount()) { }
    ~InProcObjectLock() = default;

private:
    platform::ModuleLock m_live;
};

class CZBRHALPQMTInProc final
    : private InProcObjectLock,
      public AggregatableObject<IZBRHALDispatchImpl, platform::DispatchNotImplemented<IZBRModule>,
                                platform::DispatchNotImplemented<IZBRMemMgr>,
                                platform::DispatchNotImplemented<IZBRUIModule>>,
      public CZBRHALScannerInProc
{
public:
    /* pOuter: the controlling unknown of an aggregate, nullptr for an object of its own. */
    explicit CZBRHALPQMTInProc(IUnknown *pOuter) : AggregatableObject(pOuter) { }

    /* IZBRHAL, and IZBRModule's Control */
    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) override
    {
        return raw_LockScanner(lPID, lpStatus, dwTimeout);
    }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *lpStatus) override
    {
        return raw_UnlockScanner(lpStatus);
    }
    HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *pvBufOut) override
    {
        return raw_Control(lCC, strXMLIn, strXMLOut, pvBufIn, pvBufOut);
    }
    HRESULT STDMETHODCALLTYPE Read(BSTR strMMRasterName, BSTR strMMMetaData,
                                   LONG lSessionBoundary) override
    {
        return raw_Read(strMMRasterName, strMMMetaData, lSessionBoundary);
    }

    /* IZBRModule */
    HRESULT STDMETHODCALLTYPE Configure(LONG lUnused1, IUnknown *modPrecursor, LONG lUnused2,
                                        IUnknown *pCancelSource, BSTR strSettings) override
    {
        return CZBRHALScannerInProc::Configure(lUnused1, modPrecursor, lUnused2, pCancelSource,
                                               strSettings);
    }
    HRESULT STDMETHODCALLTYPE Produce(IUnknown *plData) override
    {
        return CZBRHALScannerInProc::Produce(plData);
    }

    /* IZBRMemMgr */
    HRESULT STDMETHODCALLTYPE CreateMMFile(BSTR strName, LONG lReqSize) override
    {
        return CZBRHALScannerInProc::CreateMMFile(strName, lReqSize);
    }
    HRESULT STDMETHODCALLTYPE ReleaseMMFile(BSTR strName) override
    {
        return CZBRHALScannerInProc::ReleaseMMFile(strName);
    }

    /* IZBRUIModule */
    HRESULT STDMETHODCALLTYPE DLLPath(BSTR *strDLLPath) override { return raw_DLLPath(strDLLPath); }
};
