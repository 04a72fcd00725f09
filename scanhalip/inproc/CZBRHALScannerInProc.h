/*
 * CZBRHALScannerInProc: the logic of the in-process HAL. It binds one HAL service instance
 * for its client (code 14), forwards IZBRHAL to it with the results untouched, answers code 0
 * itself, and drives one page of the imaging pipeline per Produce through the HAL's Read
 * into the pipeline's named buffers. The COM class (CZBRHALPQMTInProc) gives it its identity.
 *
 * Decisions:
 * - Binding (the look at the bound HAL, its creation and code 35) runs under the object's
 *   lock, so two threads that open at once bind once.
 * - A binding whose code 35 failed stays, and the next open sends code 35 again before it is
 *   forwarded: sending it only once would leave the service without the client's process and
 *   session, and every later lock refused as busy.
 * - Produce trusts nothing of the metadata record another process wrote: the header's XML
 *   offset must be 40 and every range must lie inside the mapped buffer (MetaRecord.h);
 *   otherwise nothing is handed over and the read's failure, else E_UNEXPECTED, is the answer.
 *   The header is zeroed before every Read, so a read that wrote no record hands nothing.
 * - The first Configure answers the settings' failure also when it creates the buffer.
 * - DLLPath answers E_FAIL, with a NULL path, when the module's path can't be had.
 *
 * Ownership: holds the bound HAL, the metadata buffer and the cancel query until destroyed.
 * Thread rule: thread-safe for the IZBRHAL calls; m_cs serialises lock, unlock and binding,
 * and m_halGuard the short reads of the bound HAL, so Control and Read never wait for a lock. The
 * pipeline's calls (Configure, Produce) come from one thread at a time.
 */
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/imaging/ICancelQuery.h"
#include "interfaces/imaging/IVBuffer.h"

#include "foundation/logging/LogBlock.h"

/* The size of the metadata buffer. */
inline constexpr ULONGLONG ZBRHAL_META_BUFFER_SIZE = 0x200000;

class CZBRHALScannerInProc
{
    DECLARE_LOG_BLOCK(u"CZBRHALScannerInProc Interface");

public:
    CZBRHALScannerInProc();
    virtual ~CZBRHALScannerInProc();
    CZBRHALScannerInProc(const CZBRHALScannerInProc &) = delete;
    CZBRHALScannerInProc &operator=(const CZBRHALScannerInProc &) = delete;

    virtual HRESULT raw_LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout);
    virtual HRESULT raw_UnlockScanner(LONG *lpStatus);
    virtual HRESULT raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary);
    virtual HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                VARIANT *pvBufOut);
    virtual HRESULT Configure(LONG lUnused1, IUnknown *modPrecursor, LONG lUnused2,
                              IUnknown *pCancelSource, BSTR strSettings);
    virtual HRESULT Produce(IUnknown *plData);
    virtual HRESULT CreateMMFile(BSTR strName, LONG lReqSize);
    virtual HRESULT ReleaseMMFile(BSTR strName);
    virtual HRESULT raw_DLLPath(BSTR *strDLLPath);

    /* The object's own Control with empty buffers; XML that comes back is logged and freed. */
    HRESULT SendHALControl(LONG lControlCode, const WCHAR *strXMLIn);

private:
    /* The bound HAL, or null; safe against a binding on another thread. */
    platform::ComPtr<IZBRHAL> BoundHAL();
    HRESULT OpenHAL(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn, VARIANT *pvBufOut);
    /* Creates the HAL class and tells it this process's id; under m_cs. */
    HRESULT BindHAL(REFCLSID clsid, const std::u16string &strClsid);
    /* Code 35 with this process's id; under m_cs. */
    HRESULT SendProcessId(IZBRHAL *hal, const std::u16string &strClsid);
    std::u16string ComposeHALIDList() const;
    HRESULT CreateMetaBuffer();
    HRESULT ClearMetaHeader();
    /* Hands the record in the metadata buffer to the Payload's objects. */
    HRESULT DeliverMetaRecord(HRESULT hrRead, IRasterBlocks *pBlocks,
                              IRasterBlockDescriptor *pDescriptor);

    std::atomic<bool> m_bLocked {false};
    /* The bound HAL took code 35; until then every open sends it again, since the service
     * refuses every lock of a client whose process it does not know. Guarded by m_cs. */
    bool m_bProcessIdSent = false;
    platform::ComPtr<IZBRHAL> m_pHAL; /* guarded by m_halGuard */
    platform::ComPtr<IVBuffer> m_pMetaBuffer;
    platform::ComPtr<ICancelQuery> m_pCancelQuery;
    const std::u16string m_strModelName;
    std::array<std::u16string, 10> m_strHALClassIds;
    const std::u16string m_strOwnFileName;
    const std::u16string m_strPanelFileName;
    std::mutex m_cs;
    std::mutex m_halGuard; /* held only to read or set m_pHAL */
};
